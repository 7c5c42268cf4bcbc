#!/usr/bin/env python3
"""penrill beside the programs people would pick instead, in one run: a bare
WebKitGTK window showing an empty page (build/bench/bare_window), each build
of penrill in PENRILLS (separated by commas; default build/penrill) and, when
installed (bench/install_peers.sh), the Markdown editors ghostwriter (Qt) and
apostrophe (GTK with a WebKit preview), each opening

- small: a note of 127 bytes (RUNS_SMALL starts, default 5);
- notes: generated notes of 1 MiB (bench/large_documents.js; RUNS_LARGE,
  default 3);
- changelog: real-world Markdown of 843 KB with links, anchors and long
  lists, Node.js's changelog of version 20 from Debian's nodejs package
  (/usr/share/doc/nodejs/changelogs/CHANGELOG_V20.md; RUNS_LARGE).

Figures, medians over the starts, the programs taking turns start by start
so that the machine's load falls on all alike:

- shown: exec until a window's title names the file (the bare window: until
  its page has loaded);
- settled: exec until the start of the first second after shown in which the
  whole process tree (the program and every process below it) used less
  than 30 ms of processor time (user and system time from /proc/PID/stat);
- PSS of the whole tree when settled (/proc/PID/smaps_rollup), and the sum
  of the processes' peak resident sizes (VmHWM) then.

Every program keeps its settings in a scratch folder of its own for the
whole run; one start of each, not counted, warms the caches first. Run under
an X server and a session bus, e.g.
  NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1400x1000x24 -nolisten tcp" \\
    dbus-run-session -- python3 bench/peers_bench.py"""
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_bench import peak_kib, pss_kib, tree  # noqa: E402

RUNS_SMALL = int(os.environ.get("RUNS_SMALL", "5"))
RUNS_LARGE = int(os.environ.get("RUNS_LARGE", "3"))
QUIET_MS = 30
SAMPLE = 0.05
GIVE_UP = 90
TICK_MS = 1000 / os.sysconf("SC_CLK_TCK")
CHANGELOG = "/usr/share/doc/nodejs/changelogs/CHANGELOG_V20.md"
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
penrills = os.environ.get("PENRILLS", os.path.join(root, "build", "penrill")).split(",")
bare = os.path.join(root, "build", "bench", "bare_window")
SMALL_TEXT = ("# A small note\n\nA line of text with *emphasis* and a [link](https://example.org).\n\n"
              "- one item\n- another item\n\nEnd of the note.\n")


def load():
    with open("/proc/loadavg") as average:
        return " ".join(average.read().split()[:3])


def titles():
    """Every window title on the display, one call."""
    found = subprocess.run(["xdotool", "search", "--name", "."], capture_output=True, text=True)
    names = []
    for window in found.stdout.split():
        name = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, text=True)
        names.append(name.stdout.strip())
    return names


def window_named(pattern):
    found = subprocess.run(["xdotool", "search", "--name", pattern], capture_output=True, text=True)
    return found.returncode == 0 and found.stdout.strip() != ""


def cpu_ms(pids):
    """User and system time of `pids`, their ended threads included."""
    ticks = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
            ticks += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return ticks * TICK_MS


def stop(process):
    """Asks the program to end, then ends whatever of its tree is left."""
    pids = tree(process.pid)
    process.terminate()
    try:
        process.wait(timeout=3)
    except subprocess.TimeoutExpired:
        pass
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass
    process.wait()


def run_once(program, document):
    """{shown, settled (s from exec), pss, peak (KiB)}."""
    start = time.perf_counter()
    process = subprocess.Popen(program["command"](document), env=program["env"],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pattern = program["title"](document)
    try:
        while not window_named(pattern):
            if process.poll() is not None:
                raise RuntimeError(f"{program['name']} ended before showing {document}")
            if time.perf_counter() - start > GIVE_UP:
                raise RuntimeError(f"{program['name']}: no window titled {pattern!r}; "
                                   f"windows: {titles()}")
            time.sleep(0.01)
        shown = time.perf_counter() - start
        # (seconds from exec, processor ms of the tree so far), one a sample;
        # settled at the first sample that a second later is < QUIET_MS ahead.
        samples = [(shown, cpu_ms(tree(process.pid)))]
        settled = None
        while settled is None:
            time.sleep(SAMPLE)
            now = time.perf_counter() - start
            samples.append((now, cpu_ms(tree(process.pid))))
            for at, used in samples:
                if now - at < 1.0:
                    break
                later = next(u for t, u in samples if t - at >= 1.0)
                if later - used < QUIET_MS:
                    settled = at
                    break
            samples = [s for s in samples if now - s[0] < 1.2]
            if settled is None and now > GIVE_UP:
                settled = float("nan")
        pids = tree(process.pid)
        return {"shown": shown, "settled": settled, "pss": sum(pss_kib(p) for p in pids),
                "peak": sum(peak_kib(p) for p in pids)}
    finally:
        stop(process)


def programs(scratch):
    def scratch_env(name, extra=None):
        home = os.path.join(scratch, name)
        os.makedirs(home, exist_ok=True)
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_STATE_HOME=os.path.join(home, "state"))
        env.pop("PENRILL_HARDWARE_ACCELERATION", None)
        env.update(extra or {})
        return env

    def names_file(suffix):
        # A mark of unsaved changes ahead of the name counts too.
        return lambda document: "^(● )?" + re.escape(os.path.basename(document)) + suffix + "$"

    found = [{"name": "bare web view", "command": lambda document: [bare],
              "title": lambda document: "^bare-ready$", "env": scratch_env("bare"), "small_only": True}]
    for index, penrill in enumerate(penrills):
        name = "penrill" if len(penrills) == 1 else f"penrill ({penrill})"
        found.append({"name": name, "command": lambda document, p=penrill: [p, document],
                      "title": names_file(" — penrill"), "env": scratch_env(f"penrill-{index}")})
    if shutil.which("ghostwriter"):
        # Its preview is Chromium's, which as root runs only unsandboxed.
        found.append({"name": "ghostwriter", "command": lambda document: ["ghostwriter", document],
                      "title": names_file(" - ghostwriter"),
                      "env": scratch_env("ghostwriter", {"QTWEBENGINE_DISABLE_SANDBOX": "1"})})
    if shutil.which("apostrophe"):
        found.append({"name": "apostrophe", "command": lambda document: ["apostrophe", document],
                      "title": names_file(""),
                      "env": scratch_env("apostrophe", {"GSETTINGS_BACKEND": "memory"})})
    return found


def documents(scratch):
    small = os.path.join(scratch, "small.md")
    with open(small, "w") as out:
        out.write(SMALL_TEXT)
    notes = os.path.join(scratch, "notes.md")
    generated = subprocess.run(
        ["node", "--input-type=module", "-e",
         "import { notesDocument } from './bench/large_documents.js';"
         "process.stdout.write(notesDocument(1 << 20));"],
        cwd=root, capture_output=True, text=True, check=True)
    with open(notes, "w") as out:
        out.write(generated.stdout)
    found = [("small", small, RUNS_SMALL), ("notes 1 MiB", notes, RUNS_LARGE)]
    if os.path.exists(CHANGELOG):
        # A copy: the editors may write beside the file they open.
        changelog = os.path.join(scratch, "CHANGELOG_V20.md")
        shutil.copyfile(CHANGELOG, changelog)
        found.append(("changelog", changelog, RUNS_LARGE))
    else:
        print(f"{CHANGELOG} missing (bench/install_peers.sh installs it): no real-world row")
    return found


def median(runs, key):
    values = [run[key] for run in runs if run[key] == run[key]]
    return statistics.median(values) if values else float("nan")


def print_table(rows):
    widths = [max(len(row[c]) for row in rows) for c in range(len(rows[0]))]
    for n, row in enumerate(rows):
        print("| " + " | ".join(cell.ljust(widths[c]) for c, cell in enumerate(row)) + " |")
        if n == 0:
            print("|" + "|".join("-" * (w + 2) for w in widths) + "|")


def main():
    with tempfile.TemporaryDirectory(prefix="penrill-peers-") as scratch:
        found = programs(scratch)
        docs = documents(scratch)
        print(f"peers: {', '.join(p['name'] for p in found)}; medians of {RUNS_SMALL} (small) and"
              f" {RUNS_LARGE} (large) starts; load average {load()}", flush=True)
        for program in found:
            run_once(program, docs[0][1])
        results = {(p["name"], d[0]): [] for p in found for d in docs}
        for round_index in range(max(runs for _, _, runs in docs)):
            for label, path, runs in docs:
                if round_index >= runs:
                    continue
                for program in found:
                    if program.get("small_only") and label != "small":
                        continue
                    result = run_once(program, path)
                    results[(program["name"], label)].append(result)
                    print(f"  {label} {program['name']}: shown {result['shown']:.2f} s, settled"
                          f" {result['settled']:.2f} s, PSS {result['pss'] / 1024:.0f} MiB"
                          f" (load {load()})", flush=True)
        print(f"load average at the end: {load()}")
        names = [p["name"] for p in found]
        rows = [["document", "figure"] + names]
        for label, path, _ in docs:
            size = os.path.getsize(path)
            cells = {n: results[(n, label)] for n in names if results[(n, label)]}
            row = lambda figure, show: [f"{label} ({size:,} B)", figure] + [
                show(cells[n]) if n in cells else "–" for n in names]
            rows.append(row("shown / settled", lambda r: f"{median(r, 'shown'):.2f} / {median(r, 'settled'):.2f} s"))
            rows.append(row("PSS / peak RSS", lambda r: f"{median(r, 'pss') / 1024:.0f} / {median(r, 'peak') / 1024:.0f} MiB"))
        print_table(rows)
        print_goals(found, docs, results)


def print_goals(found, docs, results):
    names = [p["name"] for p in found]
    peers = [n for n in names if n in ("ghostwriter", "apostrophe")]
    small_of = lambda name, key: median(results[(name, "small")], key)
    for name in names:
        if not name.startswith("penrill"):
            continue
        print(f"{name}:")
        print(f"  small shown / bare: {small_of(name, 'shown') / small_of('bare web view', 'shown'):.2f}x"
              f" (goal ≤ 1.15x); PSS / bare: {small_of(name, 'pss') / small_of('bare web view', 'pss'):.2f}x"
              f" (goal ≤ 1.2x)")
        for label, path, _ in docs:
            mine = results[(name, label)]
            parts = [f"{label}: shown / {peer} {median(mine, 'shown') / median(results[(peer, label)], 'shown'):.2f}x"
                     for peer in peers]
            if "ghostwriter" in peers and label != "small":
                ratio = median(mine, "settled") / median(results[("ghostwriter", label)], "settled")
                parts.append(f"settled / ghostwriter {ratio:.2f}x")
            if label != "small":
                bound = 1.1 * small_of(name, "pss") + os.path.getsize(path) * 100 / 1024
                parts.append(f"PSS {median(mine, 'pss') / 1024:.0f} MiB against a bound of {bound / 1024:.0f} MiB")
            print("  " + "; ".join(parts))


if __name__ == "__main__":
    sys.exit(main())
