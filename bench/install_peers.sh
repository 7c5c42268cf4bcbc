#!/usr/bin/env bash
# Installs what bench/peers_bench.py compares penrill with: two Markdown
# editors from Debian (a Qt one and a GTK one with a WebKit preview), and the
# package whose documentation gives the real-world document (Node.js's
# changelog of version 20, /usr/share/doc/nodejs/changelogs/CHANGELOG_V20.md).
# For the benchmark only: the program needs none of them.
set -euo pipefail
# python3-chardet: apostrophe imports it, though its package does not depend on it.
packages=(ghostwriter apostrophe python3-chardet)
[ -f /usr/share/doc/nodejs/changelogs/CHANGELOG_V20.md ] || packages+=(nodejs)
export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends "${packages[@]}"
