#!/usr/bin/env bash
# Runs the end-to-end tests against build/penrill on a private X server and
# session bus, so they need no display and leave nothing running. Test files
# given as arguments run alone; without arguments every test runs.
set -euo pipefail
cd "$(dirname "$0")/../.."

[ -x build/penrill ] || { echo "build/penrill is missing: run make build" >&2; exit 1; }
# A helper that asks a window to close the way a window manager would.
cc -O2 -o build/wm_close tests/e2e/tools/wm_close.c -lX11
# A listener for the desktop's startup-notification messages.
cc -O2 -o build/startup_listen tests/e2e/tools/startup_listen.c -lX11
# A stand-in for the desktop's settings portal, on the private session bus.
cc -O2 -o build/settings_portal tests/e2e/tools/settings_portal.c $(pkg-config --cflags --libs gio-2.0)
# A stand-in for a running instance that cannot take a later launch.
cc -O2 -o build/stuck_instance tests/e2e/tools/stuck_instance.c $(pkg-config --cflags --libs gio-2.0)
# Preloaded to hold a running instance in its shutdown for a while.
cc -O2 -shared -fPIC -o build/slow_quit.so tests/e2e/tools/slow_quit.c -ldl

export NO_AT_BRIDGE=1
export PENRILL_BINARY="$PWD/build/penrill"
# The tests run in a process group of their own; whatever a failed test left
# running in it is ended afterwards (also when the run is interrupted), so
# that the session bus and the X server can close. Processes outside the group
# (a developer's own penrill or WebKitWebDriver, another test run) are never
# touched.
exec xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- bash -c '
    setsid node --test --test-concurrency=1 "${@:-tests/e2e/}" &
    group=$!
    trap "kill -TERM -- -$group 2>/dev/null" EXIT
    trap "exit 130" INT TERM HUP
    wait "$group"' bash "$@"
