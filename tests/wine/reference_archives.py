"""Archives written by an independent implementation of the format, extracted by our three
readers: the native vokx, vokx.exe under Wine, and the module (glued in front of the archive,
silent, -d). Each must give exactly the files its manifest lists (size and SHA-256) with the
exit code the manifest names. A missing folder, manifest or archive is a failure.

The folder lies outside the project (its root's parent holds shared/, or that of the checkout a
clone was made from); VOK_REFERENCE_DIR names it.
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys

import winelib as w

REFERENCE_DIR = os.environ.get("VOK_REFERENCE_DIR", "")
VOKX = os.path.join(w.BINARY_DIR, "bin", "vokx")
VOKX_EXE = os.path.join(w.WIN32_BIN, "vokx.exe")


def manifest():
    w.check(REFERENCE_DIR != "", "VOK_REFERENCE_DIR is not set")
    w.check(os.path.isdir(REFERENCE_DIR), "the reference folder is missing: %s" % REFERENCE_DIR)
    path = os.path.join(REFERENCE_DIR, "manifest.json")
    w.check(os.path.isfile(path), "the reference manifest is missing: %s" % path)
    with open(path, "rb") as f:
        entries = json.load(f).get("archives", [])
    w.check(len(entries) > 0, "the manifest lists no archives")
    for entry in entries:
        archive = os.path.join(REFERENCE_DIR, entry["archive"])
        w.check(os.path.isfile(archive), "a listed reference archive is missing: %s" % archive)
    return entries


def compare(dest, entry, label):
    """The extracted tree holds exactly the listed files, each of its size and digest."""
    problems = []
    got = set()
    for root, _, names in os.walk(dest):
        for name in names:
            got.add(os.path.relpath(os.path.join(root, name), dest).replace(os.sep, "/"))
    for name, want in sorted(entry["files"].items()):
        path = os.path.join(dest, name)
        if name not in got:
            problems.append("%s missing" % name)
            continue
        with open(path, "rb") as f:
            data = f.read()
        digest = hashlib.sha256(data).hexdigest()
        if len(data) != want["size"] or digest != want["sha256"]:
            problems.append("%s: %d bytes, sha256 %s (%d bytes, %s expected)" % (
                name, len(data), digest, want["size"], want["sha256"]))
    extra = sorted(got - set(entry["files"]))
    if extra:
        problems.append("unexpected files: %s" % ", ".join(extra))
    return ["%s [%s]: %s" % (entry["archive"], label, p) for p in problems]


def run_all(label, extract, work=None):
    """extract(entry, archive, dest) -> (exit code, output); every archive is tried before the
    failures are reported together. The Wine cases work in the Wine run's folder; the native one
    works beside it, since the Wine run's setup, which may start at the same time, clears that."""
    entries = manifest()
    if work is None:
        work = w.case_dir("reference-" + label)
    else:
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
    problems = []
    for entry in entries:
        archive = os.path.join(REFERENCE_DIR, entry["archive"])
        dest = os.path.join(work, os.path.splitext(entry["archive"])[0])
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(dest)
        code, output = extract(entry, archive, dest, work)
        if code != entry.get("exit_code", 0):
            problems.append("%s [%s]: exit code %d, %d expected: %s" % (
                entry["archive"], label, code, entry.get("exit_code", 0), output[-400:]))
        problems += compare(dest, entry, label)
    w.check(not problems, "\n  ".join([""] + problems))


def case_native():
    w.check(os.path.isfile(VOKX), "vokx is missing: %s" % VOKX)

    def extract(entry, archive, dest, work):
        result = subprocess.run([VOKX, "x", "-y", "-o" + dest, archive], stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=w.RUN_TIMEOUT)
        return result.returncode, result.stdout.decode(errors="replace")

    run_all("vokx", extract, os.path.join(w.BINARY_DIR, "reference-run"))


def case_vokx_exe():
    w.check(os.path.isfile(VOKX_EXE), "vokx.exe is missing: %s" % VOKX_EXE)

    def extract(entry, archive, dest, work):
        args = ["wine", VOKX_EXE, "x", "-y", "-o" + w.windows_path(dest), w.windows_path(archive)]
        result = subprocess.run(args, env=w.base_env(), cwd=work, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=w.RUN_TIMEOUT)
        return result.returncode, result.stdout.decode(errors="replace")

    run_all("vokx.exe", extract)


def case_module():
    w.check(os.path.isfile(w.MODULE), "the module is missing: %s" % w.MODULE)
    with open(w.MODULE, "rb") as f:
        module = f.read()

    def extract(entry, archive, dest, work):
        # A setup package is the module followed by the archive, as vokpack --sfx writes it.
        package = os.path.join(work, os.path.splitext(entry["archive"])[0] + ".exe")
        with open(archive, "rb") as f, open(package, "wb") as out:
            out.write(module)
            out.write(f.read())
        process = w.start(package, ["-s", "-d" + w.windows_path(dest)], cwd=work)
        code = w.finish(process, "reference-" + entry["archive"])
        return code, process.stdout.read().decode(errors="replace")

    run_all("module", extract)


CASES = {
    "native": case_native,
    "vokx_exe": case_vokx_exe,
    "module": case_module,
}

if __name__ == "__main__":
    sys.exit(w.main(CASES))
