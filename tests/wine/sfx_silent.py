"""Silent runs of packages made with vokpack: files, times and exit codes, the SFX script's
commands, bad input, and library loading with planted DLLs."""
import os
import random
import shutil
import subprocess
import sys

import winelib as w

OLD_TIME = 981173106  # 2001-02-03 04:05:06 UTC, on the even second DOS times can hold


def payload():
    rng = random.Random(29)
    text = "".join("line %d of a setup text\r\n" % i for i in range(2000))
    return {
        "readme.txt": text,
        "bin/tool.dat": bytes(rng.getrandbits(8) for _ in range(70000)),
        "bin/empty.bin": b"",
        "docs/nested/deep.txt": "deep\r\n" * 50,
        "docs/空文件夹/": None,
        "中文名.txt": "名字\r\n".encode("gbk"),
    }


def expected(files):
    return {k: v for k, v in files.items() if v is not None}


def with_folders(files):
    return {k: (b"" if v is None else v) for k, v in files.items()}


def set_old_times(root, files):
    for name in files:
        if not name.endswith("/"):
            os.utime(os.path.join(root, "payload", name), (OLD_TIME, OLD_TIME))


def extract_and_check(work, switches, label, password=None):
    files = payload()
    w.write_tree(os.path.join(work, "payload"), {k: v for k, v in files.items() if v is None})
    package = w.build_package(work, expected(files), switches=switches)
    dest = os.path.join(work, "out")
    args = ["-s", "-d" + w.windows_path(dest)]
    if password:
        args.append("-p" + password)
    code = w.run(package, args, what=label)
    w.check(code == 0, "%s: exit code %d, 0 expected" % (label, code))
    w.expect_files(dest, expected(files), label)
    w.check(os.path.isdir(os.path.join(dest, "docs", "空文件夹")), "%s: empty folder missing" % label)


def case_stored():
    work = w.case_dir("stored")
    files = expected(payload())
    w.write_tree(os.path.join(work, "payload"), files)
    set_old_times(work, files)
    package = w.build_package(work, None, switches=["-m0"])
    dest = os.path.join(work, "out")
    code = w.run(package, ["-s", "-d" + w.windows_path(dest)], what="stored")
    w.check(code == 0, "exit code %d, 0 expected" % code)
    w.expect_files(dest, files, "stored")
    for name in files:
        mtime = os.stat(os.path.join(dest, name)).st_mtime
        w.check(abs(mtime - OLD_TIME) <= 2, "%s: time %d, %d expected" % (name, mtime, OLD_TIME))


def case_compressed():
    for label, switches in (("lz", ["-m3"]), ("solid", ["-m5", "-s"]), ("ppm", ["-mcppm"])):
        extract_and_check(w.case_dir("compressed-" + label), switches, label)


def case_encrypted():
    extract_and_check(w.case_dir("encrypted-data"), ["-m3", "-psecret word"], "data", "secret word")


def case_path_forms():
    work = w.case_dir("path-forms")
    files = {"a.txt": "a"}
    start_dir = os.path.join(work, "start")
    os.makedirs(start_dir)
    abs_dest = os.path.join(work, "absolute dest")
    program_files = os.path.join(w.PREFIX, "drive_c", "Program Files", "VokPathTest")
    shutil.rmtree(program_files, ignore_errors=True)
    cases = [
        ("Path=.\\relative\r\n", [], os.path.join(start_dir, "relative")),
        ("Path=\"%s\"\r\n" % w.windows_path(abs_dest), [], abs_dest),
        ("Path=VokPathTest\r\n", [], program_files),
        ("Path=.\\ignored\r\n", ["-d" + w.windows_path(os.path.join(work, "switch"))],
         os.path.join(work, "switch")),
    ]
    for number, (script, extra, dest) in enumerate(cases):
        package = w.build_package(work, files, script=script, name="p%d.exe" % number)
        code = w.run(package, ["-s"] + extra, cwd=start_dir, what=script.strip())
        w.check(code == 0, "%s: exit code %d" % (script.strip(), code))
        w.expect_files(dest, files, script.strip())
    w.check(not os.path.exists(os.path.join(start_dir, "ignored")), "Path acted despite -d")


def case_silent_from_script():
    # No -s: the script makes the run silent, so it ends without anyone pressing a button.
    work = w.case_dir("silent-script")
    files = {"f.txt": "f"}
    cases = [
        ("Text\r\n{\r\n<b>Welcome</b>\r\nSilent=1\r\n}\r\nPath=.\\block\r\n", "block"),
        ("silent=1\r\nPath=.\\digit\r\n", "digit"),
        ("Silent\r\nPath=.\\progress\r\n", "progress"),  # mode 2: shown, ends by itself
        ("Silent=2\r\nPath=.\\two\r\n", "two"),
    ]
    for number, (script, folder) in enumerate(cases):
        package = w.build_package(work, files, script=script, name="s%d.exe" % number)
        code = w.run(package, [], cwd=work, what=folder)
        w.check(code == 0, "%s: exit code %d" % (folder, code))
        w.expect_files(os.path.join(work, folder), files, folder)


def case_overwrite_update():
    work = w.case_dir("overwrite-update")
    new = {"same.txt": "new content", "only-in-archive.txt": "fresh"}
    cases = [
        # script, the existing files, what is there afterwards
        ("Overwrite\r\n", {"same.txt": "old"}, {"same.txt": "new content", "only-in-archive.txt": "fresh"}),
        ("Overwrite=1\r\n", {"same.txt": "old"}, {"same.txt": "new content"}),
        ("Overwrite=2\r\n", {"same.txt": "old"}, {"same.txt": "old", "only-in-archive.txt": "fresh"}),
        ("Overwrite=1\r\nUpdate=F\r\n", {"same.txt": "old"}, {"same.txt": "new content"}),
        ("Overwrite=1\r\nUpdate=U\r\n", {"same.txt": "old"}, {"same.txt": "new content", "only-in-archive.txt": "fresh"}),
    ]
    for number, (script, existing, after) in enumerate(cases):
        dest = os.path.join(work, "d%d" % number)
        w.write_tree(dest, existing)
        for name in existing:
            os.utime(os.path.join(dest, name), (OLD_TIME, OLD_TIME))
        if number == 0:
            os.chmod(os.path.join(dest, "same.txt"), 0o444)  # read-only: replaced all the same
        package = w.build_package(work, new, script=script, name="o%d.exe" % number)
        code = w.run(package, ["-s", "-d" + w.windows_path(dest)], what=script.strip())
        w.check(code == 0, "%s: exit code %d" % (script.strip(), code))
        w.expect_files(dest, after, script.strip())
        if script.startswith("Overwrite=1\r\nUpdate=F"):
            w.check(not os.path.exists(os.path.join(dest, "only-in-archive.txt")),
                    "Update=F created a missing file")
    # an existing file newer than the archive's is kept by Update=U
    dest = os.path.join(work, "newer")
    w.write_tree(dest, {"same.txt": "newer here"})
    for name in new:
        os.utime(os.path.join(work, "payload", name), (OLD_TIME, OLD_TIME))
    package = w.build_package(work, None, script="Overwrite=1\r\nUpdate=U\r\n", name="u.exe")
    code = w.run(package, ["-s", "-d" + w.windows_path(dest)], what="update newer")
    w.check(code == 0, "update newer: exit code %d" % code)
    w.expect_files(dest, {"same.txt": "newer here", "only-in-archive.txt": "fresh"}, "update newer")


def case_tempmode():
    work = w.case_dir("tempmode")
    temp = w.prefix_temp_dir()
    for name in os.listdir(temp):
        if name.startswith("VokSFX"):
            shutil.rmtree(os.path.join(temp, name), ignore_errors=True)
    # Someone prepared the first folder name: it must be passed over and left alone.
    planted = os.path.join(temp, "VokSFX0")
    w.write_tree(planted, {"setup.exe": "planted"})
    package = w.build_package(work, {"f.txt": "f"}, script="TempMode=Install now?@Setup\r\n")
    code = w.run(package, ["-s"], what="tempmode")  # -s: the question is not asked
    w.check(code == 0, "exit code %d" % code)
    w.expect_files(planted, {"setup.exe": "planted"}, "planted folder")
    left = w.temp_folders()
    w.check(left == ["VokSFX0"], "temporary folders left behind: %s" % left)
    w.check(not os.path.exists(os.path.join(work, "f.txt")), "extracted beside the package, not into a temporary folder")


def case_long_lines():
    work = w.case_dir("long-lines")
    files = {"f.txt": "f"}
    script = ("Title=" + "T" * 5000 + "\r\n" +
              "Path=" + "p" * 5000 + "\r\n" +
              "Text\r\n{\r\n" + ("x" * 3000 + "\r\n") * 30 + "}\r\n" +
              "Overwrite=1" + " " * 6000 + "\r\n" +
              "Silent=1\r\n")
    package = w.build_package(work, files, script=script)
    dest = os.path.join(work, "out")
    code = w.run(package, ["-d" + w.windows_path(dest)], what="long lines")
    w.check(code == 0, "exit code %d" % code)
    w.expect_files(dest, files, "long lines")


PLANTED = ["riched20", "riched32", "comctl32", "uxtheme", "msftedit", "ieframe", "mshtml",
           "shdocvw", "oleacc", "msimg32", "dwmapi", "winmm", "propsys", "cryptbase"]

MARKER_DLL = r"""
#include <windows.h>
BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    char path[MAX_PATH + 16];
    DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      lstrcatA(path, ".loaded");
      HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
      if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    }
  }
  return TRUE;
}
"""

NAIVE_EXE = r"""
#include <windows.h>
int main(void) { return LoadLibraryA("riched20.dll") ? 0 : 1; }
"""


# System libraries whose names Windows protects (its known DLLs): they and their own imports are
# never searched for beside the program. Anything else must be loaded at run time.
ALLOWED_IMPORTS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll",
                   "ole32.dll", "oleaut32.dll", "msvcrt.dll"}


def case_planted_dlls():
    """DLLs of our own, named like system libraries, next to a package leave a marker when
    loaded. Wine prefers its own libraries, so the test asks it to take a library found beside
    the program first, as Windows does; a naive program shows that this works. imm32, shlwapi
    and version are left out: Wine's own system libraries load them before the module's first
    instruction (on Windows they are protected system names)."""
    gcc = w.need_tool("i686-w64-mingw32-gcc")
    objdump = w.need_tool("i686-w64-mingw32-objdump")
    dump = subprocess.run([objdump, "-p", w.MODULE], stdout=subprocess.PIPE, check=True).stdout.decode()
    imports = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line}
    w.check(imports and imports <= ALLOWED_IMPORTS, "the module imports %s" % sorted(imports - ALLOWED_IMPORTS))
    work = w.case_dir("planted-dlls")
    with open(os.path.join(work, "marker.c"), "w") as f:
        f.write(MARKER_DLL)
    with open(os.path.join(work, "naive.c"), "w") as f:
        f.write(NAIVE_EXE)
    dll = os.path.join(work, "marker.dll")
    subprocess.run([gcc, "-shared", "-O2", "-nostdlib", "-e", "_DllMain@12", "-o", dll,
                    os.path.join(work, "marker.c"), "-lkernel32"], check=True)
    subprocess.run([gcc, "-O2", "-o", os.path.join(work, "naive.exe"), os.path.join(work, "naive.c")], check=True)
    for name in PLANTED:
        shutil.copy(dll, os.path.join(work, name + ".dll"))
    overrides = w.DLL_OVERRIDES.replace("ieframe=;shdocvw=", "") + ";" + ",".join(PLANTED) + "=n,b"
    env = {"WINEDLLOVERRIDES": overrides}

    w.run(os.path.join(work, "naive.exe"), env_extra=env, what="naive program")
    w.check(os.path.exists(os.path.join(work, "riched20.dll.loaded")),
            "the planted library was not taken even by a naive program: the test proves nothing")
    os.remove(os.path.join(work, "riched20.dll.loaded"))

    package = w.build_package(work, {"f.txt": "f"}, script="Text=<b>hello</b>\r\n")
    dest = os.path.join(work, "out")
    code = w.run(package, ["-s", "-d" + w.windows_path(dest)], env_extra=env, what="planted")
    loaded = sorted(n for n in os.listdir(work) if n.endswith(".loaded"))
    w.check(loaded == [], "planted libraries were loaded: %s" % loaded)
    w.check(code == 0, "exit code %d" % code)
    w.expect_files(dest, {"f.txt": "f"}, "planted")


CASES = {
    "setup": w.setup,
    "cleanup": w.cleanup,
    "stored": case_stored,
    "compressed": case_compressed,
    "encrypted": case_encrypted,
    "path_forms": case_path_forms,
    "silent_from_script": case_silent_from_script,
    "overwrite_update": case_overwrite_update,
    "tempmode": case_tempmode,
    "long_lines": case_long_lines,
    "planted_dlls": case_planted_dlls,
}

if __name__ == "__main__":
    sys.exit(w.main(CASES))
