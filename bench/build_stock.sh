#!/usr/bin/env bash
# Builds penrill with the page's stock editor path into build-stock/penrill
# (page in dist-stock/), beside the normal build, for benchmarks that compare
# the two. Needs ui/node_modules (make build installs them).
set -euo pipefail
cd "$(dirname "$0")/.."
[ -d ui/node_modules ] || { echo "ui/node_modules is missing: run make build" >&2; exit 1; }
(cd ui && VITE_PENRILL_EDITOR=stock npx vite build --logLevel warn --outDir ../dist-stock)
cmake -S backend -B build-stock -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPENRILL_DIST_DIR="$PWD/dist-stock" -DPENRILL_TESTS=OFF >/dev/null
cmake --build build-stock -j "$(nproc)" --target penrill
