"""What a setup author and their users meet, under Wine: scripts in every encoding an editor
saves show the same title and text; dialogs are compared by the texts they hold (read back
with window-texts.exe), and every state is shot into wine-run/artefacts."""
import os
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


CASES = {
    "script_encodings": case_script_encodings,
}

if __name__ == "__main__":
    sys.exit(w.main(CASES))
