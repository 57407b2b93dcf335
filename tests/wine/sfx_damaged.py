"""Packages cut short or with a damaged header are refused before anything happens: the log
names the damage, Install turns into Close, the script (licence included) does not run, no
file is written and the exit code says why; silent runs end at once. After an error the log
shows its first red line. Screenshots of the dialog are kept in wine-run/artefacts."""
import os
import sys
import time
import zlib

import winelib as w

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
from sfx_gui import dark_red_pixels  # noqa: E402

MODULE_TITLE = "Korvex 自解压文件"
MARKER = b"V\x00k!\x1a\x07\x00"
UNEXPECTED_END = "不可预料的压缩文件末端"
SCRIPT = "License=使用条款\r\n{\r\n请仔细阅读条款。\r\n}\r\nPath=.\\inst\r\n"


def payload():
    return {"a.txt": "first file\r\n" * 40, "big.bin": bytes(range(256)) * 300, "z.txt": "last"}


def blocks(data):
    """(offset, type, header size, flags) of every block behind the archive's marker."""
    start = data.find(MARKER, 1024)  # behind the module's own image
    w.check(start > 0, "no archive marker in the package")
    out, pos = [], start + len(MARKER)
    while pos + 7 <= len(data):
        kind = data[pos + 2]
        flags = int.from_bytes(data[pos + 3:pos + 5], "little")
        size = int.from_bytes(data[pos + 5:pos + 7], "little")
        out.append((pos, kind, size, flags))
        step = size
        if kind in (0x74, 0x7A) or flags & 0x8000:
            step += int.from_bytes(data[pos + 7:pos + 11], "little")
        pos += step
    return out


def with_header_crc(data, pos, size):
    """The header at pos with its CRC (the low half of the CRC-32 of the rest) made right."""
    data[pos:pos + 2] = (zlib.crc32(bytes(data[pos + 2:pos + size])) & 0xFFFF).to_bytes(2, "little")
    return data


def damaged_packages(work):
    """name -> bytes of the same package, damaged in one way each."""
    package = w.build_package(work, payload(), script=SCRIPT, switches=["-m0"])
    with open(package, "rb") as f:
        good = f.read()
    heads = blocks(good)
    files = [b for b in heads if b[1] == 0x74]
    end = [b for b in heads if b[1] == 0x7B]
    w.check(len(files) == 3 and end, "unexpected block list: %r" % heads)
    big = files[1]
    out = {}
    out["cut-in-data"] = good[:big[0] + big[2] + 1000]
    out["no-end-block"] = good[:end[0][0]]
    out["cut-in-header"] = good[:files[2][0] + 10]
    flipped = bytearray(good)
    flipped[files[2][0] + files[2][2] - 1] ^= 0x01  # the last byte of the last file header
    out["header-crc"] = bytes(flipped)
    past = bytearray(good)
    pos = files[2][0]
    past[pos + 7:pos + 11] = (0x7FFFFFF0).to_bytes(4, "little")  # packed size far past the end
    out["size-past-end"] = bytes(with_header_crc(past, pos, files[2][2]))
    return out


def write(work, name, data):
    path = os.path.join(work, name + ".exe")
    with open(path, "wb") as f:
        f.write(data)
    return path


def nothing_written(dest):
    return not os.path.exists(dest) or not os.listdir(dest)


def case_silent():
    work = w.case_dir("damaged-silent")
    for name, data in damaged_packages(work).items():
        package = write(work, name, data)
        # -s2 (silent with progress) once, for the cut package
        switch = "-s2" if name == "cut-in-data" else "-s"
        dest = os.path.join(work, "out-" + name)
        start = time.time()
        code = w.run(package, [switch, "-d" + w.windows_path(dest)], what=name)
        w.check(code == 1, "%s: exit code %d, 1 expected" % (name, code))
        w.check(nothing_written(dest), "%s: files were written" % name)
        w.check(time.time() - start < 30, "%s: the silent run waited" % name)


def case_dialog():
    work = w.case_dir("damaged-dialog")
    packages = damaged_packages(work)
    for name in ("cut-in-data", "header-crc"):
        package = write(work, name, packages[name])
        dest = os.path.join(work, "out-" + name)
        process = w.start(package, ["-d" + w.windows_path(dest)])
        # no licence first: the script does not run for a damaged package
        window = w.find_window(MODULE_TITLE)
        time.sleep(1.0)
        w.screenshot("damaged-package-" + name)
        texts = w.window_texts(MODULE_TITLE)
        w.check(texts, "%s: the dialog's texts could not be read" % name)
        controls = texts[0]["controls"]
        log = " ".join(text for _, cls, text in controls if "rich" in cls.lower() or cls.upper() == "EDIT")
        want = UNEXPECTED_END if name.startswith("cut") else "头损坏"
        w.check(want in log, "%s: %r missing from the log: %r" % (name, want, log))
        buttons = [text for ident, _, text in controls if ident == 1]
        w.check(buttons and "安装" not in buttons[0], "%s: the default button still installs: %r" % (name, buttons))
        w.check(not w.window_texts("使用条款"), "%s: the licence was shown" % name)
        w.press(window, "Return")
        code = w.finish(process, name)
        w.check(code == 1, "%s: exit code %d, 1 expected" % (name, code))
        w.check(nothing_written(dest), "%s: files were written" % name)


def case_log_scroll():
    # The first of many files fails its CRC: the log goes on for a screen and more, and must
    # end scrolled back to the red line.
    work = w.case_dir("damaged-log-scroll")
    files = {"f%03d.txt" % i: "file %d\r\n" % i * 20 for i in range(120)}
    package = w.build_package(work, files, switches=["-m0"])
    with open(package, "r+b") as f:
        data = bytearray(f.read())
        first = [b for b in blocks(bytes(data)) if b[1] == 0x74][0]
        f.seek(first[0] + first[2] + 2)  # a byte of the first file's data
        f.write(b"#")
    dest = os.path.join(work, "out")
    process = w.start(package, ["-s", "-d" + w.windows_path(dest)])
    box = w.find_window("错误")
    w.press(box, "Return")
    window = w.find_window(MODULE_TITLE)
    time.sleep(1.0)
    shot = w.screenshot("log-scrolled-to-first-error")
    w.check(dark_red_pixels(shot) > 20, "the red line is not in view (%s)" % shot)
    # A run without a window holds its log until the dialog shows it: then every line is there.
    texts = w.window_texts(MODULE_TITLE)
    w.check(texts, "the dialog's texts could not be read")
    log = " ".join(text for _, cls, text in texts[0]["controls"] if "rich" in cls.lower())
    missing = [name for name in sorted(files) if name not in log]
    w.check(not missing, "%d files missing from the log, first %s" % (len(missing), missing[:3]))
    w.press(window, "Return")
    code = w.finish(process, "log scroll")
    w.check(code == 3, "exit code %d, 3 expected" % code)


CASES = {"silent": case_silent, "dialog": case_dialog, "log_scroll": case_log_scroll}

if __name__ == "__main__":
    sys.exit(w.main(CASES))
