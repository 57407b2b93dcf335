#!/usr/bin/env python3
"""PPM archives of vokpack read back by vokx: text and program code, the model orders from 2 to
64, pools from 1 to 64 MiB (the small ones fill up and start again), solid and not, and the
automatic choice between LZ and PPM. Each archive is extracted and compared byte for byte.

Usage: ppm_round_trip.py <vokpack> <vokx>"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

VOKPACK, VOKX = sys.argv[1], sys.argv[2]

# (label, switches)
CASES = [
    ("o2-1m", ["-m3", "-mcppm", "-mco2", "-mcm1"]),
    ("o4-1m-solid", ["-m3", "-s", "-mcppm", "-mco4", "-mcm1"]),
    ("o6-16m", ["-m3", "-mcppm", "-mco6", "-mcm16"]),
    ("o16-1m", ["-m5", "-mcppm", "-mco16", "-mcm1"]),
    ("o16-2m-solid", ["-m5", "-s", "-mcppm", "-mco16", "-mcm2"]),
    ("o22-8m", ["-m4", "-mcppm", "-mco22", "-mcm8"]),
    ("o64-64m-solid", ["-m5", "-s", "-mcppm", "-mco64", "-mcm64"]),
    ("o64-1m", ["-m5", "-mcppm", "-mco64", "-mcm1"]),
    ("auto", ["-m3", "-mcauto"]),
    ("auto-solid-o10", ["-m5", "-s", "-mcauto", "-mco10", "-mcm4"]),
]


def inputs():
    rnd = random.Random(11)
    words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(1, 10)))
             for _ in range(600)]
    lines = []
    for i in range(9000):
        line = b" ".join(rnd.choice(words) for _ in range(rnd.randint(3, 14)))
        lines.append(line.capitalize() + (b".\r\n" if i % 5 else b",\r\n"))
    text = b"".join(lines)
    program = open(VOKX, "rb").read()
    return {
        "text.txt": text,
        "short.txt": text[:700],
        "one.txt": b"x",
        "prog.bin": program[:400000],
        # Every byte value, the escape byte among them, in long runs and short repeats.
        "runs.bin": b"".join(bytes([v]) * (1 + v % 300) for v in range(256)) * 3,
    }


def main():
    work = tempfile.mkdtemp(prefix="ppm-rt-")
    failures = []
    try:
        src = os.path.join(work, "src")
        os.makedirs(src)
        files = inputs()
        for name, data in files.items():
            with open(os.path.join(src, name), "wb") as f:
                f.write(data)
        for label, switches in CASES:
            archive = os.path.join(work, label + ".vok")
            dest = os.path.join(work, label)
            p = subprocess.run([VOKPACK, "a"] + switches + [archive, "."], cwd=src, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
            if p.returncode != 0:
                failures.append("%s: vokpack exit %d: %s" % (label, p.returncode, p.stdout.decode(errors="replace")))
                continue
            p = subprocess.run([VOKX, "x", "-y", "-o" + dest, archive], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
            if p.returncode != 0:
                failures.append("%s: vokx exit %d: %s" % (label, p.returncode, p.stdout.decode(errors="replace")[-300:]))
            for name, data in files.items():
                path = os.path.join(dest, name)
                got = open(path, "rb").read() if os.path.isfile(path) else None
                if got != data:
                    failures.append("%s: %s %s" % (label, name, "missing" if got is None else "differs"))
            print("%-16s %8d bytes" % (label, os.path.getsize(archive)), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
