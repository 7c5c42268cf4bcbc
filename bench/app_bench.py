#!/usr/bin/env python3
"""Whole-program figures for penrill, each beside a bare WebKitGTK window (an
empty page from the same kind of custom scheme) measured in the same session,
the two started in turn so that machine load falls on both alike:

- start-up: exec until the window shows the document (penrill, a small
  document) or the page (bare window); medians of RUNS;
- memory: PSS of the whole process tree (the program and every process below
  it, WebKit's web and network processes included), summed from
  /proc/PID/smaps_rollup, SETTLE seconds after the window showed, and again
  after the idle sample (JavaScriptCore's timed full collection, some
  seconds after start-up, frees the start-up's garbage), with the private
  memory (USS) beside it, which other programs sharing library pages do not
  change;
- idle: processor time per second of the whole tree and wake-ups (voluntary
  context switches) per second, over IDLE seconds after that, with the
  threads that wake most named; the window was clicked (in penrill, into the
  editor's text) so that it idles as it does in use, with a blinking caret;

each under every hardware-acceleration policy in POLICIES ("default" sets
none, leaving WebKit's own). PENRILLS names the builds to measure, separated
by commas (default: build/penrill); with several, every round starts each in
turn, so that two versions of the program compare in one run. Large documents are measured by
bench/large_docs_bench.js. Run under an X server and a session bus
(bench/run.sh provides both)."""
import collections
import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = int(os.environ.get("RUNS", "5"))
SETTLE = float(os.environ.get("SETTLE", "3"))
IDLE = float(os.environ.get("IDLE", "10"))
POLICIES = os.environ.get("POLICIES", "default,on-demand,always,never").split(",")
TICK_MS = 1000 / os.sysconf("SC_CLK_TCK")
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
penrills = os.environ.get("PENRILLS", os.path.join(root, "build", "penrill")).split(",")
bare = os.path.join(root, "build", "bench", "bare_window")


def window_with_title(title):
    found = subprocess.run(["xdotool", "search", "--name", "^" + title + "$"],
                           capture_output=True, text=True)
    return found.returncode == 0 and found.stdout.strip() != ""


def wait_for(predicate, timeout=120.0, step=0.005):
    """Seconds until `predicate()` holds, asked every `step` seconds."""
    start = time.perf_counter()
    while not predicate():
        if time.perf_counter() - start > timeout:
            raise RuntimeError("timed out")
        time.sleep(step)
    return time.perf_counter() - start


def time_until_title(command, title, timeout=1800.0, keep=None):
    """Seconds from exec until a window shows `title`; optionally runs `keep`
    with the process before it is stopped."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not window_with_title(title):
            if time.perf_counter() - start > timeout:
                raise RuntimeError(f"no window titled {title!r} after {timeout}s")
            time.sleep(0.005)
        elapsed = time.perf_counter() - start
        extra = keep(process) if keep else None
        return elapsed, extra
    finally:
        process.terminate()
        process.wait()


def descendants(pid):
    children = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            if int(fields[1]) == pid:
                children.append(int(entry))
        except OSError:
            pass
    return children + [g for c in children for g in descendants(c)]


def tree(pid):
    return [pid] + descendants(pid)


def rollup_kib(pid, fields):
    """Sum of the named /proc/PID/smaps_rollup fields, in KiB."""
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                name = line.split(":", 1)[0]
                if name in fields:
                    total += int(line.split()[1])
    except OSError:
        pass
    return total


def pss_kib(pid):
    return rollup_kib(pid, ("Pss",))


def peak_kib(pid):
    """VmHWM, the most the process has had resident."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def private_kib(pid):
    """Memory only this process maps (USS): unlike PSS it does not fall when
    other programs on the machine (another WebKit program, say) share the
    same library pages."""
    return rollup_kib(pid, ("Private_Clean", "Private_Dirty"))


def comm(path):
    try:
        with open(f"{path}/comm") as name:
            return name.read().strip()
    except OSError:
        return "?"


def thread_counters(pids):
    """{(process name, thread name, tid): (cpu ticks, voluntary switches)}."""
    counters = {}
    for pid in pids:
        process = comm(f"/proc/{pid}")
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            path = f"/proc/{pid}/task/{tid}"
            try:
                with open(f"{path}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
                ticks = int(fields[11]) + int(fields[12])
                switches = 0
                with open(f"{path}/status") as status:
                    for line in status:
                        if line.startswith("voluntary_ctxt_switches:"):
                            switches = int(line.split()[1])
            except OSError:
                continue
            counters[(process, comm(path), int(tid))] = (ticks, switches)
    return counters


def idle_figures(pid, seconds):
    """CPU ms per second, wake-ups per second, and wake-ups per second by
    (process, thread name) over `seconds` of the tree doing nothing."""
    pids = tree(pid)
    before = thread_counters(pids)
    time.sleep(seconds)
    after = thread_counters(pids)
    ticks = wakes = 0
    by_thread = collections.Counter()
    for key, (end_ticks, end_switches) in after.items():
        start_ticks, start_switches = before.get(key, (0, 0))
        ticks += end_ticks - start_ticks
        wakes += end_switches - start_switches
        by_thread[(key[0], key[1])] += (end_switches - start_switches) / seconds
    return ticks * TICK_MS / seconds, wakes / seconds, by_thread


def click_into(title):
    """Focuses the window and clicks into it where penrill shows the first
    lines of the document."""
    window = subprocess.run(["xdotool", "search", "--name", "^" + title + "$"],
                            capture_output=True, text=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
    subprocess.run(["xdotool", "mousemove", "--window", window, "600", "120", "click", "1"],
                   capture_output=True)


def run_once(command, title, env=None, measure=True):
    """Start-up seconds, and (when `measure`) PSS in KiB (in all and by
    process name) and the idle figures."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               env=env)
    try:
        while not window_with_title(title):
            if process.poll() is not None:
                raise RuntimeError(f"{command[0]} ended before showing {title!r}")
            if time.perf_counter() - start > 1800:
                raise RuntimeError(f"no window titled {title!r}")
            time.sleep(0.005)
        elapsed = time.perf_counter() - start
        if not measure:
            return {"start": elapsed}
        click_into(title)
        time.sleep(SETTLE)
        by_process = collections.Counter()
        for pid in tree(process.pid):
            by_process[comm(f"/proc/{pid}")] += pss_kib(pid)
        cpu, wakes, by_thread = idle_figures(process.pid, IDLE)
        pids = tree(process.pid)
        later = sum(pss_kib(pid) for pid in pids)
        private = sum(private_kib(pid) for pid in pids)
        return {"start": elapsed, "pss": sum(by_process.values()), "processes": by_process,
                "cpu": cpu, "wakes": wakes, "threads": by_thread, "pss_later": later,
                "private_later": private}
    finally:
        process.terminate()
        process.wait()


def median(runs, key):
    return statistics.median(run[key] for run in runs)


def pss_by_process(runs):
    names = sorted({name for run in runs for name in run["processes"]})
    return ", ".join(
        f"{name} {statistics.median(run['processes'][name] for run in runs) / 1024:.0f}"
        for name in names)


def top_threads(runs, count=6):
    total = collections.Counter()
    for run in runs:
        total.update(run["threads"])
    ranked = sorted(total.items(), key=lambda item: -item[1])[:count]
    return ", ".join(f"{p}/{t} {w / len(runs):.1f}" for (p, t), w in ranked if w > 0)


def penrill_env(folder, policy):
    env = dict(os.environ)
    # A state folder of its own: no recovery offer from another session.
    env["XDG_STATE_HOME"] = os.path.join(folder, "state")
    env.pop("PENRILL_HARDWARE_ACCELERATION", None)
    if policy != "default":
        env["PENRILL_HARDWARE_ACCELERATION"] = policy
    return env


def compare_policy(folder, tiny, policy):
    bare_command = [bare] if policy == "default" else [bare, policy]
    bare_runs, runs_of = [], {penrill: [] for penrill in penrills}
    # One start of each first, not counted: caches warm, session services up.
    run_once(bare_command, "bare-ready", measure=False)
    for penrill in penrills:
        run_once([penrill, tiny], "tiny.md — penrill", env=penrill_env(folder, policy), measure=False)
    for _ in range(RUNS):
        bare_runs.append(run_once(bare_command, "bare-ready"))
        for penrill in penrills:
            runs_of[penrill].append(run_once([penrill, tiny], "tiny.md — penrill",
                                             env=penrill_env(folder, policy)))
    b_start, b_pss = median(bare_runs, "start"), median(bare_runs, "pss")
    for penrill, penrill_runs in runs_of.items():
        p_start, p_pss = median(penrill_runs, "start"), median(penrill_runs, "pss")
        if len(penrills) > 1:
            print(f"[{policy}] {penrill}:", flush=True)
        print(f"[{policy}] exec to shown: penrill {p_start * 1000:.0f} ms, bare {b_start * 1000:.0f} ms"
              f" ({p_start / b_start:.2f}x)", flush=True)
        print(f"[{policy}] PSS of the process tree: penrill {p_pss / 1024:.0f} MiB,"
              f" bare {b_pss / 1024:.0f} MiB ({p_pss / b_pss:.2f}x)", flush=True)
        p_later, b_later = median(penrill_runs, "pss_later"), median(bare_runs, "pss_later")
        print(f"[{policy}] PSS after the idle sample ({SETTLE + IDLE:g} s after shown): penrill"
              f" {p_later / 1024:.0f} MiB, bare {b_later / 1024:.0f} MiB ({p_later / b_later:.2f}x)",
              flush=True)
        p_private, b_private = median(penrill_runs, "private_later"), median(bare_runs, "private_later")
        print(f"[{policy}] private memory (USS) then: penrill {p_private / 1024:.0f} MiB,"
              f" bare {b_private / 1024:.0f} MiB ({p_private / b_private:.2f}x)", flush=True)
        print(f"[{policy}]   by process (MiB): penrill: {pss_by_process(penrill_runs)};"
              f" bare: {pss_by_process(bare_runs)}", flush=True)
        print(f"[{policy}] idle: penrill {median(penrill_runs, 'cpu'):.1f} ms CPU/s,"
              f" {median(penrill_runs, 'wakes'):.0f} wake-ups/s; bare"
              f" {median(bare_runs, 'cpu'):.1f} ms CPU/s, {median(bare_runs, 'wakes'):.0f} wake-ups/s",
              flush=True)
        print(f"[{policy}]   penrill's waking threads (per s): {top_threads(penrill_runs)}", flush=True)
    print(f"[{policy}]   bare window's waking threads (per s): {top_threads(bare_runs)}", flush=True)


def main():
    folder = tempfile.mkdtemp(prefix="penrill-bench-")
    tiny = os.path.join(folder, "tiny.md")
    with open(tiny, "w") as out:
        out.write("# tiny\n\nA line of text.\n")

    print(f"runs per figure: {RUNS} (medians), settle {SETTLE:g} s, idle sample {IDLE:g} s;"
          f" load average {os.getloadavg()[0]:.1f}", flush=True)
    for policy in POLICIES:
        compare_policy(folder, tiny, policy)
    print(f"load average at the end: {os.getloadavg()[0]:.1f}", flush=True)
    for penrill in penrills:
        print(f"executable size of {penrill}: {os.path.getsize(penrill) / (1 << 20):.1f} MiB", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
