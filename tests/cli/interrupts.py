#!/usr/bin/env python3
"""Stopping the tools: vokpack stopped by SIGINT, SIGTERM or SIGHUP in the middle of each kind of
compression ends with exit code 255, leaves no temporary archive and keeps an existing archive of
the same name as it was; its progress display moves while the compressor works. vokx stopped
by SIGINT while extracting ends with exit code 255 and removes the file it was writing; under a
file-size limit it fails the write (exit code 5) and leaves no file behind.

Usage: interrupts.py <vokpack> <vokx>"""
import os
import pty
import random
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

VOKPACK, VOKX = sys.argv[1], sys.argv[2]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print('FAIL:', what, flush=True)
    return cond


def make_inputs(top):
    rnd = random.Random(15)
    words = [bytes(rnd.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(2, 9)))
             for _ in range(3000)]
    line = lambda: b' '.join(rnd.choices(words, k=12)) + b'\n'
    text = b''.join(line() for _ in range(200000))  # about 14 MB of text that compresses
    noise = rnd.randbytes(48 << 20)                # incompressible
    os.makedirs(os.path.join(top, 'tree'))
    for i in range(4):
        with open(os.path.join(top, 'tree', f'part{i}.txt'), 'wb') as f:
            f.write(text[i::4])
    with open(os.path.join(top, 'text.txt'), 'wb') as f:
        f.write(text)
    with open(os.path.join(top, 'noise.bin'), 'wb') as f:
        f.write(noise)


def cpu_seconds(pid):
    """The processor time a process (or, not yet waited for, its remains) has used so far."""
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def stop_while_packing(top, switches, source, sig):
    """Starts vokpack, stops it with sig once it compresses; (exit code, processor seconds it spent
    after the signal, alive, kept, temp). The signal goes once the temporary archive exists (the
    handlers are in place) and the packer has worked for a fifth of a second of processor time, so
    that neither a fast build on an idle machine nor a slow one on a loaded machine is caught
    before or after the compression. The time to stop is counted in processor time too, which a
    loaded machine does not stretch."""
    archive = os.path.join(top, 'out.vok')
    with open(archive, 'wb') as f:
        f.write(b'the archive from before')
    p = subprocess.Popen([VOKPACK, 'a', '-idp'] + switches + [archive, os.path.join(top, source)],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.monotonic() + 120
    while time.monotonic() < end and p.poll() is None:
        if os.path.exists(archive + '.tmp~') and cpu_seconds(p.pid) >= 0.2:
            break
        time.sleep(0.002)
    alive = p.poll() is None
    seconds = 0.0
    if alive:
        before = cpu_seconds(p.pid)
        p.send_signal(sig)
        # Waited for without reaping, so that the processor time of the whole run can still be read.
        end = time.monotonic() + 120
        while os.waitid(os.P_PID, p.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None:
            if time.monotonic() > end:
                p.kill()
                break
            time.sleep(0.005)
        seconds = cpu_seconds(p.pid) - before
    p.wait()
    with open(archive, 'rb') as f:
        kept = f.read() == b'the archive from before'
    temp = os.path.exists(archive + '.tmp~')
    return p.returncode, seconds, alive, kept, temp


def percentages(seen):
    return [int(m) for m in re.findall(rb'(\d+)%', seen)]


def progress_while_packing(top):
    """The percentages vokpack shows on a terminal in a long run, read until the display has moved
    twice (or 120 s went by: a loaded machine or a sanitizer build is slow to reach the next percent)."""
    archive = os.path.join(top, 'progress.vok')
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(VOKPACK, [VOKPACK, 'a', '-m5', archive, os.path.join(top, 'noise.bin')])
    seen = b''
    end = time.monotonic() + 120.0
    while time.monotonic() < end and len(set(percentages(seen))) < 3:
        r, _, _ = select.select([fd], [], [], 0.05)
        if r:
            try:
                seen += os.read(fd, 4096)
            except OSError:
                break
    os.kill(pid, signal.SIGINT)
    try:
        while os.read(fd, 4096):
            pass
    except OSError:
        pass
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return percentages(seen), os.waitstatus_to_exitcode(status)


def main():
    top = tempfile.mkdtemp(prefix='vok-interrupts-')
    try:
        make_inputs(top)
        # (switches, input): each compressor, and incompressible data.
        cases = [
            (['-m3'], 'text.txt'),
            (['-m3'], 'noise.bin'),
            (['-m1'], 'noise.bin'),
            (['-m5'], 'text.txt'),
            (['-m3', '-mcppm'], 'text.txt'),
            (['-m3', '-mcauto'], 'text.txt'),
            (['-m3', '-s'], 'tree'),
            (['-m5', '-s', '-mcppm'], 'tree'),
        ]
        signals = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP]
        for i, (switches, source) in enumerate(cases):
            sig = signals[i % len(signals)]
            label = f'{" ".join(switches)} {source} {sig.name}'
            code, seconds, alive, kept, temp = stop_while_packing(top, switches, source, sig)
            if not check(alive, f'{label}: finished before the signal (make the input larger)'):
                continue
            check(code == 255, f'{label}: exit code {code}, not 255')
            # Generous (a sanitizer build stops within a few tenths of a second): the run must stop
            # while compressing, not after it.
            check(seconds < 5.0, f'{label}: took {seconds:.2f} s of processor time to stop')
            check(kept, f'{label}: the existing archive was changed')
            check(not temp, f'{label}: the temporary archive was left behind')

        shown, code = progress_while_packing(top)
        check(code == 255, f'progress run: exit code {code}')
        check(len(shown) >= 2 and shown[-1] > shown[0] and shown[-1] < 100,
              f'progress does not follow the compression: {shown}')

        # vokx stopped while extracting: exit code 255, the half-written file removed. PPM
        # decodes slowly enough for the stop to come in the middle of the file.
        archive = os.path.join(top, 'ppm.vok')
        p = subprocess.run([VOKPACK, 'a', '-idp', '-m3', '-mcppm', '-ep1', archive, os.path.join(top, 'text.txt')],
                           stdin=subprocess.DEVNULL, capture_output=True)
        check(p.returncode == 0, f'packing for the extraction stop: exit code {p.returncode}')
        out = os.path.join(top, 'stopped')
        p = subprocess.Popen([VOKX, 'x', '-o' + out + '/', archive], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = time.monotonic() + 30
        while not os.path.exists(os.path.join(out, 'text.txt')) and p.poll() is None and time.monotonic() < end:
            time.sleep(0.005)
        # Held still meanwhile, so that a fast run cannot end between the look and the signal.
        os.kill(p.pid, signal.SIGSTOP)
        if check(p.poll() is None, 'vokx ended before it could be stopped (make the input larger)'):
            p.send_signal(signal.SIGINT)
            os.kill(p.pid, signal.SIGCONT)
        p.wait(timeout=30)
        check(p.returncode == 255, f'vokx stopped while extracting: exit code {p.returncode}')
        check(not os.path.exists(out) or os.listdir(out) == [], f'vokx stopped while extracting left {os.listdir(out)}')

        # vokx under a file-size limit: the write fails, the file is removed.
        archive = os.path.join(top, 'big.vok')
        p = subprocess.run([VOKPACK, 'a', '-idp', '-m1', '-ep1', archive, os.path.join(top, 'text.txt')],
                           stdin=subprocess.DEVNULL, capture_output=True)
        check(p.returncode == 0, f'packing for the size limit: exit code {p.returncode}')
        out = os.path.join(top, 'limited')
        os.makedirs(out)
        p = subprocess.run(['bash', '-c', 'ulimit -f 1024; exec "$0" x -o"$1" "$2"', VOKX, out + '/', archive],
                           stdin=subprocess.DEVNULL, capture_output=True)
        check(p.returncode == 5, f'vokx under ulimit -f: exit code {p.returncode} '
                                 f'({p.stderr.decode("utf-8", "replace").strip()})')
        check(os.listdir(out) == [], f'vokx under ulimit -f left {os.listdir(out)}')
    finally:
        shutil.rmtree(top, ignore_errors=True)
    if failures:
        print(f'{len(failures)} failure(s)')
        sys.exit(1)
    print('all stop cases passed')


main()
