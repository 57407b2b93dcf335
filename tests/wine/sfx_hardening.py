"""Hostile destinations and damaged packages through vokx.exe and the module under Wine.

Links: Wine shows a unix symbolic link to a folder as a reparse point, and one to a file as a
plain file that resolves elsewhere (and deletes or moves the target when asked to delete or
move the link). Neither may be followed: such entries are refused, and nothing outside the
destination changes. A file with a second name (a hard link) is replaced, not written in place.

Damage: a package cut at an entry boundary or inside a header, a file header whose type byte
changed, and a volume set with a volume missing all end with a failure code, never 0. vokx.exe
extracts what is intact; the module installs nothing from a package whose headers are damaged
(its header walk refuses it before the start), and what it cannot complete is removed."""
import os
import shutil
import struct
import subprocess
import time

import winelib as w

VOKX_EXE = os.path.join(w.WIN32_BIN, "vokx.exe")
ERROR_CAPTION = "错误"
MODULE_TITLE = "Korvex 自解压文件"


def run_vokx_exe(package, dest, extra=()):
    w.check(os.path.isfile(VOKX_EXE), "vokx.exe is missing: %s" % VOKX_EXE)
    args = ["wine", VOKX_EXE, "x", "-y"] + list(extra) + ["-o" + w.windows_path(dest), w.windows_path(package)]
    result = subprocess.run(args, env=w.base_env(), cwd=os.path.dirname(package), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=w.RUN_TIMEOUT)
    return result.returncode, result.stdout.decode("utf-8", errors="replace")


def run_module(package, dest, extra=()):
    """Runs the package silently and answers what it shows: the next-volume prompt is cancelled,
    the error summary and a dialog kept open after errors are closed. The exit code, and "" for
    the log (it is in the dialog)."""
    process = w.start(package, ["-s", "-d" + w.windows_path(dest)] + list(extra))
    answers = [("需要下一压缩卷", "Escape"), (ERROR_CAPTION, "Return"), (MODULE_TITLE, "Return")]
    deadline = time.time() + w.RUN_TIMEOUT
    while time.time() < deadline:
        if process.poll() is not None:
            return process.returncode, ""
        for title, key in answers:
            ids = w.xdotool("search", "--onlyvisible", "--name", "^%s$" % title).stdout.split()
            if ids:
                w.press(ids[-1].decode(), key)
                break
        time.sleep(0.3)
    shot = w.screenshot("hardening-no-end")
    process.kill()
    w.fail("the module did not end (screen: %s)" % shot)


def snapshot(folder):
    """Every entry below folder (links not followed) with its content, mode and time."""
    state = {}
    for root, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            content = open(path, "rb").read() if os.path.isfile(path) and not os.path.islink(path) else None
            state[os.path.relpath(path, folder)] = (st.st_mode, st.st_mtime_ns, content)
    st = os.lstat(folder)
    state["."] = (st.st_mode, st.st_mtime_ns, None)
    return state


# (label, payload, prepare(dest, outside), refused, the file then written with "new")
LINK_CASES = [
    ("folder link", {"link/f.txt": "new"},
     lambda d, o: os.symlink(o, os.path.join(d, "link")), True, None),
    ("file link", {"f.txt": "new"},
     lambda d, o: os.symlink(os.path.join(o, "keep.txt"), os.path.join(d, "f.txt")), True, None),
    ("dangling link", {"d.txt": "new"},
     lambda d, o: os.symlink(os.path.join(o, "made.txt"), os.path.join(d, "d.txt")), True, None),
    ("hard link", {"h.txt": "new"},
     lambda d, o: os.link(os.path.join(o, "keep.txt"), os.path.join(d, "h.txt")), False, "h.txt"),
    ("link in a middle folder", {"a/b/c/f.txt": "new"},
     lambda d, o: (os.makedirs(os.path.join(d, "a")), os.symlink(o, os.path.join(d, "a", "b"))), True, None),
    ("folder entry over a link", {"dir/": None, "dir/f.txt": "new"},
     lambda d, o: os.symlink(o, os.path.join(d, "dir")), True, None),
]


def links(runner, tag):
    work = w.case_dir("links-" + tag)
    for i, (label, files, prepare, refused, written) in enumerate(LINK_CASES):
        case = os.path.join(work, "case%d" % i)
        os.makedirs(case)
        package = w.build_package(case, files, script="Overwrite=1\r\n")
        dest = os.path.join(case, "dest")
        outside = os.path.join(case, "outside")
        os.makedirs(dest)
        os.makedirs(outside)
        with open(os.path.join(outside, "keep.txt"), "w") as f:
            f.write("keep")
        prepare(dest, outside)
        before = snapshot(outside)
        code, log = runner(package, dest)
        print("%s: exit code %d" % (label, code))
        if refused:
            w.check(code == 9, "%s: exit code %d, 9 expected: %s" % (label, code, log[-400:]))
        else:
            w.check(code == 0, "%s: exit code %d, 0 expected: %s" % (label, code, log[-400:]))
        if written:
            path = os.path.join(dest, written)
            w.check(os.path.isfile(path) and not os.path.islink(path) and os.stat(path).st_nlink == 1,
                    "%s: %s is not a file of its own" % (label, written))
            w.check(open(path).read() == "new", "%s: %s has the wrong content" % (label, written))
        w.check(snapshot(outside) == before, "%s: the folder outside the destination changed" % label)


def blocks(data):
    """(offset, type, name) of every block of the archive in data, from the marker on."""
    at = data.find(b"\x56\x00\x6b\x21\x1a\x07\x00")
    w.check(at >= 0, "no archive marker in the package")
    at += 7
    found = []
    while at + 7 <= len(data):
        _, kind, flags, size = struct.unpack_from("<HBHH", data, at)
        name = None
        if kind == 0x74:
            length = struct.unpack_from("<H", data, at + 26)[0]
            start = at + 32 + (8 if flags & 0x0100 else 0)
            name = data[start:start + length].decode("latin-1")
        found.append((at, kind, name))
        step = size + (struct.unpack_from("<I", data, at + 7)[0] if flags & 0x8000 else 0)
        if kind == 0x7B or step < 7:
            break
        at += step
    return found


def damaged_packages(work):
    """(label, package, exit code expected, files that must come out whole)."""
    files = {"one.txt": "first file\r\n", "two.txt": "second file\r\n", "three.txt": "third\r\n"}
    base = os.path.join(work, "base")
    os.makedirs(base)
    package = w.build_package(base, files, switches=["-m0"])
    data = open(package, "rb").read()
    found = blocks(data)
    file_blocks = [at for at, kind, _ in found if kind == 0x74]
    order = [name for _, kind, name in found if kind == 0x74]
    end_block = [at for at, kind, _ in found if kind == 0x7B]
    w.check(len(file_blocks) == 3 and end_block, "unexpected block layout: %r" % found)
    made = []

    def variant(label, content, code, whole):
        path = os.path.join(work, label.replace(" ", "-") + ".exe")
        with open(path, "wb") as f:
            f.write(content)
        made.append((label, path, code, whole))

    variant("no end block", data[:end_block[0]], 1, order)
    variant("header cut", data[:file_blocks[2] + 20], 1, order[:2])
    changed = bytearray(data)
    changed[file_blocks[1] + 2] = 0x80  # the type byte: an unknown block with a wrong CRC
    variant("unknown block", bytes(changed), 1, [order[0], order[2]])

    volumes = os.path.join(work, "volumes")
    os.makedirs(volumes)
    big = {"big.bin": os.urandom(1500000)}
    set_package = w.build_package(volumes, big, switches=["-m0", "-v600k"])
    w.check(os.path.isfile(os.path.join(volumes, "setup.v01")), "the volume set has no third volume")
    # setup.exe, setup.v00, setup.v01, ...: the second volume goes
    os.remove(os.path.join(volumes, "setup.v00"))
    made.append(("missing volume", set_package, 3, []))
    return made


def damage(runner, tag, partial_installs=True):
    """partial_installs: whether the runner extracts what is intact of a package whose headers
    are damaged (vokx.exe does; the module refuses such a package before it starts)."""
    work = w.case_dir("damage-" + tag)
    for label, package, code_expected, whole in damaged_packages(work):
        if not partial_installs and label != "missing volume":
            whole = []
        dest = os.path.join(os.path.dirname(package), "out-" + label.replace(" ", "-"))
        code, log = runner(package, dest)
        print("%s: exit code %d" % (label, code))
        w.check(code == code_expected, "%s: exit code %d, %d expected: %s" % (label, code, code_expected, log[-500:]))
        if log:
            w.check("无法创建" not in log, "%s: the destination itself was to be created: %s" % (label, log[-500:]))
        for name in whole:
            w.check(os.path.isfile(os.path.join(dest, name)), "%s: %s was not extracted" % (label, name))
        if not whole:
            left = [f for _, _, files in os.walk(dest) for f in files]
            w.check(not left, "%s: files were left: %s" % (label, left))
        if label == "missing volume":
            w.check(not os.path.exists(os.path.join(dest, "big.bin")), "missing volume: a partial file was left")
            if log:
                w.check(log.find("必需的压缩卷不存在") < log.find("CRC"), "missing volume: messages: %s" % log[-500:])


CASES = {
    "links_vokx_exe": lambda: links(run_vokx_exe, "vokx"),
    "links_module": lambda: links(run_module, "module"),
    "damage_vokx_exe": lambda: damage(run_vokx_exe, "vokx"),
    "damage_module": lambda: damage(run_module, "module", partial_installs=False),
}

if __name__ == "__main__":
    raise SystemExit(w.main(CASES))
