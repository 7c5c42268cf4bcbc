#!/usr/bin/env python3
"""Start-up with many local images: a notes-like document that shows 200
local images of 1 MiB each, against the same document with the image lines
taken out, measured in the same session. Figures: exec until the document is
shown (the window carries its title), and the peak resident memory of the
program's process tree a few seconds later, when the visible images have
loaded. A third document has the same image lines pointing at files that do
not exist, to tell the cost of the editor's image views from that of the
images themselves. Run under an X server (bench/run.sh provides one)."""
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from app_bench import descendants, peak_kib, time_until_title

RUNS = int(os.environ.get("RUNS", "5"))
IMAGES = 200
SETTLE_SECONDS = 4.0
root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
penrill = os.path.join(root, "build", "penrill")


def png_of_one_mib(seed):
    """A 512 x 512 RGBA PNG of noise, stored without compression: 1 MiB of
    pixels that the page has to decode in full."""
    width = height = 512

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    noise = (seed.to_bytes(4, "big") + os.urandom(width * 4 - 4))
    rows = b"".join(b"\x00" + noise for _ in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b""))


def sections(with_images, folder="img"):
    prose = ("Some running prose with *emphasis*, **strong text** and `inline code`, "
             "as notes have it, going on for a line or two more.\n\n")
    parts = ["# Field notes\n\n"]
    for n in range(IMAGES):
        parts.append(f"## Stop {n}\n\n" + prose * 3)
        if with_images:
            parts.append(f"![stop {n}]({folder}/stop-{n:03}.png)\n\n")
    return "".join(parts)


def settled_peak(process):
    time.sleep(SETTLE_SECONDS)
    return sum(peak_kib(p) for p in [process.pid] + descendants(process.pid))


def measure(path, title):
    times, peaks = [], []
    for _ in range(RUNS):
        elapsed, peak = time_until_title([penrill, path], title, keep=settled_peak)
        times.append(elapsed)
        peaks.append(peak)
    return statistics.median(times), statistics.median(peaks)


def main():
    folder = tempfile.mkdtemp(prefix="penrill-images-bench-")
    try:
        os.mkdir(os.path.join(folder, "img"))
        for n in range(IMAGES):
            with open(os.path.join(folder, "img", f"stop-{n:03}.png"), "wb") as out:
                out.write(png_of_one_mib(n))
        with_images = os.path.join(folder, "with-images.md")
        without = os.path.join(folder, "without-images.md")
        with open(with_images, "w") as out:
            out.write(sections(True))
        with open(without, "w") as out:
            out.write(sections(False))
        # The same image blocks with no file behind them: what the editor's
        # image views cost by themselves, without a byte of image data.
        missing = os.path.join(folder, "missing-images.md")
        with open(missing, "w") as out:
            out.write(sections(True, folder="nowhere"))

        print(f"runs per figure: {RUNS} (medians); {IMAGES} local images of 1 MiB each", flush=True)
        base_time, base_peak = measure(without, "without-images.md — penrill")
        print(f"exec to shown, document without images:   {base_time * 1000:8.0f} ms", flush=True)
        print(f"peak resident memory, without images:      {base_peak / 1024:8.0f} MiB", flush=True)
        image_time, image_peak = measure(with_images, "with-images.md — penrill")
        print(f"exec to shown, document with the images:   {image_time * 1000:8.0f} ms"
              f"  ({image_time / base_time:.2f}x without)", flush=True)
        print(f"peak resident memory, with the images:     {image_peak / 1024:8.0f} MiB"
              f"  ({image_peak / base_peak:.2f}x without)", flush=True)
        views_time, views_peak = measure(missing, "missing-images.md — penrill")
        print(f"exec to shown, image blocks without files: {views_time * 1000:8.0f} ms"
              f"  ({views_time / base_time:.2f}x without)", flush=True)
        print(f"peak resident memory, blocks without files:{views_peak / 1024:8.0f} MiB"
              f"  ({views_peak / base_peak:.2f}x without)", flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
