#!/usr/bin/env python3
"""vokpack and vokx end to end: one varied input tree packed across the switches, then tested,
extracted (bytes, times, the read-only attribute), listed and its comment printed; and damaged
archives that must fail with a CRC error and leave nothing behind.

Usage: e2e_matrix.py <vokpack> <vokx>"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

VOKPACK, VOKX = sys.argv[1], sys.argv[2]
failures = []


def run(args, stdin=None):
    p = subprocess.run(args, stdin=subprocess.DEVNULL if stdin is None else None, input=stdin,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
    return p.returncode, p.stdout.decode('utf-8', 'replace'), p.stderr.decode('utf-8', 'replace')


def check(cond, what):
    if not cond:
        failures.append(what)
        print('FAIL:', what, flush=True)
    return cond


def write(path, data, mtime_ns, readonly=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
    os.utime(path, ns=(mtime_ns, mtime_ns))
    if readonly:
        os.chmod(path, 0o444)


def program_code(path, size=1 << 18):
    """size bytes of a program's machine code: from the start of the .text section of the ELF
    file on. The same amount for every build (a sanitizer build's program is twenty times the
    size of a release build's, and the whole of it made the matrix too slow to finish)."""
    data = open(path, 'rb').read()
    u16 = lambda at: int.from_bytes(data[at:at + 2], 'little')
    u64 = lambda at: int.from_bytes(data[at:at + 8], 'little')
    table, entry, count, names = u64(0x28), u16(0x3A), u16(0x3C), u16(0x3E)
    names_at = u64(table + names * entry + 0x18)
    for i in range(count):
        header = table + i * entry
        name_at = names_at + int.from_bytes(data[header:header + 4], 'little')
        if data[name_at:name_at + 6] == b'.text\0':
            start = u64(header + 0x18)
            return data[start:start + size]
    return data[:size]


def make_tree(root, big):
    rnd = random.Random(29)
    words = [bytes(rnd.choice(b'abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(2, 9)))
             for _ in range(400)]
    text = b' '.join(rnd.choice(words) for _ in range(40000)) + b'\n'
    # Times on the 100 ns grid the archive keeps, one per file so that a mix-up shows.
    t = 1_600_000_000_000_000_000
    files = {
        'text.txt': text,
        'empty': b'',
        'one': b'\x5a',
        'prog.bin': program_code(VOKX),
        'ro.txt': b'read only\n' * 50,
        'd1/d2/d3/d4/d5/d6/d7/d8/d9/d10/deep.txt': b'deep\n' * 3,
        'Ünïcødé/名前 файл ελληνικά.txt': 'Unicode 名前\n'.encode() * 20,
        # 16-bit stereo "audio" and 24-bit "pixels": smooth data the delta-type filters suit.
        'wave.raw': bytes((i * 3 + (i >> 8)) & 0xFF for i in range(60000)),
        'noise.bin': rnd.randbytes(70000),
    }
    if big:
        # Over 4 MiB, so that the decoder's window wraps: random pieces repeated at far distances.
        chunk = rnd.randbytes(1 << 20)
        files['big/big.bin'] = chunk + text[:1 << 20] + chunk[::-1] + chunk + text[:600000] + chunk
    for i, (name, data) in enumerate(sorted(files.items())):
        write(os.path.join(root, name), data, t + i * 1_234_567_800, readonly=name == 'ro.txt')
    return files


def compare_tree(src, dst, label):
    ok = True
    for dirpath, _, names in os.walk(src):
        for n in names:
            a = os.path.join(dirpath, n)
            rel = os.path.relpath(a, src)
            b = os.path.join(dst, rel)
            if not check(os.path.isfile(b), f'{label}: {rel} missing'):
                ok = False
                continue
            sa, sb = os.stat(a), os.stat(b)
            with open(a, 'rb') as fa, open(b, 'rb') as fb:
                ok &= check(fa.read() == fb.read(), f'{label}: {rel} differs')
            ok &= check(sa.st_mtime_ns == sb.st_mtime_ns,
                        f'{label}: {rel} time {sb.st_mtime_ns} != {sa.st_mtime_ns}')
            ok &= check((sa.st_mode & 0o200) == (sb.st_mode & 0o200),
                        f'{label}: {rel} read-only attribute not kept')
    for dirpath, _, names in os.walk(dst):
        for n in names:
            rel = os.path.relpath(os.path.join(dirpath, n), dst)
            ok &= check(os.path.exists(os.path.join(src, rel)), f'{label}: extra file {rel}')
    return ok


def volumes(archive):
    base = archive[:-4]
    out = [archive]
    i = 0
    while os.path.exists(f'{base}.v{i:02d}'):
        out.append(f'{base}.v{i:02d}')
        i += 1
    return out


def listed(archive, pw):
    """name -> size for every file line of every volume (a split file counts once)."""
    entries = {}
    for vol in volumes(archive):
        rc, out, err = run([VOKX, 'l'] + pw + [vol])
        check(rc == 0, f'l {vol}: exit {rc} {err}')
        for line in out.splitlines()[1:]:
            parts = line.split(None, 7)
            if len(parts) < 8 or parts[4].startswith('D'):
                continue
            name = parts[7].rstrip().rstrip('*<> ').rstrip()
            entries[name] = int(parts[0])
    return entries


def main():
    top = tempfile.mkdtemp(prefix='vok-e2e-')
    try:
        src = os.path.join(top, 'src')
        small = make_tree(src, big=False)
        bigsrc = os.path.join(top, 'bigsrc')
        big = make_tree(bigsrc, big=True)
        comment = os.path.join(top, 'comment.txt')
        with open(comment, 'wb') as f:
            f.write(b';The comment is the SFX script\r\nSilent=1\r\nTitle=Some "title"\r\n')

        # (label, switches, password, tree)
        matrix = [
            ('m0', ['-m0'], None, 'small'),
            ('m1', ['-m1'], None, 'small'),
            ('m2', ['-m2'], None, 'small'),
            ('m3', ['-m3'], None, 'small'),
            ('m4', ['-m4'], None, 'small'),
            ('m5', ['-m5'], None, 'small'),
            ('m3-solid-big', ['-m3', '-s'], None, 'big'),
            ('m0-big', ['-m0'], None, 'big'),
            ('ppm', ['-m3', '-mcppm'], None, 'small'),
            ('ppm-solid-o16', ['-m5', '-s', '-mcppm', '-mco16', '-mcm24'], None, 'small'),
            ('auto-solid', ['-m3', '-s', '-mcauto'], None, 'small'),
            ('auto-big', ['-m2', '-mcauto'], None, 'big'),
            ('x86', ['-m3', '-mfx86'], None, 'small'),
            ('x86jmp-solid', ['-m3', '-s', '-mfx86jmp'], None, 'small'),
            ('delta', ['-m3', '-mfdelta:4'], None, 'small'),
            ('audio', ['-m3', '-mfaudio:2'], None, 'small'),
            ('rgb', ['-m3', '-mfrgb:300'], None, 'small'),
            ('text', ['-m3', '-mftext'], None, 'small'),
            ('filters-off', ['-m3', '-mfoff'], None, 'small'),
            ('aes', ['-m3'], 'pässwörd', 'small'),
            ('aes-stored', ['-m0'], 'pw', 'small'),
            ('aes-headers-solid', ['-m3', '-s', '-z' + comment], ('hp', 'geheim 秘密'), 'small'),
            ('volumes-stored', ['-m0', '-v1m'], None, 'big'),
            ('volumes-solid-aes', ['-m3', '-s', '-v300k'], 'vol', 'big'),
            ('volumes-ppm', ['-m3', '-mcppm', '-v200k', '-z' + comment], None, 'small'),
            ('comment', ['-m1', '-z' + comment], None, 'small'),
        ]
        for label, switches, password, which in matrix:
            tree = src if which == 'small' else bigsrc
            files = small if which == 'small' else big
            archive = os.path.join(top, label + '.vok')
            sw = list(switches)
            pw = []
            if isinstance(password, tuple):
                sw.append('-hp' + password[1])
                pw = ['-p' + password[1]]
            elif password:
                sw.append('-p' + password)
                pw = ['-p' + password]
            # "." stores the folder's contents under their own names.
            p = subprocess.run([VOKPACK, 'a', '-idp'] + sw + [archive, '.'], cwd=tree,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
            if not check(p.returncode == 0, f'{label}: vokpack exit {p.returncode} {p.stderr[-400:]}'):
                continue
            rc, _, err = run([VOKX, 't'] + pw + [archive])
            check(rc == 0, f'{label}: t exit {rc} {err[-400:]}')
            out = os.path.join(top, 'x-' + label)
            rc, _, err = run([VOKX, 'x', '-y'] + pw + ['-o' + out, archive])
            if check(rc == 0, f'{label}: x exit {rc} {err[-400:]}'):
                compare_tree(tree, out, label)
            want = {k.replace('/', '\\'): len(v) for k, v in files.items()}
            got = listed(archive, pw)
            check(got == want, f'{label}: listing {sorted(set(got.items()) ^ set(want.items()))}')
            rc, text, err = run([VOKX, 'c'] + pw + [archive])
            expected = open(comment, 'rb').read().decode() if '-z' + comment in switches else ''
            check(rc == 0 and text.replace('\r\n', '\n') == expected.replace('\r\n', '\n'),
                  f'{label}: comment {rc} {text!r}')
            if which == 'big':
                for vol in volumes(archive):
                    os.remove(vol)
                shutil.rmtree(out, ignore_errors=True)

        # A damaged byte in the packed data: a CRC error (exit 3), and no file is left behind.
        victim = os.path.join(top, 'victim')
        data = small['text.txt'][:90000] + small['noise.bin'] + small['wave.raw']
        write(os.path.join(victim, 'v.dat'), data, 1_600_000_000_000_000_000)
        for label, switches, password in [
                ('stored', ['-m0'], None), ('lz', ['-m3'], None), ('lz-solid', ['-m5', '-s'], None),
                ('ppm', ['-m3', '-mcppm'], None), ('delta', ['-m3', '-mfdelta:4'], None),
                ('aes', ['-m3'], 'pw'), ('aes-stored', ['-m0'], 'pw')]:
            archive = os.path.join(top, 'damaged-' + label + '.vok')
            sw = switches + (['-p' + password] if password else [])
            pw = ['-p' + password] if password else []
            p = subprocess.run([VOKPACK, 'a', '-idp'] + sw + [archive, '.'], cwd=victim,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)
            if not check(p.returncode == 0, f'damaged {label}: vokpack exit {p.returncode}'):
                continue
            raw = bytearray(open(archive, 'rb').read())
            for where in (0.3, 0.6, 0.9):
                damaged = bytearray(raw)
                damaged[int(len(raw) * where)] ^= 0x10
                bad = archive + '.bad.vok'
                open(bad, 'wb').write(damaged)
                rc, _, err = run([VOKX, 't'] + pw + [bad])
                check(rc == 3, f'damaged {label}@{where}: t exit {rc}')
                out = os.path.join(top, f'xd-{label}-{where}')
                rc, _, err = run([VOKX, 'x', '-y'] + pw + ['-o' + out, bad])
                check(rc == 3, f'damaged {label}@{where}: x exit {rc}')
                left = [os.path.join(d, n) for d, _, ns in os.walk(out) for n in ns]
                check(not left, f'damaged {label}@{where}: left behind {left}')
    finally:
        for d, _, _ in os.walk(top):
            os.chmod(d, 0o755)
        shutil.rmtree(top, ignore_errors=True)
    if failures:
        print(f'{len(failures)} failure(s)')
        return 1
    print('all good')
    return 0


if __name__ == '__main__':
    sys.exit(main())
