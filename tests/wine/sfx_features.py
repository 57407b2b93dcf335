"""Every archive feature through the module and through vokx.exe under Wine: LZ with filters,
PPM, solid, AES with the password on the module's command line, encrypted headers, Unicode
names beyond the ANSI code page, and volume sets lying next to the module."""
import os
import random
import shutil
import subprocess
import sys

import winelib as w

VOKX_EXE = os.path.join(w.WIN32_BIN, "vokx.exe")

# (label, vokpack switches, password given to the module or vokx.exe)
PACKAGES = [
    ("lz-filters", ["-m3"], None),
    ("lz-delta", ["-m4", "-mfdelta:4"], None),
    ("ppm-solid", ["-m5", "-s", "-mcppm", "-mco8"], None),
    ("auto-solid", ["-m3", "-s", "-mcauto"], None),
    ("aes", ["-m3", "-pGeheim 秘密"], "Geheim 秘密"),
    ("aes-headers", ["-m3", "-s", "-hpkey-ü"], "key-ü"),
    ("volumes", ["-m3", "-s", "-v250k", "-pvol"], "vol"),
]


def payload():
    rng = random.Random(36)
    text = "".join("Zeile %d eines Textes, line %d of a text\r\n" % (i, i * 7) for i in range(4000))
    return {
        "readme.txt": text,
        # A Windows program: the x86 filter's input in the automatic choice.
        "bin/vokx.exe": open(VOKX_EXE, "rb").read(),
        "bin/noise.dat": rng.randbytes(400000),
        "bin/wave.raw": bytes((i * 5 + (i >> 7)) & 0xFF for i in range(80000)),
        "bin/empty.bin": b"",
        "one.byte": b"!",
        "deep/a/b/c/d/e/f/leaf.txt": "leaf\r\n",
        # Names beyond the ANSI code page of the prefix (GBK): only the Unicode name holds them.
        "Ünïcødé ñame/Ærø ŝŭƀ.txt": "Unicode\r\n",
        "中文名.txt": "名字\r\n",
    }


def packages(work):
    files = payload()
    made = []
    for label, switches, password in PACKAGES:
        case = os.path.join(work, label)
        os.makedirs(case)
        package = w.build_package(case, files, switches=switches)
        if any(s.startswith("-v") for s in switches):
            w.check(os.path.isfile(os.path.join(case, "setup.v01")), "%s: fewer than three volumes" % label)
        made.append((label, package, password))
    return files, made


def case_module():
    work = w.case_dir("features-module")
    files, made = packages(work)
    for label, package, password in made:
        dest = os.path.join(work, label, "out")
        args = ["-s", "-d" + w.windows_path(dest)]
        if password:
            args.append("-p" + password)
        code = w.run(package, args, what=label)
        w.check(code == 0, "%s: exit code %d, 0 expected" % (label, code))
        w.expect_files(dest, files, label)


def case_vokx_exe():
    w.check(os.path.isfile(VOKX_EXE), "vokx.exe is missing: %s" % VOKX_EXE)
    work = w.case_dir("features-vokx")
    files, made = packages(work)
    for label, package, password in made:
        dest = os.path.join(work, label, "out")
        args = ["wine", VOKX_EXE, "x", "-y"] + (["-p" + password] if password else [])
        args += ["-o" + w.windows_path(dest), w.windows_path(package)]
        result = subprocess.run(args, env=w.base_env(), cwd=os.path.dirname(package), stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=w.RUN_TIMEOUT)
        w.check(result.returncode == 0, "%s: vokx.exe exit code %d: %s" % (
            label, result.returncode, result.stdout.decode(errors="replace")[-500:]))
        w.expect_files(dest, files, label)


def case_no_display():
    # Without a display the start dialog, inside which the whole run happens, cannot be made:
    # nothing is extracted, so the run must not report success.
    work = w.case_dir("no-display")
    package = w.build_package(work, {"f.txt": "f"})
    dest = os.path.join(work, "out")
    # A prefix of its own: a session started without a display keeps its desktop without one,
    # and the shared prefix's later runs would lose their windows too.
    env = w.base_env()
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    env["WINEPREFIX"] = os.path.join(work, "prefix")
    try:
        process = subprocess.Popen(["wine", package, "-s", "-d" + w.windows_path(dest)], cwd=work, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        code = w.finish(process, "no display", timeout=240)
    finally:
        subprocess.run(["wineserver", "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        subprocess.run(["wineserver", "-w"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        shutil.rmtree(env["WINEPREFIX"], ignore_errors=True)
    w.check(not os.path.exists(os.path.join(dest, "f.txt")), "extracted without a dialog: the test proves nothing")
    w.check(code == 2, "exit code %d without a dialog, 2 expected" % code)


CASES = {
    "module": case_module,
    "no_display": case_no_display,
    "vokx_exe": case_vokx_exe,
}

if __name__ == "__main__":
    sys.exit(w.main(CASES))
