"""The module's actions and prompts under Wine: Setup and Presetup programs (a marker program
of ours) with the -sp parameters, shortcuts, Delete before extraction, the TempMode folder
removed after a waited-for Setup program, a translation block that changes the dialogs, and
the replace and password prompts answered with xdotool."""
import os
import random
import shutil
import subprocess
import sys
import time

import winelib as w

# Writes its command line, its current folder and whether the probe file exists there into
# the file named by VOK_MARKER; waits VOK_MARKER_SLEEP ms first.
MARKER_C = r"""
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
int WINAPI WinMain(HINSTANCE a, HINSTANCE b, LPSTR c, int d) {
  char out[MAX_PATH], probe[MAX_PATH], folder[MAX_PATH], wait[32];
  (void)a; (void)b; (void)c; (void)d;
  if (GetEnvironmentVariableA("VOK_MARKER_SLEEP", wait, sizeof wait)) Sleep(atoi(wait));
  if (!GetEnvironmentVariableA("VOK_MARKER", out, sizeof out)) return 1;
  if (!GetEnvironmentVariableA("VOK_MARKER_PROBE", probe, sizeof probe)) lstrcpyA(probe, "none");
  GetCurrentDirectoryA(sizeof folder, folder);
  FILE* f = fopen(out, "ab");
  if (!f) return 2;
  fprintf(f, "cmd=%s\ncwd=%s\nprobe=%d\n", GetCommandLineA(), folder,
          GetFileAttributesA(probe) != INVALID_FILE_ATTRIBUTES);
  fclose(f);
  return 0;
}
"""

# No menu entries on the host for the shortcuts the tests make.
QUIET = {"WINEDLLOVERRIDES": w.DLL_OVERRIDES + ";winemenubuilder.exe=d"}


def marker_program(work):
    gcc = w.need_tool("i686-w64-mingw32-gcc")
    source = os.path.join(work, "marker.c")
    with open(source, "w") as f:
        f.write(MARKER_C)
    exe = os.path.join(work, "marker-built.exe")
    subprocess.run([gcc, "-O2", "-mwindows", "-o", exe, source], check=True)
    with open(exe, "rb") as f:
        return f.read()


def env_with(**values):
    env = dict(QUIET)
    env.update(values)
    return env


def read_marker(path, timeout=w.RUN_TIMEOUT):
    """The marker's fields, once the marker program has written its last line (it makes the file
    before it writes it)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path, "rb") as f:
                lines = f.read().decode("gbk", errors="replace").splitlines()
            got = dict(line.split("=", 1) for line in lines if "=" in line)
            if "probe" in got:
                return got
        time.sleep(0.2)
    w.fail("the setup program left no marker (%s)" % path)


def case_setup_program():
    work = w.case_dir("actions-setup")
    marker = marker_program(work)
    files = {"tool/marker.exe": marker, "a.txt": "a"}
    out = os.path.join(work, "marker.txt")
    env = env_with(VOK_MARKER=w.windows_path(out), VOK_MARKER_PROBE="a.txt")

    # Setup after extraction: the program named relative to the destination, run by full path
    package = w.build_package(work, files, script="Overwrite\r\nSetup=tool\\marker.exe /first second\r\n", name="s.exe")
    dest = os.path.join(work, "dest")
    code = w.run(package, ["-s", "-d" + w.windows_path(dest)], env_extra=env, what="setup")
    w.check(code == 0, "setup: exit code %d" % code)
    got = read_marker(out)
    w.check(got["cmd"].endswith(" /first second"), "setup: parameters %r" % got["cmd"])
    w.check("\\tool\\marker.exe" in got["cmd"] and ":" in got["cmd"].split("marker.exe")[0],
            "setup: not started by its full path: %r" % got["cmd"])
    w.check(got["probe"] == "1", "setup: ran before the files were extracted")
    os.remove(out)

    # -sp replaces the script's parameters
    code = w.run(package, ["-s", "-d" + w.windows_path(dest), "-spX Y"], env_extra=env, what="setup -sp")
    w.check(code == 0, "setup -sp: exit code %d" % code)
    got = read_marker(out)
    w.check(got["cmd"].endswith(" X Y") and "/first" not in got["cmd"], "-sp: parameters %r" % got["cmd"])
    os.remove(out)

    # Presetup: waited for, before extraction, in the destination
    outside = os.path.join(work, "pre")
    os.makedirs(outside)
    shutil.copy(os.path.join(work, "marker-built.exe"), os.path.join(outside, "pre.exe"))
    script = "Presetup=\"%s\" -pre\r\n" % w.windows_path(os.path.join(outside, "pre.exe"))
    package = w.build_package(work, files, script=script, name="p.exe")
    dest2 = os.path.join(work, "dest2")
    code = w.run(package, ["-s", "-d" + w.windows_path(dest2)], env_extra=env, what="presetup")
    w.check(code == 0, "presetup: exit code %d" % code)
    w.check(os.path.exists(out), "presetup: not waited for (no marker when the module ended)")
    got = read_marker(out)
    w.check(got["probe"] == "0", "presetup: ran after the extraction")
    w.check(got["cwd"].lower().endswith("\\dest2"), "presetup: current folder %r" % got["cwd"])
    w.check(got["cmd"].endswith(" -pre"), "presetup: parameters %r" % got["cmd"])
    os.remove(out)

    # A bare name that is not in the destination is never taken from the download folder,
    # where a program of that name may have been planted.
    planted_dir = os.path.join(work, "download")
    os.makedirs(planted_dir)
    shutil.copy(os.path.join(work, "marker-built.exe"), os.path.join(planted_dir, "planted.exe"))
    package = w.build_package(work, {"a.txt": "a"}, script="Setup=planted.exe\r\n", name="download/d.exe")
    code = w.run(package, ["-s", "-d" + w.windows_path(os.path.join(work, "dest3"))], env_extra=env,
                 cwd=planted_dir, what="planted")
    w.check(code == 0, "planted: exit code %d" % code)
    time.sleep(3)
    w.check(not os.path.exists(out), "a program planted beside the package was started")


def case_shortcut():
    work = w.case_dir("actions-shortcut")
    users = os.path.join(w.PREFIX, "drive_c", "users")
    for root, dirs, _ in os.walk(users):
        if "VokActionsTest" in dirs:
            shutil.rmtree(os.path.join(root, "VokActionsTest"))
    files = {"tool/app.exe": marker_program(work), "tool/app.ico": b"\0\0\1\0"}
    script = 'Shortcut=P,"tool\\app.exe" -x,VokActionsTest,A description,My Tool,tool\\app.ico\r\n'
    package = w.build_package(work, files, script=script)
    dest = os.path.join(work, "dest")
    code = w.run(package, ["-s", "-d" + w.windows_path(dest)], env_extra=QUIET, what="shortcut")
    w.check(code == 0, "exit code %d" % code)
    found = []
    for root, _, names in os.walk(users):
        if os.path.basename(root) == "VokActionsTest":
            found += [os.path.join(root, n) for n in names]
    w.check(len(found) == 1 and found[0].endswith(os.sep + "My Tool.lnk"), "shortcut files: %s" % found)
    w.check("Programs" in found[0], "not in the programs menu: %s" % found[0])
    with open(found[0], "rb") as f:
        data = f.read()
    w.check(data[:4] == b"L\0\0\0", "not a shell link")
    w.check(b"app.exe" in data and b"-x" in data.replace(b"\0", b""), "target or arguments missing from the link")
    shutil.rmtree(os.path.dirname(found[0]))


def case_delete():
    work = w.case_dir("actions-delete")
    dest = os.path.join(work, "dest")
    w.write_tree(dest, {"old1.tmp": "1", "old2.tmp": "2", "keep.txt": "k", "oldfolder/inner.txt": "i",
                        "sub/x.tmp": "x", "sub/y.txt": "y"})
    os.chmod(os.path.join(dest, "old2.tmp"), 0o444)  # read-only: deleted all the same
    w.write_tree(work, {"outside.tmp": "o", "outside2.tmp": "o2"})
    script = ("Delete=*.tmp\r\nDelete=oldfolder\r\nDelete=sub\\*.tmp\r\n"
              "Delete=..\\*.tmp\r\nDelete=..\r\nDelete=%s\r\n" % w.windows_path(os.path.join(work, "outside2.tmp")))
    package = w.build_package(work, {"new.tmp": "extracted after the deletion"}, script=script)
    code = w.run(package, ["-s", "-d" + w.windows_path(dest)], what="delete")
    w.check(code == 0, "exit code %d" % code)
    left = sorted(os.path.relpath(os.path.join(r, n), dest) for r, _, ns in os.walk(dest) for n in ns)
    w.check(left == ["keep.txt", "new.tmp", os.path.join("sub", "y.txt")], "left in the destination: %s" % left)
    for name in ("outside.tmp", "outside2.tmp", "setup.exe"):
        w.check(os.path.exists(os.path.join(work, name)), "%s outside the destination was deleted" % name)


def temp_dir():
    users = os.path.join(w.PREFIX, "drive_c", "users")
    for user in os.listdir(users):
        for path in (os.path.join(users, user, "Temp"), os.path.join(users, user, "AppData", "Local", "Temp")):
            if user != "Public" and os.path.isdir(path):
                return path
    w.fail("no temporary folder in the prefix")


def case_tempmode_setup():
    work = w.case_dir("actions-tempmode")
    temp = temp_dir()
    for name in os.listdir(temp):
        if name.startswith("VokSFX"):
            shutil.rmtree(os.path.join(temp, name), ignore_errors=True)
    out = os.path.join(work, "marker.txt")
    files = {"marker.exe": marker_program(work), "a.txt": "a"}
    package = w.build_package(work, files, script="TempMode\r\nSetup=marker.exe\r\n")
    env = env_with(VOK_MARKER=w.windows_path(out), VOK_MARKER_PROBE="a.txt", VOK_MARKER_SLEEP="1500")
    code = w.run(package, ["-s"], env_extra=env, what="tempmode setup")
    w.check(code == 0, "exit code %d" % code)
    # waited for: the marker is there when the module has ended
    w.check(os.path.exists(out), "the Setup program was not waited for in TempMode")
    got = read_marker(out, timeout=1)
    w.check("\\VokSFX" in got["cwd"] and got["probe"] == "1", "ran in %r, files there: %s" % (got["cwd"], got["probe"]))
    left = [n for n in os.listdir(temp) if n.startswith("VokSFX")]
    w.check(left == [], "temporary folders left behind: %s" % left)


REMEMBER_KEY = "HKCU\\Software\\Korvex SFX"


def reg(*args):
    return subprocess.run(["wine", "reg"] + list(args), env=w.base_env(), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)


def case_remembered_destination():
    work = w.case_dir("actions-remember")
    program_files = os.path.join(w.PREFIX, "drive_c", "Program Files", "VokRememberTest")
    shutil.rmtree(program_files, ignore_errors=True)
    value = "C%%Program Files%VokRememberTest"
    reg("delete", REMEMBER_KEY, "/v", value, "/f")
    package = w.build_package(work, {"a.txt": "a"}, script="SavePath\r\nPath=VokRememberTest\r\n")

    code = w.run(package, ["-s"], what="first run")
    w.check(code == 0, "first run: exit code %d" % code)
    w.expect_files(program_files, {"a.txt": "a"}, "first run")
    stored = reg("query", REMEMBER_KEY, "/v", value).stdout.decode(errors="replace")
    w.check("C:\\Program Files\\VokRememberTest" in stored, "destination not remembered: %r" % stored)
    shutil.rmtree(program_files)

    # the user's earlier choice wins over the script's folder
    chosen = os.path.join(work, "chosen")
    reg("add", REMEMBER_KEY, "/v", value, "/d", w.windows_path(chosen), "/f")
    code = w.run(package, ["-s"], what="recalled")
    w.check(code == 0, "recalled: exit code %d" % code)
    w.expect_files(chosen, {"a.txt": "a"}, "recalled")

    # a stored value that climbs out, or carries control characters, is not taken
    for number, planted in enumerate(("..\\..\\escaped%d" % 0, "C:\\x\r\nD:\\y")):
        reg("add", REMEMBER_KEY, "/v", value, "/d", planted, "/f")
        code = w.run(package, ["-s"], cwd=work, what="planted value")
        w.check(code == 0, "planted value: exit code %d" % code)
        w.expect_files(program_files, {"a.txt": "a"}, "planted value %d" % number)
        shutil.rmtree(program_files)
    w.check(not any(n.startswith("escaped") for n in os.listdir(os.path.dirname(os.path.dirname(work)))),
            "extracted where the planted value pointed")
    reg("delete", REMEMBER_KEY, "/v", value, "/f")


def gbk(text):
    return text.encode("gbk")


def block_entry(text, context, translation):
    import zlib
    prefix = b"$" if context is not None else b"s"
    data = prefix + (context.encode() if context else b"") + gbk(text)
    return b"%08x=\"" % (zlib.crc32(data) & 0xFFFFFFFF) + translation.encode("gbk") + b"\"\r\n"


def case_translation():
    work = w.case_dir("actions-translation")
    block = (b"***messages**\r\n; translated texts\r\n" +
             block_entry("Korvex 自解压文件", "STARTDLG", "VOK Translated Setup") +
             block_entry("安装", "STARTDLG", "Go ahead") +
             block_entry("取消", "STARTDLG", "Stop") +
             block_entry("", "STARTDLG", "130*110") +
             block_entry("错误", None, "Failure"))
    module = os.path.join(work, "translated-module.exe")
    with open(w.MODULE, "rb") as f:
        image = f.read()
    with open(module, "wb") as f:
        f.write(image + block)
    plain = w.build_package(work, {"a.txt": "a"}, name="plain.exe")
    translated = w.build_package(work, {"a.txt": "a"}, name="translated.exe", module=module)

    process = w.start(plain)
    window = w.find_window("Korvex 自解压文件")
    time.sleep(1)
    plain_size = w.window_size(window)
    w.press(window, "Escape")
    w.finish(process, "plain")

    process = w.start(translated)
    window = w.find_window("VOK Translated Setup")
    time.sleep(1)
    shot = w.screenshot("translated-start-dialog")
    size = w.window_size(window)
    w.press(window, "Escape")
    code = w.finish(process, "translated")
    w.check(code == 255, "cancel: exit code %d" % code)
    w.check(abs(size[0] - plain_size[0] * 1.3) < plain_size[0] * 0.08,
            "width %d, about 130%% of %d expected (%s)" % (size[0], plain_size[0], shot))
    w.check(abs(size[1] - plain_size[1] * 1.1) < plain_size[1] * 0.08,
            "height %d, about 110%% of %d expected (%s)" % (size[1], plain_size[1], shot))

    # right to left: the dialog is mirrored (look at the screenshot)
    rtl_module = os.path.join(work, "rtl-module.exe")
    with open(rtl_module, "wb") as f:
        f.write(image + b"***messages**\r\n50a17ae8=\"RTL\"\r\n")
    rtl = w.build_package(work, {"a.txt": "a"}, name="rtl.exe", module=rtl_module)
    process = w.start(rtl)
    window = w.find_window("Korvex 自解压文件")
    time.sleep(1)
    w.screenshot("right-to-left-start-dialog")
    w.press(window, "Escape")
    w.check(w.finish(process, "rtl") == 255, "right to left: cancel did not end the run")

    # a string-table text: the caption of the message box for an unusable folder
    blocker = os.path.join(work, "a-file")
    with open(blocker, "w") as f:
        f.write("x")
    process = w.start(translated, ["-s", "-el", "-d" + w.windows_path(os.path.join(blocker, "sub"))])
    box = w.find_window("Failure")
    time.sleep(0.5)
    w.screenshot("translated-message-box")
    w.press(box, "Return")
    code = w.finish(process, "translated box")
    w.check(code == 1, "unusable folder: exit code %d" % code)


def case_replace_prompt():
    work = w.case_dir("actions-replace")
    package = w.build_package(work, {"same.txt": "new content", "other.txt": "other"})
    for key, want_code, want in (("Return", 0, "new content"), ("Escape", 255, "old"), ("n", 0, "old")):
        dest = os.path.join(work, "dest-" + key)
        w.write_tree(dest, {"same.txt": "old"})
        process = w.start(package, ["-s", "-d" + w.windows_path(dest)])
        box = w.find_window("确认文件替换")
        time.sleep(0.5)
        w.screenshot("replace-prompt")
        w.press(box, key)
        if key == "Escape":
            # a cancelled question ends the run: the start dialog shows until it is closed,
            # and its Close button (the default button) works although the run had disabled it
            window = w.find_window("Korvex 自解压文件")
            time.sleep(0.5)
            w.press(window, "Return")
        code = w.finish(process, "replace " + key)
        w.check(code == want_code, "answer %s: exit code %d, %d expected" % (key, code, want_code))
        with open(os.path.join(dest, "same.txt")) as f:
            w.check(f.read() == want, "answer %s: wrong content of the existing file" % key)

    # Rename: the new file goes under the typed name beside the existing one
    dest = os.path.join(work, "dest-rename")
    w.write_tree(dest, {"same.txt": "old"})
    process = w.start(package, ["-s", "-d" + w.windows_path(dest)])
    w.press(w.find_window("确认文件替换"), "r")
    rename = w.find_window("重命名")
    time.sleep(0.5)
    w.xdotool("windowfocus", rename)
    time.sleep(0.3)
    w.xdotool("type", "--delay", "30", "renamed.txt")
    w.screenshot("rename-prompt")
    w.press(rename, "Return")
    code = w.finish(process, "rename")
    w.check(code == 0, "rename: exit code %d" % code)
    w.expect_files(dest, {"same.txt": "old", "renamed.txt": "new content", "other.txt": "other"}, "rename")


def case_password_prompt():
    work = w.case_dir("actions-password")
    files = {"a.txt": "secret a", "b.txt": "secret b"}
    package = w.build_package(work, files, switches=["-pletmein"])
    dest = os.path.join(work, "dest")
    process = w.start(package, ["-s", "-d" + w.windows_path(dest)])
    box = w.find_window("输入密码")
    time.sleep(0.5)
    w.xdotool("windowfocus", box)
    time.sleep(0.3)
    w.xdotool("type", "--delay", "50", "letmein")
    shot = w.screenshot("password-prompt")
    w.press(box, "Return")
    code = w.finish(process, "password")  # the second file takes the same password unasked
    w.check(code == 0, "exit code %d (%s)" % (code, shot))
    w.expect_files(dest, files, "password")

    # Encrypted headers: asked once, before the start dialog exists (for the comment); the
    # extraction's second opening of the archive takes the same password unasked.
    package = w.build_package(work, files, script="Overwrite\r\n", switches=["-hpletmein"], name="headers.exe")
    dest = os.path.join(work, "dest-headers")
    process = w.start(package, ["-s", "-d" + w.windows_path(dest)])
    box = w.find_window("输入密码")
    time.sleep(0.5)
    w.xdotool("windowfocus", box)
    time.sleep(0.3)
    w.xdotool("type", "--delay", "50", "letmein")
    w.press(box, "Return")
    code = w.finish(process, "header password")
    w.check(code == 0, "header password: exit code %d" % code)
    w.expect_files(dest, files, "header password")


def case_next_volume():
    work = w.case_dir("actions-volume")
    data = bytes(random.Random(7).getrandbits(8) for _ in range(1500000))
    package = w.build_package(work, {"big.bin": data}, switches=["-m0", "-v600k"])
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere)
    # every volume after the second moves away (how many there are depends on the module's size)
    later = sorted(n for n in os.listdir(work) if n.startswith("setup.v") and n != "setup.v00")
    w.check(later and later[0] == "setup.v01", "volumes made: %s" % sorted(os.listdir(work)))
    for name in later:
        shutil.move(os.path.join(work, name), os.path.join(elsewhere, name))

    # OK with the volume's new place typed into the field
    dest = os.path.join(work, "dest")
    process = w.start(package, ["-s", "-d" + w.windows_path(dest)])
    box = w.find_window("需要下一压缩卷")
    time.sleep(0.5)
    shot = w.screenshot("next-volume-prompt")
    w.xdotool("windowfocus", box)
    time.sleep(0.3)
    w.xdotool("type", "--delay", "20", w.windows_path(os.path.join(elsewhere, "setup.v01")))
    w.press(box, "Return")
    code = w.finish(process, "next volume")
    w.check(code == 0, "next volume: exit code %d (%s)" % (code, shot))
    w.expect_files(dest, {"big.bin": data}, "next volume")

    # Cancel: the volume is reported missing, the run ends with errors
    dest = os.path.join(work, "dest-cancel")
    process = w.start(package, ["-s", "-d" + w.windows_path(dest)])
    box = w.find_window("需要下一压缩卷")
    time.sleep(0.5)
    w.press(box, "Escape")
    summary = w.find_window("错误")
    time.sleep(0.5)
    w.screenshot("next-volume-cancelled")
    w.press(summary, "Return")
    window = w.find_window("Korvex 自解压文件")
    time.sleep(0.5)
    w.press(window, "Escape")
    code = w.finish(process, "next volume cancelled")
    w.check(code != 0, "a missing volume ended with exit code 0")


CASES = {
    "setup_program": case_setup_program,
    "shortcut": case_shortcut,
    "delete": case_delete,
    "tempmode_setup": case_tempmode_setup,
    "remembered_destination": case_remembered_destination,
    "translation": case_translation,
    "replace_prompt": case_replace_prompt,
    "password_prompt": case_password_prompt,
    "next_volume": case_next_volume,
}

if __name__ == "__main__":
    sys.exit(w.main(CASES))
