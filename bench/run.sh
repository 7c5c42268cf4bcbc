#!/usr/bin/env bash
# Runs every benchmark: the backend's Google Benchmark programs, then the
# whole-program figures on a private X server and session bus.
set -euo pipefail
cd "$(dirname "$0")/.."
for program in build/bench/*_bench; do
  [ -x "$program" ] && "$program" --benchmark_counters_tabular=true
done
(cd ui && npx vite build --config ../bench/render/vite.config.js)
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- build/bench/render_timing build/bench/render/render-bench.js
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- python3 bench/app_bench.py
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- node bench/scroll_bench.js
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- python3 bench/images_bench.py
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- node bench/tree_bench.js
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- python3 bench/single_instance_bench.py
# The native half of the start: exec until WebKit's processes run.
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- python3 bench/start_processes_bench.py
# Recovery copies and the file watch, against baselines in the same run.
NO_AT_BRIDGE=1 PENRILL_BINARY="$PWD/build/penrill" xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- node bench/work_kept_bench.js
# The quick Markdown parse against remark's, in one process.
(cd ui && node ../bench/quick_parse_bench.js)
# Large documents, the new editor path against the stock one (built here).
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- node bench/large_docs_bench.js
# Typing in the 1 MiB notes with spell checking on against off, by turns.
NO_AT_BRIDGE=1 PENRILL_BINARY="$PWD/build/penrill" xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- node bench/spelling_bench.js
# Find and replace in the 1 MiB notes: typing with the bar open against closed, by turns.
NO_AT_BRIDGE=1 PENRILL_BINARY="$PWD/build/penrill" xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- node bench/find_bench.js
# Typing beside a 10,000-file folder churned every 10 ms against still, by turns.
NO_AT_BRIDGE=1 PENRILL_BINARY="$PWD/build/penrill" xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- node bench/tree_churn_bench.js
# Typing with the outline and the status bar shown against both hidden, by
# turns; the outline's first showing of a loaded document.
NO_AT_BRIDGE=1 PENRILL_BINARY="$PWD/build/penrill" xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- node bench/outline_status_bench.js
# Round trips through the command channel, large answers beside small ones.
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- node bench/channel_bench.js
# The Word export of a note with 50 local 1 MiB images against Pandoc alone.
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- node bench/export_images_bench.js
# What reading the settings file adds to the start, with and without one.
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- python3 bench/settings_start_bench.py
# The launcher: a later launch against the same bus call, and a first launch
# against an earlier build named by BASELINE (skipped without one).
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- python3 bench/launcher_bench.py
# Start-up, settle and memory beside a bare web view and, when installed
# (bench/install_peers.sh), ghostwriter and apostrophe.
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \
  dbus-run-session -- python3 bench/peers_bench.py
