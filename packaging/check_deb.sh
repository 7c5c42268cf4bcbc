#!/usr/bin/env bash
# Shows the Debian package `make deb` built: its control fields (dependencies)
# and its files, then lintian's findings on it. Fails when the package is
# missing or lacks a file it must carry; lintian's findings are shown, and
# explained in packaging/README.md.
set -euo pipefail
build_dir=${1:-build}
package=$(ls -t "$build_dir"/penrill_*_*.deb 2>/dev/null | head -n 1 || true)
[ -n "$package" ] || { echo "no penrill package in $build_dir: run make deb" >&2; exit 1; }

echo "== $package"
dpkg-deb -I "$package"
contents=$(dpkg-deb -c "$package")
echo "$contents"

missing=0
for file in ./usr/bin/penrill ./usr/libexec/penrill/penrill ./usr/libexec/penrill/pandoc \
  ./usr/libexec/penrill/libpenrill-window.so \
  ./usr/share/applications/org.penrill.editor.desktop \
  ./usr/share/metainfo/org.penrill.editor.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/org.penrill.editor.svg \
  ./usr/share/icons/hicolor/48x48/apps/org.penrill.editor.png \
  ./usr/share/man/man1/penrill.1.gz ./usr/share/doc/penrill/copyright; do
  grep -q " $file\( \|$\)" <<<"$contents" || { echo "the package lacks $file" >&2; missing=1; }
done
depends=$(dpkg-deb -f "$package" Depends)
for needed in pandoc libwebkit2gtk-4.1-0 libgtk-3-0; do
  grep -q "\b$needed\b" <<<"$depends" || { echo "the package does not depend on $needed" >&2; missing=1; }
done
((missing == 0)) || exit 1

if command -v lintian >/dev/null 2>&1; then
  echo "== lintian"
  lintian -I --pedantic "$package" 2>&1 | grep -v 'running with root privileges' || true
fi
