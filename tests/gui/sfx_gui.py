"""The start dialog under Xvfb: screenshots of its states (kept in wine-run/artefacts of the
build tree), Install, Cancel, the TempMode question, and the dialog's state after bad input."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import winelib as w  # noqa: E402

TITLE = "VOK 测试安装"
MODULE_TITLE = "Korvex 自解压文件"
ERROR_CAPTION = "错误"
SCRIPT = ("Title=" + TITLE + "\r\n"
          "Path=.\\inst\r\n"
          "Text\r\n{\r\n<b>欢迎</b>使用测试安装程序。</b>\r\n这一行在同一段落。\r\n\r\n新的段落。\r\n}\r\n")
FILES = {"a.txt": "first", "sub/b.txt": "second", "c.bin": bytes(range(256)) * 64}


def click_dialog_unit(window, x, y, width_units=347, height_units=240):
    """Clicks a point given in the dialog's own units (the template's 347 x 240)."""
    width, height = w.window_size(window)
    px = int(width * x / width_units)
    py = int(height * y / height_units)
    w.xdotool("mousemove", "--window", window, str(px), str(py), "click", "1")


def settle():
    time.sleep(1.0)  # let the window paint before it is shot


def dark_red_pixels(png):
    """Pixels near RGB(160, 0, 0), the colour of error lines in the log."""
    result = subprocess.run(["convert", png, "-fill", "black", "+opaque", "rgb(160,0,0)", "-fuzz", "0",
                             "-fill", "white", "-opaque", "rgb(160,0,0)", "-format", "%[fx:mean*w*h]", "info:"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        return float(result.stdout.decode().strip() or 0)
    except ValueError:
        return 0.0


def case_install():
    work = w.case_dir("gui-install")
    package = w.build_package(work, FILES, script=SCRIPT)
    process = w.start(package)
    window = w.find_window(TITLE)
    settle()
    w.screenshot("start-dialog")
    w.check(not os.path.exists(os.path.join(work, "inst")), "extracted before Install was pressed")
    w.press(window, "Return")  # Install is the default button
    code = w.finish(process, "install")
    w.check(code == 0, "exit code %d, 0 expected" % code)
    w.expect_files(os.path.join(work, "inst"), FILES, "install")


def case_install_here():
    # no switches, no comment: the default introduction, and the current folder as destination
    work = w.case_dir("gui-install-here")
    package = w.build_package(work, FILES)
    start_dir = os.path.join(work, "start here")
    os.makedirs(start_dir)
    process = w.start(package, cwd=start_dir)
    window = w.find_window(MODULE_TITLE)
    settle()
    w.screenshot("default-introduction")
    w.press(window, "Return")
    code = w.finish(process, "install here")
    w.check(code == 0, "exit code %d, 0 expected" % code)
    w.expect_files(start_dir, FILES, "install here")


def case_browse_cancelled():
    work = w.case_dir("gui-browse")
    package = w.build_package(work, FILES, script=SCRIPT)
    process = w.start(package)
    window = w.find_window(TITLE)
    settle()
    click_dialog_unit(window, 278 + 30, 173 + 7)  # Browse
    time.sleep(2.0)
    w.screenshot("folder-browser")
    w.check(process.poll() is None, "the folder browser ended the run")
    w.xdotool("key", "--clearmodifiers", "Escape")
    time.sleep(1.0)
    w.press(window, "Return")  # Install into the unchanged destination
    code = w.finish(process, "browse cancelled")
    w.check(code == 0, "exit code %d, 0 expected" % code)
    w.expect_files(os.path.join(work, "inst"), FILES, "browse cancelled")


def case_cancel():
    work = w.case_dir("gui-cancel")
    package = w.build_package(work, FILES, script=SCRIPT)
    process = w.start(package)
    window = w.find_window(TITLE)
    settle()
    w.press(window, "Escape")  # Cancel
    code = w.finish(process, "cancel")
    w.check(code == 255, "exit code %d, 255 expected" % code)
    w.check(not os.path.exists(os.path.join(work, "inst")), "Cancel still extracted")


def case_tempmode_question():
    work = w.case_dir("gui-tempmode")
    package = w.build_package(work, FILES, script="TempMode=现在安装?@Setup\r\n")
    before = w.temp_folders()
    for key, want in (("n", 255), ("Return", 0)):
        process = w.start(package)
        box = w.find_window("Setup")
        settle()
        w.screenshot("tempmode-question")
        w.press(box, key)
        code = w.finish(process, "tempmode " + key)
        w.check(code == want, "answer %s: exit code %d, %d expected" % (key, code, want))
        w.check(not os.path.exists(os.path.join(work, "a.txt")), "extracted beside the package")
        # declined: the folder made for the run goes again; accepted: removed at the end
        w.check(w.temp_folders() == before, "temporary folders left: %s" % w.temp_folders())


def case_no_archive():
    work = w.case_dir("gui-no-archive")
    plain = os.path.join(work, "plain.exe")
    shutil.copy(w.MODULE, plain)
    process = w.start(plain, ["-d" + w.windows_path(os.path.join(work, "out"))])
    window = w.find_window(MODULE_TITLE)
    settle()
    shot = w.screenshot("no-archive")
    w.check(dark_red_pixels(shot) > 20, "no error line in dark red in the log (%s)" % shot)
    w.press(window, "Return")  # Install: the extraction fails again
    box = w.find_window(ERROR_CAPTION)
    settle()
    w.screenshot("no-archive-summary")
    w.press(box, "Return")
    time.sleep(1.5)  # the screen is repainted where the box stood
    w.check(process.poll() is None, "the dialog did not stay open after a run with errors")
    w.screenshot("no-archive-close-state")
    w.press(window, "Return")  # the Install button now reads "关闭"
    code = w.finish(process, "no archive")
    w.check(code == 1, "exit code %d, 1 expected (nothing extracted)" % code)


def damage_stored(package, marker):
    """Changes one byte of a stored file's data, found by marker, so that its CRC fails."""
    with open(package, "r+b") as f:
        at = f.read().rfind(marker)
        w.check(at > 0, "stored data not found in the package")
        f.seek(at + 3)
        f.write(b"x")


def case_damaged_data(rich_edit=True):
    work = w.case_dir("gui-damaged" if rich_edit else "gui-plain-edit")
    env = None if rich_edit else {"WINEDLLOVERRIDES": w.DLL_OVERRIDES + ";riched20=;riched32="}
    files = {"first.txt": "intact", "second.txt": "SECOND-FILE-CONTENT " * 20, "third.txt": "intact too"}
    package = w.build_package(work, files, switches=["-m0"])
    damage_stored(package, b"SECOND-FILE-CONTENT")
    dest = os.path.join(work, "out")
    process = w.start(package, ["-s", "-d" + w.windows_path(dest)], env_extra=env)
    box = w.find_window(ERROR_CAPTION)
    settle()
    w.screenshot("crc-error-summary")
    w.press(box, "Return")
    window = w.find_window(MODULE_TITLE)
    settle()
    shot = w.screenshot("crc-error-log" if rich_edit else "crc-error-plain-log")
    if rich_edit:
        w.check(dark_red_pixels(shot) > 20, "the CRC error line is not dark red (%s)" % shot)
    else:
        w.check(dark_red_pixels(shot) == 0, "colour without a rich edit? (%s)" % shot)
    w.press(window, "Return")
    code = w.finish(process, "damaged data")
    w.check(code == 3, "exit code %d, 3 expected" % code)
    w.expect_files(dest, {"first.txt": "intact", "third.txt": "intact too"}, "damaged")


def case_long_log():
    # Hundreds of names arrive faster than the log shows them one by one: every line must still
    # be in it, in order, with the error at the end.
    work = w.case_dir("gui-long-log")
    names = ["f%04d.txt" % i for i in range(1200)]  # more than one batch holds
    files = {name: "file %s\r\n" % name for name in names}
    files["zz-damaged.txt"] = "DAMAGED-FILE-CONTENT " * 20
    package = w.build_package(work, files, switches=["-m0"])
    damage_stored(package, b"DAMAGED-FILE-CONTENT")
    process = w.start(package, ["-s", "-d" + w.windows_path(os.path.join(work, "out"))])
    w.press(w.find_window(ERROR_CAPTION), "Return")
    w.find_window(MODULE_TITLE)
    settle()
    found = [x for x in w.window_texts(MODULE_TITLE)]
    w.check(len(found) == 1, "%d module windows" % len(found))
    log = [text for cid, _, text in found[0]["controls"] if cid == 103]
    w.check(len(log) == 1, "no log in the module window")
    lines = [line for line in log[0].replace("\r\n", "\r").replace("\n", "\r").split("\r") if line]
    named = [n for line in lines for n in names + ["zz-damaged.txt"] if line.endswith(" " + n)]
    w.check(named[:len(names)] == names, "the log lost or reordered names: %d of %d, first %r" %
            (len(named), len(names), lines[:3]))
    w.check(any("zz-damaged.txt" in line and "CRC" in line for line in lines), "no CRC error line at the end")
    w.press(w.find_window(MODULE_TITLE), "Return")
    code = w.finish(process, "long log")
    w.check(code == 3, "exit code %d, 3 expected" % code)


def case_no_rich_edit():
    # without the rich edit libraries the template's plain edit keeps the log, uncoloured
    case_damaged_data(rich_edit=False)


def case_damaged_comment():
    work = w.case_dir("gui-damaged-comment")
    package = w.build_package(work, {"f.txt": "f"}, script="Title=" + TITLE + "\r\nSilent=1\r\n", switches=["-m0"])
    with open(package, "r+b") as f:
        data = f.read()
        at = data.rfind(b"Silent=1")
        w.check(at > 0, "comment not found in the package")
        f.seek(at + 7)
        f.write(b"2")
    dest = os.path.join(work, "out")
    process = w.start(package, ["-d" + w.windows_path(dest)])
    # a comment that fails its check is not applied as a script (no title, not silent), and the
    # failure is logged: the run then ends as one with errors, with the summary and Close
    window = w.find_window(MODULE_TITLE)
    settle()
    shot = w.screenshot("damaged-comment")
    w.check(dark_red_pixels(shot) > 20, "the damaged comment is not reported in the log (%s)" % shot)
    w.press(window, "Return")
    box = w.find_window(ERROR_CAPTION)
    w.press(box, "Return")
    time.sleep(1.0)
    w.press(window, "Return")  # Close
    code = w.finish(process, "damaged comment")
    # the extraction starts from a clean exit code, so a clean extraction may end with 0
    w.check(code in (0, 3), "exit code %d" % code)
    w.expect_files(dest, {"f.txt": "f"}, "damaged comment")


def case_destination_unusable():
    work = w.case_dir("gui-destination")
    package = w.build_package(work, {"f.txt": "f"})
    blocker = os.path.join(work, "a-file")
    with open(blocker, "w") as f:
        f.write("x")
    process = w.start(package, ["-s", "-el", "-d" + w.windows_path(os.path.join(blocker, "sub"))])
    box = w.find_window(ERROR_CAPTION)
    settle()
    w.screenshot("destination-unusable")
    w.press(box, "Return")
    code = w.finish(process, "destination")
    w.check(code == 1, "exit code %d, 1 expected" % code)


def case_cancel_while_extracting():
    work = w.case_dir("gui-cancel-running")
    package = w.slow_package(work, 768)
    dest = os.path.join(work, "out")
    process = w.start(package, ["-s2", "-d" + w.windows_path(dest)])  # starts by itself
    window = w.find_window(MODULE_TITLE)
    deadline = time.time() + w.RUN_TIMEOUT
    while not os.path.exists(os.path.join(dest, "big.bin")) and time.time() < deadline:
        time.sleep(0.05)
    # a click: during the extraction only dispatched window messages reach the dialog (queued
    # while the run is held, so that a fast extraction cannot end before the click is there)
    with w.held(process):
        w.check(process.poll() is None, "the extraction ended before it could be cancelled")
        click_dialog_unit(window, 278 + 30, 223 + 7)
    code = w.finish(process, "cancel while extracting")
    w.check(code == 255, "exit code %d, 255 expected" % code)
    w.check(not os.path.exists(os.path.join(dest, "big.bin")), "the half-written file was left behind")


def case_license():
    work = w.case_dir("gui-license")
    script = "License=使用条款\r\n{\r\n请仔细阅读<b>条款</b>。</b>\r\n}\r\nTitle=" + TITLE + "\r\nPath=.\\inst\r\n"
    package = w.build_package(work, FILES, script=script)
    for key, want in (("Escape", 255), ("Return", 0)):
        process = w.start(package)
        license_window = w.find_window("使用条款")
        settle()
        w.screenshot("license-dialog")
        w.press(license_window, key)  # decline, or accept
        if want == 0:
            w.press(w.find_window(TITLE), "Return")
        code = w.finish(process, "license " + key)
        w.check(code == want, "license %s: exit code %d, %d expected" % (key, code, want))
    w.expect_files(os.path.join(work, "inst"), FILES, "license accepted")


CASES = {
    "install_here": case_install_here,
    "browse_cancelled": case_browse_cancelled,
    "license": case_license,
    "cancel_while_extracting": case_cancel_while_extracting,
    "install": case_install,
    "cancel": case_cancel,
    "tempmode_question": case_tempmode_question,
    "no_archive": case_no_archive,
    "damaged_data": case_damaged_data,
    "long_log": case_long_log,
    "no_rich_edit": case_no_rich_edit,
    "damaged_comment": case_damaged_comment,
    "destination_unusable": case_destination_unusable,
}

if __name__ == "__main__":
    sys.exit(w.main(CASES))
