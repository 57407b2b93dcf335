#!/usr/bin/env python3
"""Side-by-side benchmark of vokpack/vokx (and the module under Wine) against common packers.

Run through scripts/bench.sh, which installs the peers first. Every speed is a ratio to gzip
measured in the same hyperfine run, since the machine is shared and wall time drifts; sizes are
exact. Settings come from the environment:

  VOK_BENCH_SIZE   full (default: the sizes the goals are stated for), small, or tiny (seconds)
  VOK_BENCH_SETS   data sets to run, from: inc bin text comp files auto wine scale (default: all
                   but scale, and but wine at tiny size)
  VOK_BENCH_TOOLS  packers to run on inc/bin/text/comp (default: all), from: vok-m1 vok-m3
                   vok-m5 vok-ppm6 vok-mcppm gzip-6 gzip-9 libdeflate zstd xz bzip2 brotli
                   (gzip-9 always runs: it is what the others are measured against)
  VOK_BENCH_RUNS   hyperfine runs per command (default 3)
  VOK_BENCH_PACK_RUNS  the same for packing (default: at full size 2, else VOK_BENCH_RUNS)
  VOK_BENCH_CACHE  folder for the data sets and archives (default ~/.cache/vok-bench)
  VOK_BENCH_CALLGRIND  0: no instruction counts of vokx t (callgrind; default 1)
  VOK_BENCH_BASE_BIN   vokpack and vokx of an earlier commit (scripts/bench.sh sets it from
                   VOK_BENCH_BASE=<commit>): its decoder runs on today's PPM archives and on its
                   own -m3 archive, its packer gives the -m3 size to keep
  VOKPACK, VOKX    the native tools (default build/native/bin/...)
  VOK_WIN32_BIN    the Windows programs for the wine set (default build/win32/bin)
"""
import glob
import gzip
import json
import lzma
import os
import random
import shlex
import shutil
import subprocess
import sys
import tarfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZE = os.environ.get("VOK_BENCH_SIZE", "full")
MB = 1000 * 1000

# Data set sizes in bytes, and the file counts of the many-files and Wine sets.
SIZES = {
    "full": {"inc": 71 * MB, "bin": 88 * MB, "text": 61 * MB, "comp": 32 * MB,
             "files": 10000, "wine_small": 4000, "wine_tree": 116 * MB,
             "scale": [1 * MB, 10 * MB, 100 * MB, 1000 * MB]},
    "small": {"inc": 8 * MB, "bin": 8 * MB, "text": 8 * MB, "comp": 4 * MB,
              "files": 2000, "wine_small": 800, "wine_tree": 16 * MB,
              "scale": [100 * 1000, 1 * MB, 10 * MB, 100 * MB]},
    "tiny": {"inc": 256 * 1000, "bin": 256 * 1000, "text": 256 * 1000, "comp": 128 * 1000,
             "files": 100, "wine_small": 50, "wine_tree": 1 * MB,
             "scale": [1000, 10 * 1000, 100 * 1000, 1 * MB]},
}
if SIZE not in SIZES:
    sys.exit("bench: VOK_BENCH_SIZE must be full, small or tiny, not %r" % SIZE)
LIMITS = SIZES[SIZE]

CACHE = os.path.join(os.environ.get("VOK_BENCH_CACHE", os.path.expanduser("~/.cache/vok-bench")), SIZE)
VOKPACK = os.environ.get("VOKPACK", os.path.join(ROOT, "build/native/bin/vokpack"))
VOKX = os.environ.get("VOKX", os.path.join(ROOT, "build/native/bin/vokx"))
WIN32_BIN = os.environ.get("VOK_WIN32_BIN", os.path.join(ROOT, "build/win32/bin"))
RUNS = int(os.environ.get("VOK_BENCH_RUNS", "3"))
PACK_RUNS = int(os.environ.get("VOK_BENCH_PACK_RUNS", str(min(RUNS, 2) if SIZE == "full" else RUNS)))
TIME = "/usr/bin/time"

DEFAULT_SETS = ["inc", "bin", "text", "comp", "files", "auto"] + ([] if SIZE == "tiny" else ["wine"])
SETS = os.environ.get("VOK_BENCH_SETS", " ".join(DEFAULT_SETS)).split()

# name: (pack command, decode command, archive suffix); {i} input, {o} archive.
TOOLS = {
    "vok-m1": ("{vokpack} a -idp -m1 {o} {i}", "{vokx} t {o}", ".vok"),
    "vok-m3": ("{vokpack} a -idp -m3 {o} {i}", "{vokx} t {o}", ".vok"),
    "vok-m5": ("{vokpack} a -idp -m5 {o} {i}", "{vokx} t {o}", ".vok"),
    "vok-ppm6": ("{vokpack} a -idp -m3 -mcppm -mco6 {o} {i}", "{vokx} t {o}", ".vok"),
    "vok-mcppm": ("{vokpack} a -idp -m5 -mcppm {o} {i}", "{vokx} t {o}", ".vok"),
    "gzip-6": ("gzip -6 -c {i} > {o}", "gzip -dc {o}", ".gz"),
    "gzip-9": ("gzip -9 -c {i} > {o}", "gzip -dc {o}", ".gz"),
    "libdeflate": ("libdeflate-gzip -9 -c {i} > {o}", "libdeflate-gunzip -c {o}", ".gz"),
    "zstd": ("zstd -q -19 -c {i} > {o}", "zstd -q -dc {o}", ".zst"),
    "xz": ("xz -6 -c {i} > {o}", "xz -dc {o}", ".xz"),
    "bzip2": ("bzip2 -9 -c {i} > {o}", "bzip2 -dc {o}", ".bz2"),
    "brotli": ("brotli -q 9 -c {i} > {o}", "brotli -dc {o}", ".br"),
}
REFERENCE = "gzip-9"
TOOL_NAMES = os.environ.get("VOK_BENCH_TOOLS", " ".join(TOOLS)).split()
for t in TOOL_NAMES:
    if t not in TOOLS:
        sys.exit("bench: unknown tool %r (known: %s)" % (t, " ".join(TOOLS)))
if REFERENCE not in TOOL_NAMES:
    TOOL_NAMES.append(REFERENCE)


def log(text):
    print(text, file=sys.stderr, flush=True)


def need(path):
    if not (os.path.isfile(path) and os.access(path, os.X_OK)):
        sys.exit("bench: missing program %s (build it first)" % path)


# ---------------------------------------------------------------- data sets

def regular_files(roots, accept=lambda p, s: True):
    """Regular files (no links) below roots, in a stable order."""
    for root in roots:
        for dirpath, dirnames, filenames in os.walk(root):
            dirnames.sort()
            for name in sorted(filenames):
                path = os.path.join(dirpath, name)
                try:
                    st = os.lstat(path)
                except OSError:
                    continue
                if not os.path.islink(path) and os.path.isfile(path) and os.access(path, os.R_OK):
                    if accept(path, st.st_size):
                        yield path, st.st_size


def tar_of(out, files, limit):
    """A tar of files until limit bytes of content, cut to exactly limit bytes."""
    total = 0
    tmp = out + ".part"
    with tarfile.open(tmp, "w", format=tarfile.GNU_FORMAT) as tar:
        for path, size in files:
            try:
                tar.add(path, recursive=False)
            except OSError:
                continue
            total += size + 512
            if total >= limit:
                break
    with open(tmp, "r+b") as f:
        f.truncate(min(limit, os.path.getsize(tmp)))
    os.replace(tmp, out)


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def make_text(out, limit):
    """Manual pages (uncompressed) and licence texts, concatenated."""
    tmp = out + ".part"
    total = 0
    with open(tmp, "wb") as dst:
        sources = list(regular_files(["/usr/share/common-licenses"]))
        sources += list(regular_files(["/usr/share/doc"], lambda p, s: os.path.basename(p) == "copyright"))
        man = sorted(glob.glob("/usr/share/man/man*/*")) + sorted(glob.glob("/usr/share/man/*/man*/*"))
        sources += [(p, 0) for p in man if os.path.isfile(p) and not os.path.islink(p)]
        for path, _ in sources:
            try:
                if path.endswith(".gz"):
                    with gzip.open(path, "rb") as f:
                        data = f.read()
                elif path.endswith(".xz"):
                    with lzma.open(path, "rb") as f:
                        data = f.read()
                else:
                    with open(path, "rb") as f:
                        data = f.read()
            except (OSError, EOFError, lzma.LZMAError):
                continue
            dst.write(data[:limit - total])
            total += min(len(data), limit - total)
            if total >= limit:
                break
    os.replace(tmp, out)
    if total < limit:
        log("bench: text set has only %d bytes" % total)


def text_pieces(dest, count, low, high, seed):
    """count files of low..high bytes cut from the headers in /usr/include, 100 to a folder."""
    rng = random.Random(seed)
    pool = bytearray()
    for path, _ in regular_files(["/usr/include"]):
        with open(path, "rb") as f:
            pool += f.read()
        if len(pool) > count * high + high:
            break
    tmp = dest + ".part"
    shutil.rmtree(tmp, ignore_errors=True)
    pos = 0
    for n in range(count):
        size = rng.randint(low, high)
        if pos + size > len(pool):
            pos = 0
        folder = os.path.join(tmp, "d%03d" % (n // 100))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%05d.txt" % n), "wb") as f:
            f.write(pool[pos:pos + size])
        pos += size
    os.replace(tmp, dest)


def program_tree(dest, limit):
    """A program folder: libraries and shared files of 8 to 600 KB, copied until limit bytes
    (about 1,300 files at full size)."""
    tmp = dest + ".part"
    shutil.rmtree(tmp, ignore_errors=True)
    total = 0
    for path, size in regular_files(["/usr/lib/x86_64-linux-gnu", "/usr/share"], lambda p, s: 8000 <= s <= 600000):
        target = os.path.join(tmp, os.path.relpath(path, "/usr"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(path, target)
        total += size
        if total >= limit:
            break
    os.replace(tmp, dest)


def scale_inputs():
    """The inputs of the scale set: a tar of files of up to 1 MiB from /usr/lib, /usr/share and
    /usr/include in a shuffled (fixed) order, so that every size holds the same mix of code,
    text and compressed data; the smaller inputs are the first bytes of the largest."""
    sizes = LIMITS["scale"]
    paths = [os.path.join(CACHE, "scale-%d.tar" % n) for n in sizes]
    if all(os.path.exists(p) for p in paths):
        return list(zip(sizes, paths))
    os.makedirs(CACHE, exist_ok=True)
    largest = paths[-1]
    if not os.path.exists(largest):
        log("bench: making the scale inputs (%d bytes)" % sizes[-1])
        files = list(regular_files(["/usr/lib", "/usr/share", "/usr/include"], lambda p, s: 0 < s <= 1 << 20))
        random.Random(15).shuffle(files)
        if sum(s + 512 for _, s in files) < sizes[-1]:
            # Not enough distinct files: a second pass in another order follows the first.
            log("bench: the machine holds less than %d bytes of distinct files; a second pass in "
                "another order pads the scale input" % sizes[-1])
            second = list(files)
            random.Random(16).shuffle(second)
            files += second
        tar_of(largest, files, sizes[-1])
        if os.path.getsize(largest) < sizes[-1]:
            log("bench: the largest scale input has only %d bytes" % os.path.getsize(largest))
    for n, path in zip(sizes[:-1], paths[:-1]):
        if not os.path.exists(path):
            with open(largest, "rb") as src, open(path + ".part", "wb") as dst:
                dst.write(src.read(n))
            os.replace(path + ".part", path)
    return list(zip(sizes, paths))


def data_set(name):
    """The path of a data set, made once and kept in the cache."""
    os.makedirs(CACHE, exist_ok=True)
    if name in ("inc", "bin", "comp", "text"):
        path = os.path.join(CACHE, name + ".tar" if name != "text" else "text.txt")
    else:
        path = os.path.join(CACHE, name)
    if os.path.exists(path):
        return path
    log("bench: making data set %s" % name)
    if name == "inc":
        tar_of(path, regular_files(["/usr/include"]), LIMITS["inc"])
    elif name == "bin":
        tar_of(path, regular_files(["/usr/bin", "/usr/lib"], lambda p, s: s > 0 and is_elf(p)), LIMITS["bin"])
    elif name == "comp":
        exts = (".gz", ".xz", ".png")
        tar_of(path, regular_files(["/usr/share", "/usr/lib"], lambda p, s: p.endswith(exts)), LIMITS["comp"])
    elif name == "text":
        make_text(path, LIMITS["text"])
    elif name == "files":
        text_pieces(path, LIMITS["files"], 1024, 4096, 13)
    elif name == "wine_small":
        text_pieces(path, LIMITS["wine_small"], 1000, 1800, 14)
    elif name == "wine_tree":
        program_tree(path, LIMITS["wine_tree"])
    return path


def tree_stats(path):
    count = size = 0
    for dirpath, _, filenames in os.walk(path):
        for n in filenames:
            count += 1
            size += os.path.getsize(os.path.join(dirpath, n))
    return count, size


# ---------------------------------------------------------------- measuring

def hyperfine(commands, runs, prepare=None, env=None, shell=True, cpu=False):
    """Median seconds per command, all timed in one hyperfine run (shell=False: the commands
    are started directly, without a shell's start in the figure; cpu=True: the mean processor
    time, user and system, instead of the wall time)."""
    out = os.path.join(CACHE, "hyperfine-%d.json" % os.getpid())
    args = ["hyperfine", "--style", "none", "--runs", str(runs), "--export-json", out]
    if not shell:
        args += ["-N"]
    if runs >= 3:
        args += ["--warmup", "1"]
    if prepare:
        args += ["--prepare", prepare]
    for name, cmd in commands:
        args += ["-n", name, cmd]
    result = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    if result.returncode != 0:
        sys.exit("bench: hyperfine failed:\n%s" % result.stderr.decode(errors="replace")[-3000:])
    with open(out) as f:
        data = json.load(f)
    os.remove(out)
    if cpu:
        return {r["command"]: r["user"] + r["system"] for r in data["results"]}
    return {r["command"]: r["median"] for r in data["results"]}


def with_memory(cmd, tag):
    """cmd wrapped so that its peak resident size lands in a file of the cache."""
    os.makedirs(os.path.join(CACHE, "mem"), exist_ok=True)
    path = os.path.join(CACHE, "mem", "%s.txt" % tag)
    return "%s -f %%M -o %s sh -c %s" % (TIME, path, shlex.quote(cmd)), path


def read_memory(path):
    try:
        with open(path) as f:
            return int(f.read().split()[-1]) / 1024.0
    except (OSError, ValueError, IndexError):
        return float("nan")


def table(headers, rows):
    widths = [max(len(str(x)) for x in col) for col in zip(headers, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    print(line(headers))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))
    print(flush=True)


def ratio(x):
    return "%.2f×" % x


def subst(cmd, i, o):
    return cmd.format(vokpack=shlex.quote(VOKPACK), vokx=shlex.quote(VOKX), i=shlex.quote(i), o=shlex.quote(o))


# Instructions per output byte of vokx t (callgrind counts them without the noise of wall time).
CALLGRIND = os.environ.get("VOK_BENCH_CALLGRIND", "1") == "1"
# The decoder's peak memory before this round of work, which it must keep (MiB).
DECODER_MEMORY = 8.0
# Instructions per output byte of vokx t that the goals allow, per set.
INSTRUCTION_GOALS = {"inc": 6, "bin": 12, "comp": 12}
# The earlier tools of VOK_BENCH_BASE (scripts/bench.sh builds them).
BASE_BIN = os.environ.get("VOK_BENCH_BASE_BIN", "")
BASE_NAME = os.environ.get("VOK_BENCH_BASE_NAME", "base")


def instructions(cmd):
    """Instructions the command executes, counted by callgrind, or None."""
    if not shutil.which("valgrind"):
        return None
    result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    for line in result.stderr.decode(errors="replace").splitlines():
        if "Collected :" in line:
            return int(line.split(":")[-1])
    return None


def in_parallel(jobs):
    """Runs the functions of jobs at once (work whose result is not a time: sizes, instruction
    counts) and returns their results in order."""
    import concurrent.futures
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        return list(pool.map(lambda job: job(), jobs))


def run_quiet(cmd):
    return lambda: subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)


def bench_set(name):
    source = data_set(name)
    in_size = os.path.getsize(source)
    work = os.path.join(CACHE, "out-" + name)
    os.makedirs(work, exist_ok=True)
    q = shlex.quote
    archives, pack_cmds, dec_cmds, mem = {}, [], [], {}
    for t in TOOL_NAMES:
        pack, dec, suffix = TOOLS[t]
        archive = os.path.join(work, t + suffix)
        archives[t] = archive
        cmd, mem[t, "pack"] = with_memory(subst(pack, source, archive), name + "-pack-" + t)
        pack_cmds.append((t, cmd))
        cmd, mem[t, "dec"] = with_memory(subst(dec, source, archive), name + "-dec-" + t)
        dec_cmds.append((t, cmd))
    vok = lambda t: t in TOOL_NAMES and t.startswith("vok-")
    # Packed once, untimed and side by side: the automatic method at -m5 (for its size against
    # -m5 with LZ and with PPM), and the earlier packer at -m3 (for the size it reached).
    side = []
    if vok("vok-m5") and vok("vok-mcppm"):
        archives["auto"] = os.path.join(work, "vok-mcauto.vok")
        side.append(run_quiet("%s a -idp -m5 -mcauto %s %s" % (q(VOKPACK), q(archives["auto"]), q(source))))
    base = []
    if BASE_BIN:
        base_vokx = q(os.path.join(BASE_BIN, "vokx"))
        if vok("vok-m3"):
            archives["base-m3"] = os.path.join(work, "base-m3.vok")
            side.append(run_quiet("%s a -idp -m3 %s %s" % (q(os.path.join(BASE_BIN, "vokpack")),
                                                          q(archives["base-m3"]), q(source))))
            base.append(("base-m3", "base-m3"))
        # The earlier decoder on today's PPM archives: the same input, the same output.
        base += [("base-" + t[4:], t) for t in ("vok-ppm6", "vok-mcppm") if vok(t)]
    log("bench: %s: packing (%d bytes, %d runs)" % (name, in_size, PACK_RUNS))
    pack_time = hyperfine(pack_cmds, PACK_RUNS)
    in_parallel(side)
    counts = {}
    if CALLGRIND:
        log("bench: %s: counting instructions of vokx t" % name)
        counted = [t for t in ("vok-m3", "vok-m5") if vok(t)]
        for t, n in zip(counted, in_parallel([lambda t=t: instructions([VOKX, "t", archives[t]]) for t in counted])):
            counts[t] = n
    for label, archive in base:
        cmd, mem[label, "dec"] = with_memory("%s t %s" % (base_vokx, q(archives[archive])), name + "-dec-" + label)
        dec_cmds.append((label, cmd))
    log("bench: %s: decoding (%d runs)" % (name, RUNS))
    dec_time = hyperfine(dec_cmds, RUNS)
    ref = REFERENCE
    ref_size = os.path.getsize(archives[ref])
    size = lambda t: os.path.getsize(archives[t])
    print("### %s: %.1f MB (%s)\n" % (name, in_size / MB, os.path.basename(source)))
    rows = []
    for t in TOOL_NAMES:
        rows.append([t, "%.2f%%" % (100.0 * size(t) / in_size), ratio(size(t) / ref_size),
                     ratio(pack_time[ref] / pack_time[t]), "%.1f" % (in_size / MB / pack_time[t]),
                     ratio(dec_time[ref] / dec_time[t]), "%.0f" % (in_size / MB / dec_time[t]),
                     "%.1f" % read_memory(mem[t, "pack"]), "%.1f" % read_memory(mem[t, "dec"])])
    for label, archive in base:
        # The earlier decoder: on its own -m3 archive, and on today's PPM archives.
        what = "%s (%s)" % (label, BASE_NAME) if archive == label else "%s (%s, %s archive)" % (label, BASE_NAME,
                                                                                              archive)
        rows.append([what, "%.2f%%" % (100.0 * size(archive) / in_size), ratio(size(archive) / ref_size), "–",
                     "–", ratio(dec_time[ref] / dec_time[label]), "%.0f" % (in_size / MB / dec_time[label]), "–",
                     "%.1f" % read_memory(mem[label, "dec"])])
    if "auto" in archives:
        rows.append(["vok-mcauto (-m5)", "%.2f%%" % (100.0 * size("auto") / in_size), ratio(size("auto") / ref_size),
                     "–", "–", "–", "–", "–", "–"])
    table(["tool", "size", "size vs gzip -9", "pack speed vs gzip -9", "pack MB/s",
           "decode speed vs gzip -dc", "decode MB/s", "pack peak MiB", "decode peak MiB"], rows)
    if counts:
        print("Instructions per output byte of vokx t (callgrind): %s\n" % ", ".join(
            "%s %s" % (t, "n/a" if counts[t] is None else "%.1f" % (counts[t] / float(in_size))) for t in counts))

    items = []
    faster = lambda a, b: dec_time[b] / dec_time[a]  # decode speed of a against b
    for t in ("vok-m3", "vok-m5"):
        if vok(t) and "libdeflate" in TOOL_NAMES:
            x = faster(t, "libdeflate")
            items.append(("vokx t -%s at least as fast as libdeflate-gunzip" % t[4:], x >= 1.0, ratio(x)))
    if name == "comp":
        for t in ("vok-m3", "vok-m5"):
            if vok(t):
                x = faster(t, ref)
                items.append(("vokx t -%s at least 1.5× gzip -dc" % t[4:], x >= 1.5, ratio(x)))
    for t, n in counts.items():
        if n is not None and name in INSTRUCTION_GOALS:
            per = n / float(in_size)
            items.append(("vokx t -%s at most %d instructions per output byte" % (t[4:], INSTRUCTION_GOALS[name]),
                          per <= INSTRUCTION_GOALS[name], "%.1f" % per))
    for t in ("vok-m3", "vok-m5"):
        if vok(t):
            m = read_memory(mem[t, "dec"])
            items.append(("vokx t -%s peak memory where it was (at most %.0f MiB)" % (t[4:], DECODER_MEMORY),
                          m <= DECODER_MEMORY, "%.1f MiB" % m))
    for label, archive in base:
        if archive != label:
            x = faster(archive, label)
            order = {"vok-ppm6": "order 6", "vok-mcppm": "order 16"}[archive]
            items.append(("PPM decoding at %s (%s) at least 1.5× the speed of %s's decoder" % (order, archive, BASE_NAME),
                          x >= 1.5, ratio(x)))
    if vok("vok-m3"):
        x = pack_time[ref] / pack_time["vok-m3"]
        items.append(("vokpack -m3 never slower than gzip -9", x >= 1.0, ratio(x)))
        if "base-m3" in archives:
            x = size("vok-m3") / float(size("base-m3"))
            items.append(("vokpack -m3 size within 1 %% of %s's" % BASE_NAME, x <= 1.01, "%+.2f %%" % (100 * x - 100)))
    if vok("vok-m1") and "gzip-6" in TOOL_NAMES:
        x = pack_time["gzip-6"] / pack_time["vok-m1"]
        items.append(("vokpack -m1 at least as fast as gzip -6", x >= 1.0, ratio(x)))
    peaks = [(read_memory(mem[t, "pack"]), t) for t in TOOL_NAMES if vok(t)]
    if peaks:
        m, t = max(peaks)
        items.append(("vokpack peak memory at most 128 MiB at every level", m <= 128, "%.1f MiB (%s)" % (m, t)))
    if "auto" in archives:
        best = min(size("vok-m5"), size("vok-mcppm"))
        x = size("auto") / float(best)
        items.append(("-m5 -mcauto at most 1 % larger than the better of -m5 -mclz and -m5 -mcppm", x <= 1.01,
                      "%+.2f %%" % (100 * x - 100)))
    goals(name, items)


# Goals met or not, collected over the run and listed again at its end.
GOALS = []


def goals(title, items):
    """Prints the goals a table shows: items of (goal, met, figure); met None: not measured."""
    print("Goals (%s):\n" % title)
    for text, met, figure in items:
        state = "n/a" if met is None else "met" if met else "NOT met"
        print("- %s: **%s** (%s)" % (text, state, figure))
        GOALS.append((title, text, state, figure))
    print(flush=True)


def bench_scale():
    """Time per MB and peak memory of -m3 (and PPM) packing and decoding at four input sizes.
    The figures stand alone rather than as ratios, so they are processor time (user and system),
    which the other work on a shared machine disturbs far less than the wall time."""
    tools = [t for t in ("vok-m3", "vok-mcppm") if t in TOOL_NAMES]
    inputs = scale_inputs()
    work = os.path.join(CACHE, "out-scale")
    os.makedirs(work, exist_ok=True)
    q = shlex.quote
    # The fixed cost of a run (process start, tables, first touches of memory): the same
    # commands on an empty file. Linear cost means the time beyond it grows with the size.
    empty = os.path.join(work, "empty")
    open(empty, "wb").close()
    start = {}
    for t in tools:
        pack, dec, suffix = TOOLS[t]
        archive = os.path.join(work, "empty-%s%s" % (t, suffix))
        for step, cmd in (("pack", pack), ("dec", dec)):
            start[t, step] = hyperfine([(t, subst(cmd, empty, archive))], max(RUNS, 10), shell=False, cpu=True)[t]
    result = {}
    for n, source in inputs:
        in_size = os.path.getsize(source)
        # Short runs are repeated more often; their memory is taken in a run of its own, so
        # that the timed runs do not carry the start of /usr/bin/time.
        short = in_size < 100 * MB
        for t in tools:
            pack, dec, suffix = TOOLS[t]
            archive = os.path.join(work, "%d-%s%s" % (n, t, suffix))
            for step, cmd, runs in (("pack", pack, PACK_RUNS), ("dec", dec, RUNS)):
                cmd = subst(cmd, source, archive)
                if t == "vok-mcppm" and in_size >= 1000 * MB:
                    runs = PACK_RUNS
                if short:
                    runs = max(runs, 2 if SIZE == "tiny" else 5)
                    log("bench: scale: %s %s of %d bytes (%d runs)" % (t, step, in_size, runs))
                    seconds = hyperfine([(t, cmd)], runs, shell=False, cpu=True)[t]
                    tag = "scale-%d-%s-%s" % (n, step, t)
                    wrapped, mem_path = with_memory(cmd, tag)
                    subprocess.run(wrapped, shell=True, check=True, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
                else:
                    log("bench: scale: %s %s of %d bytes (%d runs)" % (t, step, in_size, runs))
                    wrapped, mem_path = with_memory(cmd, "scale-%d-%s-%s" % (n, step, t))
                    seconds = hyperfine([(t, wrapped)], runs, cpu=True)[t]
                result[n, t, step] = (seconds / (in_size / MB) * 1e6, read_memory(mem_path),
                                      max(seconds - start[t, step], 0.0) / (in_size / MB) * 1e6)
            result[n, t, "size"] = os.path.getsize(archive) / float(in_size)
    label = lambda n: "%d KB" % (n // 1000) if n < MB else "%d MB" % (n // MB) if n < 1000 * MB \
        else "%g GB" % (n / 1e9)
    print("### scale: one input at %s, processor time (user and system) per MB\n"
          % ", ".join(label(n) for n, _ in inputs))
    headers = ["input"]
    for t in tools:
        headers += ["%s size" % t, "%s pack µs/MB" % t, "%s decode µs/MB" % t, "%s pack peak MiB" % t,
                    "%s decode peak MiB" % t]
    rows = []
    for n, _ in inputs:
        row = [label(n)]
        for t in tools:
            row += ["%.2f%%" % (100 * result[n, t, "size"]), "%.0f" % result[n, t, "pack"][0],
                    "%.0f" % result[n, t, "dec"][0], "%.1f" % result[n, t, "pack"][1],
                    "%.1f" % result[n, t, "dec"][1]]
        rows.append(row)
    row = ["start (empty file), ms"]
    for t in tools:
        row += ["", "%.1f" % (start[t, "pack"] * 1e3), "%.1f" % (start[t, "dec"] * 1e3), "", ""]
    rows.append(row)
    table(headers, rows)
    items = []
    for t in tools:
        for step, what in (("pack", "packing"), ("dec", "decoding")):
            us = [result[n, t, step][0] for n, _ in inputs]
            beyond = [result[n, t, step][2] for n, _ in inputs]
            # Flat from the second size on: the first may not fill the window or the model, which
            # makes its packing cheaper per MB and its decoding dearer (the first touch of memory).
            spread = max(beyond[1:]) / max(min(beyond[1:]), 1e-9)
            items.append(("%s %s time per MB flat: beyond the start, from %s on at most 1.25× apart"
                          % (t, what, label(inputs[1][0])), spread <= 1.25,
                          "%s µs/MB beyond the start (%s with it), %.2f× apart from %s on"
                          % (", ".join("%.0f" % u for u in beyond), ", ".join("%.0f" % u for u in us), spread,
                             label(inputs[1][0]))))
            # The peak must not grow from the second size on either.
            mem = [result[n, t, step][1] for n, _ in inputs]
            growth = max(mem[1:]) / mem[1]
            items.append(("%s %s memory flat: from %s on no more than 10 %% above its figure"
                          % (t, what, label(inputs[1][0])), growth <= 1.10,
                          ", ".join("%.1f" % m for m in mem) + " MiB"))
            if step == "pack":
                items.append(("%s packing at most 128 MiB at every size" % t, max(mem) <= 128,
                              "%.1f MiB at most" % max(mem)))
    goals("scale", items)


def syscalls(cmd, cwd=None, env=None):
    """System calls made by cmd and its children (strace -f -c), or None without strace."""
    if not shutil.which("strace"):
        return None
    out = os.path.join(CACHE, "strace-%d.txt" % os.getpid())
    subprocess.run(["strace", "-f", "-c", "-o", out] + cmd, cwd=cwd, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    total = 0
    with open(out) as f:
        for line in f:
            parts = line.split()
            if parts and parts[-1] == "total":
                total = int(parts[3] if len(parts) >= 5 else parts[2])
    os.remove(out)
    return total


def per_file_calls(make_cmd, full_archive, one_archive, count):
    """System calls per extracted file: the difference of a full and a one-file run."""
    a = syscalls(make_cmd(full_archive))
    b = syscalls(make_cmd(one_archive))
    if a is None or b is None:
        return "n/a"
    return "%.1f" % ((a - b) / float(count - 1))


def bench_files():
    source = data_set("files")
    count, size = tree_stats(source)
    work = os.path.join(CACHE, "out-files")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    one = os.path.join(work, "one")
    os.makedirs(one)
    first = sorted(glob.glob(os.path.join(source, "d000", "*")))[0]
    shutil.copy(first, one)
    archives = {}
    for label, src in (("all", source), ("one", one)):
        subprocess.run([VOKPACK, "a", "-idp", "-m3", os.path.join(work, label + ".vok"), "."], cwd=src,
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["tar", "czf", os.path.join(work, label + ".tgz"), "."], cwd=src, check=True)
        archives[label] = (os.path.join(work, label + ".vok"), os.path.join(work, label + ".tgz"))
    dest = os.path.join(work, "dest")
    q = shlex.quote
    vok, tgz = archives["all"]
    log("bench: files: %d files, %d runs" % (count, RUNS))
    times = hyperfine([
        ("tar xzf", "tar xzf %s -C %s" % (q(tgz), q(dest))),
        ("vokx x", "%s x -y -o%s %s" % (q(VOKX), q(dest + "/"), q(vok))),
    ], RUNS, prepare="rm -rf %s && mkdir -p %s" % (q(dest), q(dest)))
    times.update(hyperfine([
        ("tar tzf", "tar tzf %s" % q(tgz)),
        ("vokx t", "%s t %s" % (q(VOKX), q(vok))),
    ], RUNS))

    def fresh():
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(dest)

    def tar_x(archive):
        fresh()
        return ["tar", "xzf", archive[1], "-C", dest]

    def vok_x(archive):
        fresh()
        return [VOKX, "x", "-y", "-o" + dest + "/", archive[0]]

    calls_tar = per_file_calls(tar_x, archives["all"], archives["one"], count)
    calls_vok = per_file_calls(vok_x, archives["all"], archives["one"], count)
    print("### files: %d files of 1-4 KB, %.1f MB\n" % (count, size / MB))
    us = lambda t: "%.0f" % (t / count * 1e6)
    table(["command", "µs per file", "speed vs tar", "system calls per extracted file"], [
        ["tar xzf", us(times["tar xzf"]), ratio(1.0), calls_tar],
        ["vokx x -m3", us(times["vokx x"]), ratio(times["tar xzf"] / times["vokx x"]), calls_vok],
        ["tar tzf", us(times["tar tzf"]), ratio(1.0), ""],
        ["vokx t -m3", us(times["vokx t"]), ratio(times["tar tzf"] / times["vokx t"]), ""],
    ])
    x, t = times["tar xzf"] / times["vokx x"], times["tar tzf"] / times["vokx t"]
    goals("files", [("vokx x per file no slower than tar xzf", x >= 1.0, ratio(x)),
                    ("vokx t per file no slower than tar tzf", t >= 1.0, ratio(t))])


# ---------------------------------------------------------------- the module under Wine

class Wine:
    """A Wine prefix of the cache, one wineserver and (without a display) an Xvfb of our own."""

    def __init__(self):
        for tool in ("wine", "wineboot", "wineserver", "makensis"):
            if not shutil.which(tool):
                sys.exit("bench: %s is missing" % tool)
        self.prefix = os.path.join(os.path.dirname(CACHE), "wineprefix")
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree=;mshtml=")
        self.xvfb = None
        if not os.environ.get("DISPLAY"):
            number = 140
            while os.path.exists("/tmp/.X11-unix/X%d" % number) or os.path.exists("/tmp/.X%d-lock" % number):
                number += 1
            self.xvfb = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.env["DISPLAY"] = ":%d" % number
            for _ in range(100):
                if os.path.exists("/tmp/.X11-unix/X%d" % number):
                    break
                time.sleep(0.1)
        if not os.path.isdir(os.path.join(self.prefix, "drive_c")):
            log("bench: making a Wine prefix")
            subprocess.run(["wineboot", "-i"], env=self.env, check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=300)
        self.server = subprocess.Popen(["wineserver", "-p", "-f"], env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        time.sleep(1)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.server.wait()
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()


def winpath(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def nsis_installer(source, out, compressor):
    script = out + ".nsi"
    with open(script, "w") as f:
        f.write('Name "bench"\nOutFile "%s"\nSetCompressor /FINAL %s\nRequestExecutionLevel user\n'
                'SilentInstall silent\nInstallDir "$TEMP\\bench"\nSection\nSetOutPath "$INSTDIR"\n'
                'File /r "%s/*"\nSectionEnd\n' % (out, compressor, source))
    subprocess.run(["makensis", "-V1", script], check=True, stdout=subprocess.DEVNULL)


def bench_wine():
    module = os.path.join(WIN32_BIN, "vok-sfx.exe")
    vokx_exe = os.path.join(WIN32_BIN, "vokx.exe")
    for p in (module, vokx_exe):
        if not os.path.isfile(p):
            sys.exit("bench: missing %s (build the Windows programs first)" % p)
    wine = Wine()
    try:
        rows = []
        q = shlex.quote
        for label in ("wine_small", "wine_tree"):
            source = data_set(label)
            count, size = tree_stats(source)
            work = os.path.join(CACHE, "out-" + label)
            shutil.rmtree(work, ignore_errors=True)
            os.makedirs(work)
            vok = os.path.join(work, "vok-m3.exe")
            subprocess.run([VOKPACK, "a", "-idp", "-m3", "--sfx=" + module, vok, "."], cwd=source, check=True,
                           stdout=subprocess.DEVNULL)
            nsis = os.path.join(work, "nsis-zlib.exe")
            nsis_installer(source, nsis, "zlib")
            dest = os.path.join(work, "dest")
            log("bench: %s: %d files, %d runs" % (label, count, RUNS))
            times = hyperfine([
                # quoted for the shell, which would take the backslashes; NSIS sees no quotes
                ("nsis zlib", "wine %s /S %s" % (q(nsis), q("/D=" + winpath(dest)))),
                ("vok -m3", "wine %s -s -d%s" % (q(vok), q(winpath(dest)))),
            ], RUNS, prepare="rm -rf %s" % q(dest), env=wine.env)
            rows.append(["%s (%d files, %.1f MB)" % (label, count, size / MB), "%.2f s" % times["nsis zlib"],
                         "%.2f s" % times["vok -m3"], ratio(times["nsis zlib"] / times["vok -m3"]),
                         os.path.getsize(nsis), os.path.getsize(vok)])
        # System calls per extracted file of vokx.exe: a stored archive of the small files against
        # one of a single file, both through the whole Wine process tree.
        source = data_set("wine_small")
        count, _ = tree_stats(source)
        work = os.path.join(CACHE, "out-wine_small")
        one = os.path.join(work, "one")
        os.makedirs(one, exist_ok=True)
        shutil.copy(sorted(glob.glob(os.path.join(source, "d000", "*")))[0], one)
        for lbl, src in (("all", source), ("one", one)):
            subprocess.run([VOKPACK, "a", "-idp", "-m0", os.path.join(work, lbl + ".vok"), "."], cwd=src,
                           check=True, stdout=subprocess.DEVNULL)
        dest = os.path.join(work, "dest")

        def vokx_wine(lbl):
            shutil.rmtree(dest, ignore_errors=True)
            os.makedirs(dest)
            return ["wine", vokx_exe, "x", "-y", "-o" + winpath(dest) + "\\", winpath(os.path.join(work, lbl))]

        # Windows system calls are the Nt* entries of ntdll, as the relay trace shows them; the
        # Linux calls of the Wine process tree (strace) are shown beside them.
        def nt_calls(lbl):
            trace = os.path.join(CACHE, "relay-%d.txt" % os.getpid())
            with open(trace, "wb") as f:
                subprocess.run(vokx_wine(lbl), env=dict(wine.env, WINEDEBUG="+relay"), stdout=subprocess.DEVNULL,
                               stderr=f)
            count = 0
            with open(trace, "rb") as f:
                for line in f:
                    if b"Call ntdll.Nt" in line or b"Call ntdll.Zw" in line:
                        count += 1
            os.remove(trace)
            return count

        per_file = lambda a, b: "n/a" if a is None or b is None else "%.1f" % ((a - b) / float(count - 1))
        nt = per_file(nt_calls("all.vok"), nt_calls("one.vok"))
        linux = per_file(syscalls(vokx_wine("all.vok"), env=wine.env), syscalls(vokx_wine("one.vok"), env=wine.env))
    finally:
        wine.close()
    print("### the module under Wine: silent install against an NSIS zlib installer\n")
    table(["files", "NSIS zlib", "vok-sfx -m3", "speed vs NSIS", "NSIS bytes", "vok bytes"], rows)
    print("vokx.exe under Wine, stored archive of the small files, per extracted file: %s Windows system "
          "calls (ntdll Nt*, WINEDEBUG=+relay), %s Linux system calls of the Wine processes (strace -f)\n"
          % (nt, linux))
    print("module: %d bytes (%.1f KiB)\n" % (os.path.getsize(module), os.path.getsize(module) / 1024.0))
    items = [("silent install of %s no slower than the NSIS zlib installer" % r[0].split()[0],
              float(r[3][:-1]) >= 1.0, r[3]) for r in rows]
    items.append(("vokx.exe at most 12 Windows system calls per extracted file", None if nt == "n/a" else
                  float(nt) <= 12, nt))
    items.append(("the module at most 200 KiB", os.path.getsize(module) <= 200 * 1024,
                  "%.1f KiB" % (os.path.getsize(module) / 1024.0)))
    goals("wine", items)


def bench_auto():
    """-m5 with the automatic method against -m5 with LZ and with PPM on a program folder,
    solid and not: sizes only, the packs run side by side."""
    source = data_set("wine_tree")
    count, in_size = tree_stats(source)
    work = os.path.join(CACHE, "out-auto")
    os.makedirs(work, exist_ok=True)
    q = shlex.quote
    modes = [("-s", "solid"), ("", "one stream per file")]
    methods = ["lz", "ppm", "auto"]
    jobs, paths = [], {}
    for switch, _ in modes:
        for m in methods:
            paths[switch, m] = os.path.join(work, "m5%s-%s.vok" % (switch, m))
            jobs.append(run_quiet("cd %s && %s a -idp -m5 %s -mc%s %s ." % (q(source), q(VOKPACK), switch, m,
                                                                          q(paths[switch, m]))))
    log("bench: auto: %d files, %d packs side by side" % (count, len(jobs)))
    in_parallel(jobs)
    print("### auto: -m5 -mcauto on a program folder (wine_tree: %d files, %.1f MB)\n" % (count, in_size / MB))
    rows, items = [], []
    for switch, what in modes:
        size = {m: os.path.getsize(paths[switch, m]) for m in methods}
        x = size["auto"] / float(min(size["lz"], size["ppm"]))
        rows.append([what] + ["%d" % size[m] for m in methods] + ["%+.2f %%" % (100 * x - 100)])
        items.append(("-m5 %s-mcauto at most 1 %% larger than the better of -mclz and -mcppm (%s)"
                      % (switch + " " if switch else "", what), x <= 1.01, "%+.2f %%" % (100 * x - 100)))
    table(["archive", "-m5 -mclz bytes", "-m5 -mcppm bytes", "-m5 -mcauto bytes", "auto vs the better"], rows)
    goals("auto", items)


def main():
    need(VOKPACK)
    need(VOKX)
    os.makedirs(CACHE, exist_ok=True)
    print("## vok bench, %s size, %s\n" % (SIZE, time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime())))
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            cpu = next(l.split(":", 1)[1].strip() for l in f if l.startswith("model name"))
    except (OSError, StopIteration):
        pass
    print("machine: %s, %d cores; speeds are ratios to the reference in the same hyperfine run "
          "(above 1× is faster); median of %d runs (packing %d)\n" % (cpu, os.cpu_count(), RUNS, PACK_RUNS))
    for s in SETS:
        if s in ("inc", "bin", "text", "comp"):
            bench_set(s)
        elif s == "files":
            bench_files()
        elif s == "wine":
            bench_wine()
        elif s == "scale":
            bench_scale()
        elif s == "auto":
            bench_auto()
        else:
            sys.exit("bench: unknown data set %r" % s)
    if GOALS:
        print("### goals\n")
        table(["set", "goal", "state", "figure"], [list(g) for g in GOALS])


if __name__ == "__main__":
    main()
