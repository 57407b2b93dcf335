"""What a setup author and their users meet, under Wine: scripts in every encoding an editor
saves show the same title and text; dialogs are compared by the texts they hold (read back
with window-texts.exe), and every state is shot into wine-run/artefacts."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import winelib as w  # noqa: E402

TITLE = "软件安装向导"
INTRO = "本程序将安装示例软件。"
CHINESE_SCRIPT = "Title=" + TITLE + "\r\nText\r\n{\r\n" + INTRO + "\r\n请单击安装。\r\n}\r\n"
FILES = {"a.txt": "first", "sub/b.txt": "second"}


def settle():
    time.sleep(1.0)


# scripts/screenshots.sh sets this to docs/screenshots: the shots named in DOC_SHOTS go there too.
DOCS = os.environ.get("VOK_DOCS_SCREENSHOTS", "")
DOC_SHOTS = {"english-start-dialog": "start-dialog", "english-license": "license",
             "silent-progress": "progress", "english-replace-prompt": "replace-prompt"}


def area_shot(window, name):
    """The screen within the window's bounds (prompts above it included), in the artefacts and,
    for the README's shots, in docs/screenshots."""
    x, y, width, height = w.window_geometry(window)
    screen = w.screenshot(name + "-screen")
    path = os.path.join(w.ARTEFACTS, name + ".png")
    subprocess.run(["convert", screen, "-crop", "%dx%d+%d+%d" % (width, height, x, y), "+repage", path],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    os.remove(screen)
    if DOCS and name in DOC_SHOTS:
        os.makedirs(DOCS, exist_ok=True)
        shutil.copy(path, os.path.join(DOCS, DOC_SHOTS[name] + ".png"))
    return path


def dialog(title):
    found = w.window_texts(title)
    w.check(len(found) == 1, "%d windows titled %r" % (len(found), title))
    return found[0]


def control_text(window, control_id):
    for cid, _, text in window["controls"]:
        if cid == control_id:
            return text
    w.fail("no control %d in %r" % (control_id, window["title"]))


def case_script_encodings():
    # the same script as an editor may save it: each shows the same title and text
    forms = {
        "utf8": CHINESE_SCRIPT.encode("utf-8"),
        "utf8-bom": b"\xef\xbb\xbf" + CHINESE_SCRIPT.encode("utf-8"),
        "utf16le": b"\xff\xfe" + CHINESE_SCRIPT.encode("utf-16-le"),
        "gbk": CHINESE_SCRIPT.encode("gbk"),
    }
    texts = {}
    for name, script in forms.items():
        work = w.case_dir("authors-script-" + name)
        package = w.build_package(work, FILES, script=script)
        process = w.start(package)
        window = w.find_window(TITLE)
        settle()
        w.screenshot("script-" + name)
        texts[name] = control_text(dialog(TITLE), 103)
        w.press(window, "Escape")
        w.finish(process, "script " + name)
        w.check(INTRO in texts[name], "%s: the text reads %r" % (name, texts[name]))
    w.check(len(set(texts.values())) == 1, "the forms show different texts: %r" % texts)


ENGLISH = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
ENGLISH_TITLE = "Korvex Self-Extractor"


def english_dialog(title, expected, shot, area=None):
    """The dialog titled title under an English locale: shot (with the window area, default the
    dialog itself), every text ASCII, and each of the expected texts among its controls'."""
    window = w.find_window(title)
    settle()
    area_shot(area or window, shot)
    found = dialog(title)
    texts = [text for _, _, text in found["controls"]]
    for text in texts:
        w.check(all(ord(c) < 128 for c in text), "%s: a text is not English: %r" % (title, text))
    for text in expected:
        w.check(text in texts, "%s: %r missing among %r" % (title, text, texts))
    return found


def case_english_package():
    # an English package on a system without the Chinese code page: every dialog reads English
    work = w.case_dir("authors-english")
    script = "License\r\n{\r\nThese are the terms.\r\n}\r\nPath=.\\inst\r\n"
    package = w.build_package(work, FILES, script=script, switches=["--lang=en"])
    w.write_tree(os.path.join(work, "inst"), {"a.txt": "old"})
    process = w.start(package, env_extra=ENGLISH)
    english_dialog("License", ["Accept", "Decline"], "english-license")
    w.press(w.find_window("License"), "Return")
    english_dialog(ENGLISH_TITLE, ["&Destination folder", "Bro&wse...", "Installation progress", "Install", "Cancel"],
                   "english-start-dialog")
    start_dialog = w.find_window(ENGLISH_TITLE)
    main = w.window_geometry(start_dialog)
    w.press(start_dialog, "Return")
    replace = english_dialog("Confirm File Replace", ["The following file already exists", "&Yes", "Yes to &All",
                                                      "&Rename", "&No", "No to A&ll", "&Cancel"],
                             "english-replace-prompt", area=start_dialog)
    w.check(any(text.endswith(" bytes") for _, _, text in replace["controls"]), "no size in bytes: %r" % replace)
    w.check(any(text.startswith("modified on ") for _, _, text in replace["controls"]), "no time: %r" % replace)
    # the prompt stands centred on the start dialog, not over its title bar
    x, y, width, height = w.window_geometry(w.find_window("Confirm File Replace"))
    w.check(abs((x + width / 2) - (main[0] + main[2] / 2)) < 8 and abs((y + height / 2) - (main[1] + main[3] / 2)) < 8,
            "the replace prompt at %r is not centred on the dialog at %r" % ((x, y, width, height), main))
    w.press(w.find_window("Confirm File Replace"), "r")
    english_dialog("Rename", ["Rename file", "to", "OK", "Cancel"], "english-rename-prompt")
    w.press(w.find_window("Rename"), "Escape")  # cancelled: the replace question comes again
    w.press(w.find_window("Confirm File Replace"), "Return")
    code = w.finish(process, "english install")
    w.check(code == 0, "exit code %d" % code)
    w.expect_files(os.path.join(work, "inst"), FILES, "english install")

    # the password and next-volume prompts, and the log and summary of a failed run
    data = bytes(range(256)) * 3000
    package = w.build_package(work, {"big.bin": data}, switches=["--lang=en", "-m0", "-v300k", "-psecret"],
                              name="volumes.exe")
    for name in os.listdir(work):
        if name.startswith("volumes.v") and name != "volumes.v00":
            os.remove(os.path.join(work, name))
    process = w.start(package, ["-s", "-d" + w.windows_path(os.path.join(work, "vol"))], env_extra=ENGLISH)
    english_dialog("Enter Password", ["&Enter the password for the encrypted file:", "OK", "Cancel"],
                   "english-password-prompt")
    box = w.find_window("Enter Password")
    w.xdotool("windowfocus", box)
    time.sleep(0.3)
    w.xdotool("type", "--delay", "50", "secret")
    w.press(box, "Return")
    english_dialog("Next Volume Needed", ["&Browse...", "OK", "Cancel"], "english-next-volume-prompt")
    w.press(w.find_window("Next Volume Needed"), "Escape")
    w.press(w.find_window("Error"), "Return")
    log = english_dialog(ENGLISH_TITLE, ["Close"], "english-error-log")
    w.check("The required volume is missing" in control_text(log, 103), "log: %r" % control_text(log, 103))
    w.press(w.find_window(ENGLISH_TITLE), "Return")
    code = w.finish(process, "english volumes")
    w.check(code != 0, "a missing volume ended with exit code 0")


DPI_KEYS = ("HKCU\\Control Panel\\Desktop",
            "HKLM\\System\\CurrentControlSet\\Hardware Profiles\\Current\\Software\\Fonts")


def set_dpi(dpi):
    for key in DPI_KEYS:
        subprocess.run(["wine", "reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                       env=w.base_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=True)


def window_shot(window, name):
    path = os.path.join(w.ARTEFACTS, name + ".png")
    subprocess.run(["import", "-window", window, path], env=w.base_env(), timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def column(png, x):
    """The pixels (r, g, b) of one column of the image, top to bottom."""
    result = subprocess.run(["convert", png, "-crop", "1x100000+%d+0" % x, "-depth", "8", "txt:-"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=60)
    pixels = []
    for line in result.stdout.decode().splitlines()[1:]:
        rgb = line.split("(", 1)[1].split(")", 1)[0].split(",")[:3]
        pixels.append(tuple(int(float(v)) for v in rgb))
    return pixels


def case_dpi():
    # at 96, 144 and 192 DPI the dialog grows with its font, and the side bitmap fills its
    # place at every size (blue rows of a column through it, against the dialog's height)
    work = w.case_dir("authors-dpi")
    package = w.build_package(work, FILES, script="Path=.\\inst\r\n", switches=["--lang=en"])
    sizes = {}
    try:
        for dpi in (96, 144, 192):
            set_dpi(dpi)
            process = w.start(package, env_extra=ENGLISH)
            window = w.find_window(ENGLISH_TITLE)
            settle()
            shot = window_shot(window, "dpi-%d" % dpi)
            width, height = w.window_size(window)
            sizes[dpi] = (width, height)
            blue = sum(1 for r, g, b in column(shot, int(width * 0.1)) if b > r + 60)
            w.press(window, "Escape")
            w.finish(process, "dpi %d" % dpi)
            w.check(blue > height * 0.7, "%d DPI: the bitmap covers %d of %d rows (%s)" % (dpi, blue, height, shot))
    finally:
        set_dpi(96)
    for dpi in (144, 192):
        ratio = sizes[dpi][0] / sizes[96][0]
        w.check(abs(ratio - dpi / 96) < 0.2, "%d DPI: the dialog is %.2f times as wide as at 96" % (dpi, ratio))


def case_silent_progress():
    # -s2 starts at once: the first frame shows the whole dialog (bitmap, labels, Cancel) while
    # the extraction runs
    work = w.case_dir("authors-silent-progress")
    package = w.slow_package(work, 512, switches=["--lang=en"])
    dest = os.path.join(work, "out")
    process = w.start(package, ["-s2", "-d" + w.windows_path(dest)], env_extra=ENGLISH)
    window = w.find_window(ENGLISH_TITLE)
    width, height = w.window_size(window)
    # Shot while the run is held, so that a fast extraction cannot end first; shot again while
    # the frame is still being drawn (a loaded machine paints late).
    deadline = time.time() + w.RUN_TIMEOUT
    while True:
        time.sleep(0.3)
        with w.held(process):
            w.check(process.poll() is None, "the extraction ended before the dialog was shot")
            shot = area_shot(window, "silent-progress")
        blue = sum(1 for r, g, b in column(shot, int(width * 0.1)) if b > r + 60)
        # Cancel's caption: dark pixels across the middle of the button
        dark = sum(1 for x in (0.86, 0.87, 0.88, 0.89, 0.9, 0.91)
                   for r, g, b in column(shot, int(width * x))[int(height * 0.9):] if r + g + b < 300)
        if (blue > height * 0.7 and dark > 2) or time.time() > deadline:
            break
    w.check(blue > height * 0.7, "the bitmap is not drawn: %d of %d rows (%s)" % (blue, height, shot))
    w.check(dark > 2, "the Cancel button is not drawn (%s)" % shot)
    code = w.finish(process, "silent progress", timeout=180)
    w.check(code == 0, "exit code %d" % code)


def case_signed_package():
    # signed after it was made, as a setup author does: the signature verifies, and the package
    # still installs under Wine and extracts with vokx (the certificate table follows the archive)
    openssl, osslsigncode = w.need_tool("openssl"), w.need_tool("osslsigncode")
    work = w.case_dir("authors-signed")
    package = w.build_package(work, FILES, script="Path=.\\inst\r\nSilent=1\r\n", switches=["--lang=en"])
    key, cert, signed = (os.path.join(work, n) for n in ("key.pem", "cert.pem", "signed.exe"))
    subprocess.run([openssl, "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-subj", "/CN=VOK Test Signer", "-days", "2"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True, timeout=120)
    result = subprocess.run([osslsigncode, "sign", "-certs", cert, "-key", key, "-n", "VOK test package",
                             "-in", package, "-out", signed], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=120)
    w.check(result.returncode == 0, "signing failed: %s" % result.stdout.decode(errors="replace"))
    with open(package, "rb") as f:
        unsigned_bytes = f.read()
    with open(signed, "rb") as f:
        signed_bytes = f.read()
    w.check(len(signed_bytes) > len(unsigned_bytes) + 500, "no certificate table was added")
    result = subprocess.run([osslsigncode, "verify", "-CAfile", cert, "-in", signed], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=120)
    w.check(result.returncode == 0, "the signature does not verify: %s" % result.stdout.decode(errors="replace"))

    out = os.path.join(work, "vokx-out")
    result = subprocess.run([w.VOKX, "x", "-o" + out, signed], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    w.check(result.returncode == 0, "vokx: %d %s" % (result.returncode, result.stdout.decode(errors="replace")))
    w.expect_files(out, FILES, "vokx")
    code = w.run(signed, what="signed package")
    w.check(code == 0, "the signed package ended with exit code %d" % code)
    w.expect_files(os.path.join(work, "inst"), FILES, "signed package")


CASES = {
    "script_encodings": case_script_encodings,
    "english_package": case_english_package,
    "signed_package": case_signed_package,
    "dpi": case_dpi,
    "silent_progress": case_silent_progress,
}

if __name__ == "__main__":
    sys.exit(w.main(CASES))
