"""Shared harness of the Wine and dialog tests: one Wine prefix, one wineserver and one X
display per CTest run (made by the 'setup' step, removed by 'cleanup'), packages built with
the native vokpack around the Windows module, and runs of the module under Wine.

Every missing tool or program is a failure, never a skip.
"""
import contextlib
import os
import select
import shutil
import signal
import subprocess
import sys
import time

SOURCE_DIR = os.environ.get("VOK_SOURCE_DIR", "")
BINARY_DIR = os.environ.get("VOK_BINARY_DIR", "")
WIN32_BIN = os.environ.get("VOK_WIN32_BIN", "")
STATE_DIR = os.path.join(BINARY_DIR, "wine-run")
PREFIX = os.path.join(STATE_DIR, "prefix")
DISPLAY_FILE = os.path.join(STATE_DIR, "display")
ARTEFACTS = os.path.join(STATE_DIR, "artefacts")
MODULE = os.path.join(WIN32_BIN, "vok-sfx.exe")
VOKPACK = os.path.join(BINARY_DIR, "bin", "vokpack")
VOKX = os.path.join(BINARY_DIR, "bin", "vokx")
WINDOW_TEXTS = os.path.join(WIN32_BIN, "window-texts.exe")

# The prefix has no browser engine: the browser control is switched off so that the viewer
# falls back to plain text at once instead of waiting for a document that never comes, and
# no installer of the engine is offered (iexplore.exe would be tried as a local server).
DLL_OVERRIDES = "mscoree=;mshtml=;ieframe=;shdocvw=;iexplore.exe="
RUN_TIMEOUT = 60


class Failure(Exception):
    pass


def fail(message):
    raise Failure(message)


def check(condition, message):
    if not condition:
        fail(message)


def need_tool(name):
    path = shutil.which(name)
    check(path is not None, "required tool not found: %s" % name)
    return path


def base_env(display=None):
    env = dict(os.environ)
    env.update({
        "WINEPREFIX": PREFIX,
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": DLL_OVERRIDES,
        "LANG": "zh_CN.UTF-8",
        "LC_ALL": "zh_CN.UTF-8",
    })
    if display is None and os.path.exists(DISPLAY_FILE):
        with open(DISPLAY_FILE) as f:
            display = f.read().split()[0]
    if display:
        env["DISPLAY"] = display
    return env


def detached(args, env):
    """Starts a long-lived helper that must not hold CTest's pipes open."""
    return subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True)


def start_display():
    """An Xvfb of this run's own. The server picks a free display number itself (-displayfd), so
    runs started at the same moment in other build folders never share or take one another's."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
                             "tcp"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, start_new_session=True, pass_fds=(write_end,))
    os.close(write_end)
    number = b""
    deadline = time.time() + 30
    while not number.endswith(b"\n") and time.time() < deadline:
        ready, _, _ = select.select([read_end], [], [], 1.0)
        if ready:
            chunk = os.read(read_end, 16)
            if not chunk:
                break
            number += chunk
    os.close(read_end)
    check(number.strip().isdigit() and xvfb.poll() is None, "Xvfb did not start")
    return xvfb, ":" + number.strip().decode()


def process_start(pid):
    """The start time of a process (clock ticks since boot), or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[19]
    except (OSError, IndexError):
        return None


def setup():
    for tool in ("wine", "wineboot", "wineserver", "Xvfb", "xdotool", "import"):
        need_tool(tool)
    check(os.path.isfile(MODULE), "the module is missing: %s (build the Windows programs first)" % MODULE)
    check(os.path.isfile(VOKPACK), "vokpack is missing: %s" % VOKPACK)
    cleanup()
    shutil.rmtree(STATE_DIR, ignore_errors=True)
    os.makedirs(ARTEFACTS)
    xvfb, display = start_display()
    with open(DISPLAY_FILE, "w") as f:
        f.write("%s %d %s\n" % (display, xvfb.pid, process_start(xvfb.pid)))
    env = base_env(display)
    env["WINEDLLOVERRIDES"] = "mscoree=;mshtml="
    subprocess.run(["wineboot", "-i"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=240, check=True)
    # One server for the whole run: every test then starts in about a second.
    detached(["wineserver", "-p"], env)
    # No browser control in this prefix, as on a system without one: the viewer's lookup of
    # its name fails and the text is shown as plain text at once.
    for key in ("HKCR\\Shell.Explorer", "HKCR\\Shell.Explorer.1", "HKCR\\Shell.Explorer.2"):
        subprocess.run(["wine", "reg", "delete", key, "/f"], env=base_env(display), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    check(os.path.isdir(os.path.join(PREFIX, "drive_c")), "wineboot made no prefix")


def cleanup():
    if os.path.isdir(PREFIX):
        subprocess.run(["wineserver", "-k"], env=base_env(), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
    if os.path.exists(DISPLAY_FILE):
        with open(DISPLAY_FILE) as f:
            parts = f.read().split()
        # Process ids are reused: the recorded one is signalled only while it is still our Xvfb.
        try:
            pid = int(parts[1])
            if process_start(pid) == parts[2]:
                os.kill(pid, signal.SIGTERM)
        except (OSError, IndexError, ValueError):
            pass


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def prefix_temp_dir():
    """The temporary folder of the prefix's user."""
    users = os.path.join(PREFIX, "drive_c", "users")
    for user in sorted(os.listdir(users)):
        for path in (os.path.join(users, user, "Temp"), os.path.join(users, user, "AppData", "Local", "Temp")):
            if user != "Public" and os.path.isdir(path):
                return path
    fail("no temporary folder in the prefix")


def temp_folders():
    return sorted(n for n in os.listdir(prefix_temp_dir()) if n.startswith("VokSFX"))


def case_dir(name):
    path = os.path.join(STATE_DIR, "cases", name)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def write_tree(root, files):
    """files: {relative path: bytes or str}; a name ending in '/' is an empty folder."""
    for name, data in files.items():
        path = os.path.join(root, name)
        if name.endswith("/"):
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)


def slow_package(work, mib, switches=()):
    """A package of one file of mib MiB of zeros (big.bin): it packs small and takes a while to
    write out, so a test can act while the extraction runs."""
    big = os.path.join(work, "payload", "big.bin")
    os.makedirs(os.path.dirname(big))
    with open(big, "wb") as f:
        for _ in range(mib):
            f.write(b"\0" * (1 << 20))
    return build_package(work, None, switches=["-m1"] + list(switches))


def build_package(work, files, script=None, switches=(), name="setup.exe", module=MODULE):
    """Packs files (a dict as for write_tree; None: work/payload as it stands) into
    work/<name> with the module in front."""
    source = os.path.join(work, "payload")
    if files is not None:
        write_tree(source, files)
    args = [VOKPACK, "a", "-idp"] + list(switches)
    if script is not None:
        script_file = os.path.join(work, "script.txt")
        with open(script_file, "wb") as f:
            f.write(script.encode("gbk") if isinstance(script, str) else script)
        args.append("-z" + script_file)
    package = os.path.join(work, name)
    args += ["--sfx=" + module, package, "."]
    result = subprocess.run(args, cwd=source, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    check(result.returncode == 0, "vokpack failed (%d): %s" % (result.returncode, result.stdout.decode(errors="replace")))
    return package


def start(package, args=(), cwd=None, env_extra=None):
    env = base_env()
    if env_extra:
        env.update(env_extra)
    return subprocess.Popen(["wine", package] + list(args), cwd=cwd or os.path.dirname(package), env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def screenshot(name):
    path = os.path.join(ARTEFACTS, name + ".png")
    subprocess.run(["import", "-window", "root", path], env=base_env(), timeout=30,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return path


def xdotool(*args):
    """Runs xdotool on the test display; its output is returned, not shown."""
    return subprocess.run(["xdotool"] + list(args), env=base_env(), stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL)


def find_window(name, timeout=30):
    """The id of the newest visible window titled exactly name; fails (with a shot) after timeout s."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        ids = xdotool("search", "--onlyvisible", "--name", "^%s$" % name).stdout.split()
        if ids:
            return ids[-1].decode()
        time.sleep(0.2)
    shot = screenshot("missing-window")
    fail("no window named %r within %d s (screen: %s)" % (name, timeout, shot))


def press(window, *keys):
    # Without a window manager nobody hands out the focus: take it, then type through XTEST,
    # which Wine treats as real input.
    xdotool("windowfocus", window)
    time.sleep(0.3)
    for key in keys:
        xdotool("key", "--clearmodifiers", key)
        time.sleep(0.1)


def window_geometry(window):
    """x, y, width, height of the window on the screen."""
    out = xdotool("getwindowgeometry", "--shell", window).stdout.decode()
    values = dict(line.split("=", 1) for line in out.split() if "=" in line)
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def window_size(window):
    return window_geometry(window)[2:]


def _unescape(text):
    out, i = [], 0
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append({"r": "\r", "n": "\n", "t": "\t"}.get(text[i + 1], text[i + 1]))
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def window_texts(title=None, env_extra=None):
    """The texts of the visible top-level windows and their controls as the windows hold them
    (read back by window-texts.exe): a list of {"class", "title", "controls": [(id, class,
    text)]}; with title, only the windows of that caption."""
    check(os.path.isfile(WINDOW_TEXTS), "the helper is missing: %s" % WINDOW_TEXTS)
    env = base_env()
    if env_extra:
        env.update(env_extra)
    result = subprocess.run(["wine", WINDOW_TEXTS], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, timeout=RUN_TIMEOUT)
    windows = []
    for line in result.stdout.decode("utf-8", errors="replace").splitlines():
        fields = line.split("\t")
        if fields[0] == "window" and len(fields) == 3:
            windows.append({"class": fields[1], "title": _unescape(fields[2]), "controls": []})
        elif fields[0] == "control" and len(fields) == 4 and windows:
            windows[-1]["controls"].append((int(fields[1]), fields[2], _unescape(fields[3])))
    if title is not None:
        windows = [window for window in windows if window["title"] == title]
    return windows


@contextlib.contextmanager
def held(process):
    """Holds a running program still (SIGSTOP) for the time of the block and lets it go on
    (SIGCONT) after it: however fast it is, it cannot end while the test looks at it, shoots its
    window, or queues input or a signal for it. The X server keeps its windows on the screen and
    queues the input until the program reads it again."""
    try:
        os.kill(process.pid, signal.SIGSTOP)
    except ProcessLookupError:
        pass
    try:
        yield
    finally:
        try:
            os.kill(process.pid, signal.SIGCONT)
        except ProcessLookupError:
            pass


def finish(process, what, timeout=RUN_TIMEOUT):
    """Waits for the run; a run that does not end is shot, killed and reported."""
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        shot = screenshot("hung-" + what)
        process.kill()
        process.wait()
        fail("%s did not end within %d s (screen: %s)" % (what, timeout, shot))
    return process.returncode


def run(package, args=(), cwd=None, env_extra=None, what="run"):
    return finish(start(package, args, cwd, env_extra), what)


def expect_files(root, files, label=""):
    for name, data in files.items():
        path = os.path.join(root, name)
        if name.endswith("/"):
            check(os.path.isdir(path), "%s: folder %s missing" % (label, name))
            continue
        check(os.path.isfile(path), "%s: file %s missing in %s" % (label, name, root))
        with open(path, "rb") as f:
            got = f.read()
        want = data.encode() if isinstance(data, str) else data
        check(got == want, "%s: file %s differs (%d bytes, %d expected)" % (label, name, len(got), len(want)))


def main(cases):
    if len(sys.argv) != 2 or sys.argv[1] not in cases:
        print("usage: %s <%s>" % (sys.argv[0], "|".join(sorted(cases))))
        return 2
    try:
        cases[sys.argv[1]]()
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    print("ok")
    return 0
