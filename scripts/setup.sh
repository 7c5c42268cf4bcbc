#!/usr/bin/env bash
# Installs what building, running and testing penrill needs, and nothing twice:
# Debian packages that are missing, and the page's npm packages when the lock
# file changed. Safe to run again; quick when everything is there.
# `--program` installs only what building and running the program needs.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libbrotli-dev libicu-dev nlohmann-json3-dev
  pandoc
  # The icon's renderer (the SVG loader of gdk-pixbuf).
  librsvg2-common
  # Spell checking: enchant's header, and a dictionary to check with.
  libenchant-2-dev hunspell-en-us
)
# The test suites and benchmarks.
if [ "${1:-}" != "--program" ]; then
  packages+=(
    libgtest-dev libbenchmark-dev
    xvfb xauth webkit2gtk-driver xdotool dbus dbus-x11 at-spi2-core imagemagick poppler-utils
    # The installed program's checks: the desktop file, the metainfo, the
    # window's properties, opening files from the desktop and the package.
    desktop-file-utils appstream x11-utils xdg-utils libfile-mimeinfo-perl libglib2.0-bin lintian
  )
fi
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for package in "${packages[@]}"; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing Debian packages: ${missing[*]}"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's build (Vite) needs Node.js ^20.19.0 or >= 22.12.0; say so plainly
# rather than fail inside the build.
node_version=$(node --version 2>/dev/null || true)
IFS=. read -r node_major node_minor _ <<<"${node_version#v}"
if ! [[ "$node_major" =~ ^[0-9]+$ && "$node_minor" =~ ^[0-9]+$ ]] ||
  ! { { ((node_major == 20)) && ((node_minor >= 19)); } ||
    { ((node_major == 22)) && ((node_minor >= 12)); } || ((node_major > 22)); }; then
  echo "Building penrill's page needs Node.js 20.19 or later in the 20 series, or 22.12 or later;" \
    "found ${node_version:-no node command} at $(command -v node || echo 'no path')." >&2
  echo "Install a newer Node.js (for example from nodejs.org or NodeSource) and run again." >&2
  exit 1
fi

# The page's packages: reinstall only when the lock file is newer than the install.
if [ ! -f ui/node_modules/.package-lock.json ] || [ ui/package-lock.json -nt ui/node_modules/.package-lock.json ]; then
  (cd ui && npm ci --no-audit --no-fund)
fi
