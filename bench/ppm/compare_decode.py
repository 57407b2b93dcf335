#!/usr/bin/env python3
"""PPM decoding speed of this tree's vokx against an older one, side by side in one run.

The inputs are a tar of /usr/include and manual-page text, packed once by this tree's
vokpack at PPM orders 6 and 16 (16 MiB model). Both vokx decode every archive (`vokx t`),
alternating, several times; the table shows the median time of each and the median of the
paired ratios (old / new: above 1 means faster now). With --callgrind the instruction counts of
one decode each are shown too (stable where the time is not).

  compare_decode.py --old-commit <rev>        builds that commit's vokx in a temporary tree
  compare_decode.py --old-vokx <path>         or takes a vokx that is already built
  options: --new-vokx, --vokpack (default: build/native/bin of this tree), --runs N (9),
           --include-mb N (24), --callgrind, --keep <dir> (keep the data and archives there)
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def sh(args, **kw):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **kw)


def build_old(commit, work):
    src = os.path.join(work, "old-src")
    os.makedirs(src)
    archive = subprocess.run(["git", "-C", ROOT, "archive", commit], check=True, stdout=subprocess.PIPE).stdout
    subprocess.run(["tar", "-x", "-C", src], input=archive, check=True)
    build = os.path.join(src, "build")
    sh(["cmake", "-S", src, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DVOK_BENCH=OFF"])
    sh(["cmake", "--build", build, "-j6", "--target", "vokx"])
    return os.path.join(build, "bin", "vokx")


def make_inputs(work, include_mb):
    data = os.path.join(work, "data")
    os.makedirs(data, exist_ok=True)
    inc = os.path.join(data, "include.tar")
    if not os.path.exists(inc):
        tar = subprocess.run(["tar", "cf", "-", "-C", "/usr", "include"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout
        with open(inc, "wb") as f:
            f.write(tar[:include_mb << 20])
    man = os.path.join(data, "man.txt")
    if not os.path.exists(man):
        pages = sorted(os.path.join("/usr/share/man/man1", n) for n in os.listdir("/usr/share/man/man1")
                       if n.endswith(".gz"))[:400]
        text = subprocess.run(["zcat"] + pages, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        with open(man, "wb") as f:
            f.write(text)
    return [inc, man]


def pack(vokpack, inputs, work):
    archives = []
    for path in inputs:
        for order in (6, 16):
            name = os.path.splitext(os.path.basename(path))[0]
            archive = os.path.join(work, "%s-o%d.vok" % (name, order))
            if not os.path.exists(archive):
                sh([vokpack, "a", "-m5", "-mcppm", "-mco%d" % order, "-mcm16", "-idp", archive,
                    os.path.basename(path)], cwd=os.path.dirname(path))
            archives.append((name, order, os.path.getsize(path), archive))
    return archives


def timed(vokx, archive):
    t0 = time.perf_counter()
    r = subprocess.run([vokx, "t", archive], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    t = time.perf_counter() - t0
    if r.returncode != 0:
        sys.exit("%s t %s: exit code %d" % (vokx, archive, r.returncode))
    return t


def instructions(vokx, archive):
    out = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", vokx, "t", archive],
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr.decode()
    for line in out.splitlines():
        if "Collected" in line:
            return int(line.split()[-1])
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--old-commit")
    ap.add_argument("--old-vokx")
    ap.add_argument("--new-vokx", default=os.path.join(ROOT, "build", "native", "bin", "vokx"))
    ap.add_argument("--vokpack", default=os.path.join(ROOT, "build", "native", "bin", "vokpack"))
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--include-mb", type=int, default=24)
    ap.add_argument("--callgrind", action="store_true")
    ap.add_argument("--keep")
    a = ap.parse_args()
    if not a.old_commit and not a.old_vokx:
        ap.error("--old-commit or --old-vokx is needed")
    work = a.keep or tempfile.mkdtemp(prefix="ppm-compare-")
    os.makedirs(work, exist_ok=True)
    try:
        old = a.old_vokx or build_old(a.old_commit, work)
        archives = pack(a.vokpack, make_inputs(work, a.include_mb), work)
        print("%-8s %5s %9s %10s %10s %9s %9s" % ("input", "order", "MB", "old s", "new s", "old/new", "new MB/s"))
        for name, order, size, archive in archives:
            old_t, new_t, ratios = [], [], []
            timed(old, archive)
            timed(a.new_vokx, archive)
            for i in range(a.runs):
                # Alternate which goes first, so that drifts of the machine fall on both.
                if i % 2:
                    n = timed(a.new_vokx, archive)
                    o = timed(old, archive)
                else:
                    o = timed(old, archive)
                    n = timed(a.new_vokx, archive)
                old_t.append(o)
                new_t.append(n)
                ratios.append(o / n)
            mo, mn = statistics.median(old_t), statistics.median(new_t)
            line = "%-8s %5d %9.1f %10.3f %10.3f %8.2fx %9.1f" % (name, order, size / 1e6, mo, mn,
                                                                statistics.median(ratios), size / 1e6 / mn)
            if a.callgrind:
                io, inew = instructions(old, archive), instructions(a.new_vokx, archive)
                line += "   instructions %d -> %d (%.2fx)" % (io, inew, io / inew if inew else 0)
            print(line, flush=True)
    finally:
        if not a.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
