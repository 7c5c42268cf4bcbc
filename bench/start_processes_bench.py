#!/usr/bin/env python3
"""The native half of penrill's start, build against build: each program in
PENRILLS (separated by commas; default build/penrill) opens a small document,
the builds taking turns start by start, RUNS starts each (medians):

- wall time from exec until WebKit's network process and its web process are
  exec'd (the page's own load begins in the web process);
- processor time the program's own process (all its threads) has used when
  the web process is exec'd: the part of the start before the page that the
  program itself does, and the figure the machine's load sways least;
- processor time of the whole process tree SETTLE seconds after exec (the
  web and network processes included): what the start costs in all.

Processor times come from /proc/PID/task/*/schedstat (nanoseconds), sampled
every millisecond or so. A wrapper script that exports a variable and execs
a build (in the same process) compares an environment setting the same way. Run under an X server
and a session bus (bench/run.sh provides both), e.g.
  NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \\
    dbus-run-session -- python3 bench/start_processes_bench.py"""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = int(os.environ.get("RUNS", "9"))
SETTLE = float(os.environ.get("SETTLE", "3"))
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
penrills = os.environ.get("PENRILLS", os.path.join(root, "build", "penrill")).split(",")


def children(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as listing:
                found += [int(child) for child in listing.read().split()]
    except OSError:
        pass
    return found


def tree(pid):
    pids, queue = [], [pid]
    while queue:
        pid = queue.pop()
        pids.append(pid)
        queue += children(pid)
    return pids


def command_name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return ""


def cpu_ns(pid):
    total = 0
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/schedstat") as stat:
                    total += int(stat.read().split()[0])
            except OSError:
                pass
    except OSError:
        pass
    return total


def start(program, document, scratch):
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(scratch, "state"))
    began = time.monotonic()
    process = subprocess.Popen([program, document], env=env, start_new_session=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    network = web = own_cpu = None
    try:
        while time.monotonic() - began < SETTLE:
            pids = tree(process.pid)
            names = {pid: command_name(pid) for pid in pids}
            now = time.monotonic()
            if network is None and "WebKitNetworkPr" in names.values():
                network = now - began
            if web is None and "WebKitWebProces" in names.values():
                web = now - began
                own_cpu = cpu_ns(process.pid)
            time.sleep(0.001)
        total_cpu = sum(cpu_ns(pid) for pid in tree(process.pid))
    finally:
        pids = tree(process.pid)
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        process.wait()
    return {"network": network, "web": web, "own_cpu": own_cpu, "total_cpu": total_cpu}


def ms_of(values, scale):
    values = [value for value in values if value is not None]
    return statistics.median(values) * scale if values else float("nan")


def main():
    for program in penrills:
        if not os.access(program, os.X_OK):
            sys.exit(f"{program} is not an executable program")
    with open("/proc/loadavg") as load:
        print(f"start processes: {RUNS} starts per build (medians), load average "
              f"{' '.join(load.read().split()[:3])}")
    results = {program: [] for program in penrills}
    with tempfile.TemporaryDirectory(prefix="penrill-bench-start-") as scratch:
        document = os.path.join(scratch, "notes.md")
        with open(document, "w") as out:
            out.write("# Notes\n\nA short paragraph.\n")
        for run in range(RUNS):
            for program in penrills:
                results[program].append(start(program, document, scratch))
    rows = [("build", "exec→network process", "exec→web process",
             "own CPU until web process", "tree CPU at %gs" % SETTLE)]
    medians = {}
    for program in penrills:
        starts = results[program]
        medians[program] = (
            ms_of([s["network"] for s in starts], 1000),
            ms_of([s["web"] for s in starts], 1000),
            ms_of([s["own_cpu"] for s in starts], 1e-6),
            ms_of([s["total_cpu"] for s in starts], 1e-6),
        )
        rows.append((program,) + tuple(f"{value:.0f} ms" for value in medians[program]))
    first = penrills[0]
    for program in penrills[1:]:
        rows.append((f"{os.path.basename(program)}/{os.path.basename(first)}",) + tuple(
            f"{a / b:.2f}x" for a, b in zip(medians[program], medians[first])))
    widths = [max(len(row[c]) for row in rows) for c in range(len(rows[0]))]
    for row in rows:
        print("  ".join(cell.ljust(widths[c]) for c, cell in enumerate(row)).rstrip())
    with open("/proc/loadavg") as load:
        print(f"load average at the end {' '.join(load.read().split()[:3])}")


main()
