#!/usr/bin/env python3
"""Figures for a later launch of penrill beside a running one, each beside a
baseline measured in the same session: exec of the later launch until it
exits (against one plain D-Bus call by dbus-send, and against loading penrill
alone until it gives up for want of a display), and exec until the running
window shows the forwarded small document (against a fresh penrill showing
such a document in a window of its own). Run under an X server and a session
bus (bench/run.sh provides both)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from app_bench import wait_for

RUNS = int(os.environ.get("RUNS", "15"))
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
penrill = os.path.join(root, "build", "penrill")
BUS_NAME = "org.penrill.editor.SingleInstance"


def window_with_title(title):
    found = subprocess.run(["xdotool", "search", "--name", "^" + title + "$"],
                           capture_output=True, text=True)
    return found.returncode == 0 and found.stdout.strip() != ""


def name_owned():
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            f"string:{BUS_NAME}"], capture_output=True, text=True)
    return "boolean true" in reply.stdout


def exec_to_exit(command, env=None, cwd=None, expect=0):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          env=env, cwd=cwd)
    elapsed = time.perf_counter() - start
    if expect is not None and done.returncode != expect:
        raise RuntimeError(f"{command[0]} ended with {done.returncode}")
    return elapsed


def median_ms(samples):
    return statistics.median(samples) * 1000


def main():
    folder = tempfile.mkdtemp(prefix="penrill-bench-single-")
    for i in range(RUNS + 1):
        with open(os.path.join(folder, f"small-{i}.md"), "w") as out:
            out.write(f"# Small {i}\n\nA short note.\n")
    print(f"runs per figure: {RUNS} (medians)", flush=True)

    # Baselines: a process making one call on the bus; penrill loading and
    # giving up at once without a display or a bus.
    dbus_call = [exec_to_exit(["dbus-send", "--session", "--print-reply",
                               "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus.GetId"]) for _ in range(RUNS)]
    alone = dict(os.environ, DISPLAY="", DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent")
    load_only = [exec_to_exit([penrill], env=alone, expect=101) for _ in range(RUNS)]
    print(f"dbus-send, exec to exit (one bus call):           {median_ms(dbus_call):8.1f} ms", flush=True)
    print(f"penrill without display or bus, exec to exit:     {median_ms(load_only):8.1f} ms", flush=True)

    # A fresh instance showing a small document in its own window.
    fresh = []
    for i in range(min(RUNS, 5)):
        start = time.perf_counter()
        process = subprocess.Popen([penrill, "small-0.md"], cwd=folder,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: window_with_title("small-0.md — penrill"))
            fresh.append(time.perf_counter() - start)
        finally:
            process.terminate()
            process.wait()
        wait_for(lambda: not name_owned(), step=0.05)

    running = subprocess.Popen([penrill], cwd=folder, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: window_with_title("penrill") and name_owned())
        time.sleep(2.0)  # let the page finish starting
        handover = [exec_to_exit([penrill], cwd=folder) for _ in range(RUNS)]
        shown = []
        for i in range(1, RUNS + 1):
            title = f"small-{i}.md — penrill"
            start = time.perf_counter()
            exec_to_exit([penrill, f"small-{i}.md"], cwd=folder)
            wait_for(lambda: window_with_title(title))
            shown.append(time.perf_counter() - start)
    finally:
        running.terminate()
        running.wait()

    print(f"later launch, exec to exit:                       {median_ms(handover):8.1f} ms"
          f"  ({statistics.median(handover) / statistics.median(dbus_call):.2f}x dbus-send,"
          f" {statistics.median(handover) / statistics.median(load_only):.2f}x loading penrill)",
          flush=True)
    print(f"fresh penrill, exec to a small document shown:    {median_ms(fresh):8.1f} ms", flush=True)
    print(f"later launch, exec to its document shown:         {median_ms(shown):8.1f} ms"
          f"  ({statistics.median(shown) / statistics.median(fresh):.2f}x a fresh start)", flush=True)


if __name__ == "__main__":
    sys.exit(main())
