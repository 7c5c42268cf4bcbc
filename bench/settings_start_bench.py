#!/usr/bin/env python3
"""What reading the settings file adds to penrill's start: exec until the
window shows a small document, with no settings file and with one holding
every known setting, the two taking turns start by start in the same run
(RUNS starts each, one of each first not counted; medians, and the spread
of each as the distance between its quartiles). Each start has a settings
folder of its own, so that no start sees what another one wrote. Run under
an X server and a session bus (bench/run.sh provides both)."""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = int(os.environ.get("RUNS", "15"))
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
penrill = os.environ.get("PENRILL", os.path.join(root, "build", "penrill"))
TITLE = "tiny.md — penrill"

# Every known setting at the value a first start takes, so that both kinds of
# start show the same window and differ only by the read.
SETTINGS = """[appearance]
color-scheme=system

[view]
zoom=1

[window]
width=1100
height=750
maximized=false
"""


def window_shown():
    found = subprocess.run(["xdotool", "search", "--name", "^" + TITLE + "$"],
                           capture_output=True, text=True)
    return found.returncode == 0 and found.stdout.strip() != ""


def start_once(folder, tiny, with_file):
    config = tempfile.mkdtemp(dir=folder)
    if with_file:
        os.makedirs(os.path.join(config, "penrill"), mode=0o700)
        with open(os.path.join(config, "penrill", "settings.ini"), "w") as out:
            out.write(SETTINGS)
        os.chmod(os.path.join(config, "penrill", "settings.ini"), 0o600)
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_STATE_HOME=os.path.join(config, "state"),
               GSETTINGS_BACKEND="memory")
    start = time.perf_counter()
    process = subprocess.Popen([penrill, tiny], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=env)
    try:
        while not window_shown():
            if process.poll() is not None:
                raise RuntimeError("penrill ended before showing the document")
            if time.perf_counter() - start > 60:
                raise RuntimeError("penrill did not show the document")
            time.sleep(0.002)
        return time.perf_counter() - start
    finally:
        process.terminate()
        process.wait()
        # The window is gone before the next start looks for one.
        while window_shown():
            time.sleep(0.01)
        shutil.rmtree(config, ignore_errors=True)


def spread(times):
    quartiles = statistics.quantiles(times, n=4)
    return quartiles[2] - quartiles[0]


def main():
    folder = tempfile.mkdtemp(prefix="penrill-settings-bench-")
    tiny = os.path.join(folder, "tiny.md")
    with open(tiny, "w") as out:
        out.write("# tiny\n\nA line of text.\n")
    start_once(folder, tiny, False)
    start_once(folder, tiny, True)
    without, with_file = [], []
    for _ in range(RUNS):
        without.append(start_once(folder, tiny, False))
        with_file.append(start_once(folder, tiny, True))
    shutil.rmtree(folder, ignore_errors=True)
    a, b = statistics.median(without), statistics.median(with_file)
    print(f"exec to shown, medians of {RUNS}: no settings file {a * 1000:.1f} ms"
          f" (spread {spread(without) * 1000:.1f} ms), with a settings file {b * 1000:.1f} ms"
          f" (spread {spread(with_file) * 1000:.1f} ms); difference {(b - a) * 1000:+.1f} ms;"
          f" load average {os.getloadavg()[0]:.1f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
