#!/usr/bin/env python3
"""Compares what the program's reader gives for each file with `ffmpeg -i FILE -f s16le -`.

    compare.py READER_TOOL FILE...

One line per file: frames (ours / ffmpeg's), the verdict (exact, within 1 step, different, or
the reader's refusal), the first frame whose samples differ by more than 1 step, the largest
difference, and how many samples differ at all.
"""
import array
import subprocess
import sys


def run(args):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)


def ffmpeg_channels(path):
    got = run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
               "stream=channels", "-of", "csv=p=0", "--", path])
    text = got.stdout.decode().strip().splitlines()
    return int(text[0].strip(",")) if text and text[0].strip(",").isdigit() else 0


def integer_wider_than_16(path):
    """Whether ffmpeg decodes the file to 32-bit integers, which it turns to 16 bits by a shift."""
    got = run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
               "stream=codec_name,sample_fmt", "-of", "csv=p=0", "--", path])
    fields = got.stdout.decode().strip().split(",")
    return len(fields) >= 2 and fields[1].startswith("s32")


def samples(raw):
    a = array.array("h")
    a.frombytes(raw[: len(raw) - len(raw) % 2])
    return a


def compare(tool, path):
    theirs = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "s16le", "-"])
    ours = run([tool, path, "65536", "floor" if integer_wider_than_16(path) else "round"])
    channels = ffmpeg_channels(path)
    t = samples(theirs.stdout)
    o = samples(ours.stdout)
    head = ours.stderr.decode().strip().splitlines()
    if ours.returncode != 0:
        return dict(path=path, verdict="refused" if ours.returncode == 1 else "read failed",
                    ours=0, theirs=len(t) // max(channels, 1), note=" ".join(head)[-80:])
    rate, our_channels, _ = head[-1].split()
    our_channels = int(our_channels)
    if channels == 0:
        channels = our_channels
    if our_channels != channels:
        return dict(path=path, verdict="channels differ", ours=len(o) // our_channels,
                    theirs=len(t) // channels, note="ours %d, ffmpeg's %d" % (our_channels, channels))
    n = min(len(o), len(t))
    worst = 0
    first = None
    differing = 0
    for i in range(n):
        d = abs(o[i] - t[i])
        if d:
            differing += 1
            if d > worst:
                worst = d
            if d > 1 and first is None:
                first = i // channels
    same_count = len(o) == len(t)
    if same_count and worst == 0:
        verdict = "exact"
    elif same_count and worst <= 1:
        verdict = "within 1 step"
    else:
        verdict = "different"
    return dict(path=path, verdict=verdict, ours=len(o) // channels, theirs=len(t) // channels,
                first=first, worst=worst, differing=differing, rate=rate, channels=channels,
                note=theirs.stderr.decode().strip().splitlines()[-1][:80] if theirs.stderr.strip() else "")


def main():
    tool = sys.argv[1]
    for path in sys.argv[2:]:
        r = compare(tool, path)
        print("\t".join(str(x) for x in (
            r["path"], r["verdict"], r["ours"], r["theirs"], r.get("first"), r.get("worst"),
            r.get("differing"), r.get("rate"), r.get("channels"), r.get("note", ""))), flush=True)


if __name__ == "__main__":
    main()
