#!/usr/bin/env bash
# Runs the end-to-end tests against build/penrill on a private X server and
# session bus, so they need no display and leave nothing running.
set -euo pipefail
cd "$(dirname "$0")/../.."

[ -x build/penrill ] || { echo "build/penrill is missing: run make build" >&2; exit 1; }
# A helper that asks a window to close the way a window manager would.
cc -O2 -o build/wm_close tests/e2e/tools/wm_close.c -lX11

export NO_AT_BRIDGE=1
export PENRILL_BINARY="$PWD/build/penrill"
# Whatever a failed test left running is ended, so that the session bus and
# the X server can close.
exec xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- bash -c '
    node --test --test-concurrency=1 tests/e2e/
    status=$?
    pkill -f -- "$PENRILL_BINARY" || true
    pkill -x WebKitWebDriver || true
    exit $status'
