#!/usr/bin/env python3
"""Whole-program figures for penrill, each beside a baseline run in the same
session: start-up (exec until the document is shown) against a bare WebKitGTK
window loading an empty page from the same kind of custom scheme, the time to
show 1 MiB and 10 MiB documents, and the resident memory of the program's
process tree. Run under an X server (bench/run.sh provides one)."""
import os
import statistics
import subprocess
import sys
import tempfile
import time

RUNS = int(os.environ.get("RUNS", "5"))
# A 10 MiB document takes minutes to show; it gets fewer runs.
LARGE_RUNS = int(os.environ.get("LARGE_RUNS", "1"))
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
penrill = os.path.join(root, "build", "penrill")
bare = os.path.join(root, "build", "bench", "bare_window")


def window_with_title(title):
    found = subprocess.run(["xdotool", "search", "--name", "^" + title + "$"],
                           capture_output=True, text=True)
    return found.returncode == 0 and found.stdout.strip() != ""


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


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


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


def median_time(command, title, keep=None, runs=RUNS):
    results = [time_until_title(command, title, keep=keep) for _ in range(runs)]
    return statistics.median(r[0] for r in results), [r[1] for r in results]


def markdown_of_size(size):
    """Notes-like Markdown: mostly prose, with a heading, a list, a code block
    and a table now and then (every 4th, 8th and 16th section)."""
    prose = ("Some running prose with *emphasis*, **strong text**, `inline code` and a "
             "[link](https://example.org/{n}). It goes on for a few more words to fill "
             "a line or two, as notes do.\n\n")
    parts, total, n = [], 0, 0
    while total < size:
        piece = f"## Section {n}\n\n" + prose.format(n=n) * 6
        if n % 4 == 0:
            piece += "- first item\n- second item with more words in it\n- third\n\n"
        if n % 8 == 0:
            piece += f"```js\nconst value{n} = compute({n});\nconsole.log(value{n});\n```\n\n"
        if n % 16 == 0:
            piece += f"| name | value |\n| --- | --- |\n| alpha | {n} |\n| beta | two |\n\n"
        parts.append(piece)
        total += len(piece.encode())
        n += 1
    return "".join(parts)


def main():
    folder = tempfile.mkdtemp(prefix="penrill-bench-")
    files = {}
    for name, size in (("tiny.md", 0), ("one-mib.md", 1 << 20), ("ten-mib.md", 10 << 20)):
        path = os.path.join(folder, name)
        with open(path, "w") as out:
            out.write("# tiny\n" if size == 0 else markdown_of_size(size))
        files[name] = path

    print(f"runs per figure: {RUNS} (medians); 10 MiB: {LARGE_RUNS}", flush=True)
    bare_start, _ = median_time([bare], "bare-ready")
    print(f"bare WebKitGTK window, exec to page loaded:      {bare_start * 1000:8.0f} ms", flush=True)
    penrill_start, _ = median_time([penrill, files["tiny.md"]], "tiny.md — penrill")
    print(f"penrill, exec to a small document shown:         {penrill_start * 1000:8.0f} ms"
          f"  ({penrill_start / bare_start:.2f}x the bare window)", flush=True)

    def memory(process):
        time.sleep(2.0)  # let the page settle after showing the document
        return sum(rss_kib(p) for p in [process.pid] + descendants(process.pid))

    bare_rss = [time_until_title([bare], "bare-ready", keep=memory)[1] for _ in range(RUNS)]
    print(f"resident memory, bare window process tree:       {statistics.median(bare_rss) / 1024:8.0f} MiB",
          flush=True)
    one_mib, rss = median_time([penrill, files["one-mib.md"]], "one-mib.md — penrill", keep=memory)
    print(f"penrill, exec to a 1 MiB document shown:         {one_mib * 1000:8.0f} ms"
          f"  (document adds {(one_mib - penrill_start) * 1000:.0f} ms)", flush=True)
    print(f"resident memory, penrill with 1 MiB open:        {statistics.median(rss) / 1024:8.0f} MiB"
          f"  ({statistics.median(rss) / statistics.median(bare_rss):.2f}x the bare window)", flush=True)
    print(f"executable size: {os.path.getsize(penrill) / (1 << 20):.1f} MiB", flush=True)
    ten_mib, _ = median_time([penrill, files["ten-mib.md"]], "ten-mib.md — penrill", runs=LARGE_RUNS)
    print(f"penrill, exec to a 10 MiB document shown:        {ten_mib * 1000:8.0f} ms"
          f"  (document adds {(ten_mib - penrill_start) * 1000:.0f} ms)", flush=True)


if __name__ == "__main__":
    sys.exit(main())
