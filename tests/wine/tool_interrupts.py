#!/usr/bin/env python3
"""Ctrl+C for vokpack.exe and vokx.exe under Wine: Wine turns SIGINT sent to a console program
into a Ctrl+C event for it. vokpack.exe stopped while compressing ends with exit code 255,
leaves no temporary archive and keeps an existing archive of the same name as it was; vokx.exe
stopped while extracting ends with exit code 255 and removes the file it was writing. Not
stopped, vokpack.exe replaces the existing archive.

Usage: tool_interrupts.py <pack|extract>"""
import base64
import os
import random
import signal
import subprocess
import time

import winelib as w

VOKPACK_EXE = os.path.join(w.WIN32_BIN, "vokpack.exe")
VOKX_EXE = os.path.join(w.WIN32_BIN, "vokx.exe")
OLD_ARCHIVE = b"the archive from before"


def text_file(path, mib):
    # Printable and compressible, yet slow enough to compress and decode that a run lasts.
    data = base64.encodebytes(random.Random(15).randbytes(mib * 3 << 18))
    with open(path, "wb") as f:
        f.write(data)


def interrupt(args, cwd, started, what):
    """Runs a tool under Wine, sends SIGINT once started() holds; (exit code, stopped in time)."""
    w.need_tool("wine")
    w.check(os.path.isfile(args[0]), "%s is missing (build the Windows configuration first)" % args[0])
    # Output to files: a pipe is held open by Wine's helpers for a while after the exit.
    with open(os.path.join(cwd, what + ".log"), "wb") as log:
        p = subprocess.Popen(["wine"] + args, cwd=cwd, env=w.base_env(), stdin=subprocess.DEVNULL,
                             stdout=log, stderr=log)
        end = time.monotonic() + w.RUN_TIMEOUT
        while not started() and p.poll() is None and time.monotonic() < end:
            time.sleep(0.01)
        with w.held(p):
            w.check(p.poll() is None, "%s: ended (exit code %s) before it could be stopped" % (what, p.returncode))
            p.send_signal(signal.SIGINT)
        return w.finish(p, what)


def pack():
    work = w.case_dir("interrupt_pack")
    text_file(os.path.join(work, "text.txt"), 40)
    cases = [["-m3"], ["-m3", "-mcppm"]]
    for switches in cases:
        label = "vokpack.exe " + " ".join(switches)
        archive = os.path.join(work, "out.vok")
        with open(archive, "wb") as f:
            f.write(OLD_ARCHIVE)
        temp = archive + ".tmp~"
        code = interrupt([VOKPACK_EXE, "a", "-idp"] + switches + ["out.vok", "text.txt"], work,
                         lambda: os.path.exists(temp), label)
        w.check(code == 255, "%s: exit code %d, not 255" % (label, code))
        w.check(not os.path.exists(temp), "%s: the temporary archive was left behind" % label)
        with open(archive, "rb") as f:
            w.check(f.read() == OLD_ARCHIVE, "%s: the existing archive was changed" % label)
    # Not stopped, the new archive takes the place of the old one.
    with open(os.path.join(work, "small.txt"), "wb") as f:
        f.write(b"small\n")
    done = subprocess.run(["wine", VOKPACK_EXE, "a", "-idp", "out.vok", "small.txt"], cwd=work, env=w.base_env(),
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=w.RUN_TIMEOUT)
    w.check(done.returncode == 0, "vokpack.exe over an existing archive: exit code %d" % done.returncode)
    listed = subprocess.run([w.VOKX, "l", os.path.join(work, "out.vok")], capture_output=True)
    w.check(listed.returncode == 0 and b"small.txt" in listed.stdout,
            "vokpack.exe over an existing archive: the old archive was not replaced")
    w.check(not os.path.exists(os.path.join(work, "out.vok.tmp~")), "vokpack.exe: the temporary archive was left")


def extract():
    work = w.case_dir("interrupt_extract")
    text_file(os.path.join(work, "text.txt"), 8)
    # PPM decodes slowly enough for the stop to come in the middle of the file.
    packed = subprocess.run([w.VOKPACK, "a", "-idp", "-m3", "-mcppm", "-ep1", "big.vok", "text.txt"], cwd=work,
                            stdin=subprocess.DEVNULL, capture_output=True)
    w.check(packed.returncode == 0, "packing: exit code %d" % packed.returncode)
    out = os.path.join(work, "out")
    code = interrupt([VOKX_EXE, "x", "-oout", "big.vok"], work,
                     lambda: os.path.exists(os.path.join(out, "text.txt")), "vokx.exe")
    w.check(code == 255, "vokx.exe: exit code %d, not 255" % code)
    w.check(os.listdir(out) == [], "vokx.exe: left %s" % os.listdir(out))


CASES = {"pack": pack, "extract": extract}

if __name__ == "__main__":
    raise SystemExit(w.main(CASES))
