#!/usr/bin/env python3
"""The launcher's figures, each beside a baseline measured in the same run:

- a later launch (a running instance takes it over), exec until it exits,
  against the same ExecuteCallback call made by dbus-send and by gdbus call
  (targets: under 5x dbus-send and under 30 ms);
- a first launch, exec until the window shows, of build/penrill against the
  build named by BASELINE (an executable copied from an earlier build, with
  its companions beside it; skipped without one), started in turn so that
  machine load falls on both alike (target: at most 1.02x).

Run under an X server and a session bus (bench/run.sh provides both)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from app_bench import wait_for

RUNS = int(os.environ.get("RUNS", "20"))
FIRST_RUNS = int(os.environ.get("FIRST_RUNS", "10"))
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
penrill = os.path.join(root, "build", "penrill")
baseline = os.environ.get("BASELINE", "")
BUS_NAME = "org.penrill.editor.SingleInstance"
OBJECT_PATH = "/org/penrill/editor/SingleInstance"
METHOD = "org.SingleInstance.DBus.ExecuteCallback"


def window_with_title(title):
    found = subprocess.run(["xdotool", "search", "--name", "^" + title + "$"],
                           capture_output=True, text=True)
    return found.returncode == 0 and found.stdout.strip() != ""


def name_owned():
    reply = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                            f"string:{BUS_NAME}"], capture_output=True, text=True)
    return "boolean true" in reply.stdout


def exec_to_exit(command, cwd):
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=cwd)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        raise RuntimeError(f"{command[0]} ended with {done.returncode}")
    return elapsed


def exec_to_first_screen(program, cwd):
    start = time.perf_counter()
    process = subprocess.Popen([program], cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: window_with_title("penrill"), step=0.002)
        return time.perf_counter() - start
    finally:
        process.terminate()
        process.wait()
        wait_for(lambda: not name_owned(), step=0.02)


def ms(samples):
    return statistics.median(samples) * 1000


def main():
    folder = tempfile.mkdtemp(prefix="penrill-bench-launcher-")
    print(f"runs per figure: {RUNS} later launches, {FIRST_RUNS} first launches (medians)",
          flush=True)

    if baseline:
        first, first_baseline = [], []
        for _ in range(FIRST_RUNS):
            first.append(exec_to_first_screen(penrill, folder))
            first_baseline.append(exec_to_first_screen(baseline, folder))
        print(f"first launch, exec to window shown, baseline:     {ms(first_baseline):8.1f} ms",
              flush=True)
        print(f"first launch, exec to window shown, launcher:     {ms(first):8.1f} ms"
              f"  ({statistics.median(first) / statistics.median(first_baseline):.3f}x baseline)",
              flush=True)
    else:
        print("first launch against a baseline: skipped (set BASELINE to an earlier build)")

    running = subprocess.Popen([penrill], cwd=folder, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: window_with_title("penrill") and name_owned())
        time.sleep(2.0)  # let the page finish starting
        dbus_send = ["dbus-send", "--session", "--print-reply", f"--dest={BUS_NAME}", OBJECT_PATH,
                     METHOD, f"array:string:{penrill}", f"string:{folder}"]
        gdbus = ["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", OBJECT_PATH,
                 "--method", METHOD, f"['{penrill}']", f"'{folder}'"]
        send, call, later = [], [], []
        for _ in range(RUNS):
            send.append(exec_to_exit(dbus_send, folder))
            call.append(exec_to_exit(gdbus, folder))
            later.append(exec_to_exit([penrill], folder))
    finally:
        running.terminate()
        running.wait()

    print(f"dbus-send of the same call, exec to exit:         {ms(send):8.1f} ms", flush=True)
    print(f"gdbus call of the same call, exec to exit:        {ms(call):8.1f} ms", flush=True)
    print(f"later launch, exec to exit:                       {ms(later):8.1f} ms"
          f"  ({statistics.median(later) / statistics.median(send):.2f}x dbus-send,"
          f" {statistics.median(later) / statistics.median(call):.2f}x gdbus call)", flush=True)


if __name__ == "__main__":
    sys.exit(main())
