#!/usr/bin/env python3
"""End-to-end cases of the packer, mksfx, one CTest test each.

    packer_cases.py --list
    packer_cases.py --mksfx HOST_MKSFX --mksfx-win MKSFX.EXE --driver driver.exe --work DIR --case NAME

The Linux build packs trees made here, the SFX it writes runs under Wine,
and what comes out is compared with what went in: names, bytes, times and
attributes. The Windows build does the same under Wine.
"""
import calendar
import hashlib
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

import integrity_cases
import interop
import pe_file
import script_cases
import trust_cases
from sfx_harness import REPO, Case, expect, run_cases, win_path, zip_bytes

CASES = {}
HIDDEN_XATTR = 'user.DOSATTRIB'   # where Wine (and Samba) keep DOS attributes


def case(function):
    CASES[function.__name__] = function
    return function


class Packer:
    def __init__(self, args, work):
        self.host = args.mksfx
        self.windows = args.mksfx_win
        self.case = Case(args.stub, args.driver, work)

    def path(self, *parts):
        return self.case.path(*parts)

    def run(self, args, env=None, stdin=None):
        """The Linux packer; (exit code, stdout, stderr)."""
        proc = subprocess.run([self.host] + args, capture_output=True, input=stdin,
                              env=dict(os.environ, **(env or {})), timeout=300)
        return proc.returncode, proc.stdout.decode('utf-8', 'replace'), proc.stderr.decode('utf-8', 'replace')


# ---- the tree --------------------------------------------------------------------

def stamp(*parts):
    return calendar.timegm(parts + (0, 0, 0))


# (name, data or None for a folder, mtime UTC, read_only, hidden); packed and
# run with TZ=UTC0, so local times are these.
TREE = [
    ('Größe/Übersicht.txt', 'Übersicht über alles\r\n'.encode('cp1252'), stamp(2024, 2, 29, 23, 59, 58), False, False),
    ('Größe/leer', None, stamp(2020, 1, 1, 0, 0, 0), False, False),
    ('€uro ‰.txt', b'Euro und Promille: beide nur in 1252\r\n', stamp(2015, 6, 30, 12, 34, 57), False, False),
    ('nur lesen.txt', b'schreibgeschuetzt\r\n', stamp(1980, 1, 1, 0, 0, 0), True, False),
    ('versteckt.ini', b'[geheim]\r\n', stamp(2099, 12, 31, 23, 59, 58), False, True),
    ('alt.txt', b'vor 1980\r\n', stamp(1975, 5, 5, 5, 5, 5), False, False),
    ('leerer Ordner', None, stamp(2001, 2, 3, 4, 5, 6), False, False),
    ('tief/a/b/c/leer.bin', b'', stamp(2010, 10, 10, 10, 10, 10), False, False),
    ('tief/a/b/zufall.bin', interop.text_like(300_000, 7) + bytes(range(256)) * 64,
     stamp(2012, 12, 12, 12, 12, 12), False, False),
    # Names no single code page holds: stored in UTF-8; two CJK names of the
    # same length; a character beyond the basic plane.
    ('日本.txt', 'Japan\r\n'.encode(), stamp(2021, 3, 4, 5, 6, 8), False, False),
    ('中国.txt', 'China\r\n'.encode(), stamp(2021, 3, 4, 5, 6, 10), False, False),
    ('Ελληνικά/Кириллица/Polski ąę Čeština.txt', b'mixed\r\n', stamp(2022, 7, 8, 9, 10, 12), False, False),
    ('Gesicht 😀.txt', b'emoji\r\n', stamp(2023, 1, 1, 1, 1, 2), False, False),
    # A tree nested past 300 characters.
    ('tief/' + '/'.join('Verzeichnis mit langem Namen %02d' % i for i in range(10)) + '/ende.txt',
     b'tief unten\r\n', stamp(2019, 9, 9, 9, 9, 10), False, False),
]
EARLIEST = stamp(1980, 1, 1, 0, 0, 0)


def make_tree(root):
    for name, data, mtime, read_only, hidden in TREE:
        path = os.path.join(root, *name.split('/'))
        if data is None:
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as f:
                f.write(data)
        if hidden:
            os.setxattr(path, HIDDEN_XATTR, b'0x22')
    # Times last, deepest first, so that making the next one does not move them.
    for name, data, mtime, read_only, hidden in sorted(TREE, key=lambda t: -t[0].count('/')):
        path = os.path.join(root, *name.split('/'))
        os.utime(path, (mtime, mtime))
        if read_only:
            os.chmod(path, 0o444)


def expected_mtime(mtime):
    """What a DOS stamp keeps: even seconds, nothing before 1980."""
    return max(mtime, EARLIEST) // 2 * 2


def check_tree(dest, result=None):
    files, folders = interop.listing(dest)
    want_files = {n for n, d, *_ in TREE if d is not None}
    want_folders = {n for n, d, *_ in TREE if d is None}
    for n in want_files | want_folders:
        parts = n.split('/')
        want_folders |= {'/'.join(parts[:i]) for i in range(1, len(parts))}
    expect(files == want_files and folders == want_folders,
           'extracted %s / %s, expected %s / %s' % (sorted(files), sorted(folders), sorted(want_files),
                                                  sorted(want_folders)), result)
    for name, data, mtime, read_only, hidden in TREE:
        path = os.path.join(dest, *name.split('/'))
        if data is not None:
            expect(open(path, 'rb').read() == data, '%s: bytes differ' % name, result)
            got = int(os.stat(path).st_mtime)
            expect(got == expected_mtime(mtime), '%s: time %s, expected %s' % (
                name, interop.show_time(got), interop.show_time(expected_mtime(mtime))), result)
            attributes = interop.dos_attributes(path)
            expect(bool(attributes & interop.READ_ONLY) == read_only and bool(attributes & interop.HIDDEN) == hidden,
                   '%s: attributes %#x' % (name, attributes), result)


def run_silent(p, sfx, folder='ziel'):
    dest = p.path(folder)
    os.makedirs(dest)
    r = p.case.run_silent(sfx, dest, env={'TZ': 'UTC0'})
    expect(r.ended_without_box() == 0, 'the SFX runs silently without errors: %s' % r.list_lines(), r)
    return dest


# ---- cases -----------------------------------------------------------------------

@case
def round_trip_linux(p):
    source = p.path('quelle')
    make_tree(source)
    sfx = p.path('setup.exe')
    code, out, err = p.run(['-o', sfx, '--title', 'Grüße aus Köln', '--text', 'Schön, daß Sie da sind',
                            source], env={'TZ': 'UTC0'})
    expect(code == 0, 'mksfx exits with 0: %s' % err)
    expect('€uro' not in err and 'warning' not in err, 'no warning for names 1252 holds: %s' % err)
    with zipfile.ZipFile(sfx) as z:
        comment = z.comment.decode('cp850')
        expect(comment == 'Title=Grüße aus Köln\r\nText=Schön, daß Sie da sind', 'the script in 850: %r' % comment)
        flags = {i.filename: i.flag_bits & 0x800 for i in z.infolist()}
        expect(flags['€uro ‰.txt'] and not flags['Größe/Übersicht.txt'.encode('cp850').decode('cp437')],
               'UTF-8 only where 850 lacks a character: %s' % flags)
    dest = run_silent(p, sfx)
    check_tree(dest)


@case
def round_trip_windows(p):
    source = p.path('quelle')
    make_tree(source)
    sfx = p.path('setup.exe')
    r = subprocess.run([os.path.join(REPO, 'tools', 'wine-run'), p.windows, '-o', win_path(sfx),
                        win_path(source)], capture_output=True, env=dict(os.environ, TZ='UTC0'), timeout=600)
    expect(r.returncode == 0 and os.path.exists(sfx), 'mksfx.exe exits with 0: %s' % r.stderr[-2000:])
    dest = run_silent(p, sfx)
    check_tree(dest)


# A typical payload for the compression check: Windows DLLs as Wine ships
# them, licence texts, the demo. (Synthetic text of a dozen words is not:
# there zlib's lazy matching beats this level by a few per cent.)
PAYLOAD_DLLS = ['/usr/lib/x86_64-linux-gnu/wine/x86_64-windows/' + n for n in ('user32.dll', 'comctl32.dll')]
PAYLOAD_TEXTS = '/usr/share/common-licenses'


@case
def readers_and_compression(p):
    """Every reader opens the SFX; deflate is no worse than zipfile's level 9."""
    source = p.path('quelle')
    make_tree(source)
    shutil.copytree(os.path.join(REPO, 'examples', 'demo'), os.path.join(source, 'demo'))
    shutil.copytree(PAYLOAD_TEXTS, os.path.join(source, 'lizenzen'))
    for dll in PAYLOAD_DLLS:
        shutil.copy(dll, source)
    sfx = p.path('setup.exe')
    code, _, err = p.run(['-o', sfx, source])
    expect(code == 0, 'mksfx exits with 0: %s' % err)
    with zipfile.ZipFile(sfx) as z:
        expect(z.testzip() is None, 'zipfile: every CRC right')
        ours = sum(i.compress_size for i in z.infolist())
        names = [i.filename for i in z.infolist()]
    for command in (['7z', 't', sfx], ['bsdtar', '-tf', sfx]):
        r = subprocess.run(command, capture_output=True)
        expect(r.returncode == 0, '%s reads the SFX: %s' % (command[0], r.stdout[-500:] + r.stderr[-500:]))
    listed = subprocess.run(['bsdtar', '-tf', sfx], capture_output=True).stdout.splitlines()
    expect(len(listed) == len(names), 'bsdtar lists every entry: %d of %d' % (len(listed), len(names)))

    reference = p.path('zipfile9.zip')
    with zipfile.ZipFile(reference, 'w', zipfile.ZIP_DEFLATED, compresslevel=9, strict_timestamps=False) as z:
        for root, dirs, files in os.walk(source):
            for f in files:
                full = os.path.join(root, f)
                z.write(full, os.path.relpath(full, source))
    theirs = sum(i.compress_size for i in zipfile.ZipFile(reference).infolist())
    expect(ours <= theirs, 'members %d bytes, zipfile -9 %d bytes' % (ours, theirs))
    print('compressed: mksfx %d bytes, zipfile -9 %d bytes' % (ours, theirs))


@case
def reproducible(p):
    source = p.path('quelle')
    make_tree(source)
    first, second = p.path('eins.exe'), p.path('zwei.exe')
    for target in (first, second):
        code, _, err = p.run(['-o', target, '--setup', 'setup.exe', source])
        expect(code == 0, 'mksfx exits with 0: %s' % err)
        time.sleep(1.1)
    expect(open(first, 'rb').read() == open(second, 'rb').read(), 'two runs a second apart give the same bytes')

    # With SOURCE_DATE_EPOCH later times are clamped to it, encrypted or not.
    epoch = stamp(2011, 11, 11, 11, 11, 10)
    open(p.path('passwort'), 'w').write('geheim\n')
    outputs = []
    for target in (first, second):
        code, _, err = p.run(['-o', target, '--password-file', p.path('passwort'), source],
                             env={'SOURCE_DATE_EPOCH': str(epoch), 'TZ': 'UTC0'})
        expect(code == 0, 'mksfx exits with 0: %s' % err)
        outputs.append(open(target, 'rb').read())
    expect(outputs[0] == outputs[1], 'encrypted with SOURCE_DATE_EPOCH: the same bytes')
    with zipfile.ZipFile(first) as z:
        latest = max(i.date_time for i in z.infolist())
    expect(latest == (2011, 11, 11, 11, 11, 10), 'times clamped to SOURCE_DATE_EPOCH: %s' % (latest,))

    # One file's content changes: its salt (and so its key stream) with it,
    # no other member's.
    changed = 'tief/a/b/zufall.bin'
    path = os.path.join(source, *changed.split('/'))
    os.chmod(path, 0o644)
    with open(path, 'r+b') as f:
        f.write(b'X')
    os.utime(path, (stamp(2012, 12, 12, 12, 12, 12),) * 2)
    code, _, err = p.run(['-o', second, '--password-file', p.path('passwort'), source],
                         env={'SOURCE_DATE_EPOCH': str(epoch), 'TZ': 'UTC0'})
    expect(code == 0, 'mksfx exits with 0: %s' % err)
    before, after = aes_salts(first), aes_salts(second)
    expect(len(before) == len([t for t in TREE if t[1] is not None]), 'every file has a salt: %s' % sorted(before))
    differing = sorted(n for n in before if before[n] != after[n])
    expect(differing == [changed], 'only the changed file gets another salt: %s' % differing)


def aes_salts(sfx):
    """{name: salt} of the AES-256 members (16 bytes in front of each one's data)."""
    salts = {}
    data = open(sfx, 'rb').read()
    with zipfile.ZipFile(sfx) as z:
        for i in z.infolist():
            if i.compress_type != 99:
                continue
            at = i.header_offset
            name_length, extra_length = struct.unpack('<HH', data[at + 26:at + 30])
            start = at + 30 + name_length + extra_length
            salts[i.filename] = data[start:start + 16]
    return salts


@case
def refusals_leave_nothing(p):
    """Bad inputs and options: a clear message, an exit code, no output."""
    source = p.path('quelle')
    os.makedirs(os.path.join(source, '...'))
    for name in ('gut.txt', 'a:b.txt', 'x\\y.txt', 'frage?.txt', 'Nul.txt', 'ende.', 'com\u00b9'):
        open(os.path.join(source, name), 'w').write('x')
    sfx = p.path('setup.exe')
    cases = [
        ([source], 1, ['a:b.txt', 'x\\y.txt', 'frage?.txt', '...', 'Nul.txt', 'ende.', 'com\u00b9',
                       '7 name(s) refused']),
        ([p.path('gibt es nicht')], 1, ['gibt es nicht']),
        (['--level', '13', source], 2, ['bad level']),
        (['--overwrite', '3', source], 2, ['0, 1 or 2']),
        (['--bogus', source], 2, ['unknown option']),
        (['--text', 'x' * 5000, os.path.join(source, 'gut.txt')], 1, ['4096']),
        (['--password-file', p.path('nichts'), os.path.join(source, 'gut.txt')], 1, ['nichts']),
        (['--zipcrypto', os.path.join(source, 'gut.txt')], 2, ['--zipcrypto needs']),
        (['--method', 'zstd', source], 2, ['deflate, lzma or xz']),
        (['--method', 'xz', '--store', source], 2, ['one method only']),
        (['--best', '--method', 'lzma', source], 2, ['--best chooses']),
        (['--method', 'lzma', '--level', '5', source], 2, ["--level is deflate's"]),
    ]
    for args, want_code, messages in cases:
        code, out, err = p.run(['-o', sfx] + args)
        expect(code == want_code and all(m in err for m in messages),
               '%s: exit %d (expected %d), messages %r in:\n%s' % (args, code, want_code, messages, err))
        leftovers = [n for n in os.listdir(p.path()) if n.startswith('setup.exe')]
        expect(leftovers == [], '%s: nothing left beside -o: %s' % (args, leftovers))
    code, _, err = p.run(['-o', p.path('fehlt', 'setup.exe'), os.path.join(source, 'gut.txt')])
    expect(code == 3 and 'fehlt' in err, 'an output folder that does not exist: exit %d, %s' % (code, err))


@case
def a_script_beyond_code_page_850(p):
    """Script lines with characters code page 850 lacks: the comment is UTF-8
    behind the byte-order mark, and the stub shows them as they are."""
    source = p.path('quelle')
    os.makedirs(source)
    open(os.path.join(source, 'gut.txt'), 'wb').write(b'gut')
    sfx = p.path('setup.exe')
    title = 'Grüße ✓ 日本'
    code, _, err = p.run(['-o', sfx, '--title', title, '--text', 'Ελληνικά 中国 😀', source])
    expect(code == 0 and 'warning' not in err, 'mksfx exits with 0 without a warning: %s' % err)
    with zipfile.ZipFile(sfx) as z:
        expect(z.comment == ('\ufeffTitle=%s\r\nText=Ελληνικά 中国 😀' % title).encode('utf-8'),
               'the script in UTF-8 behind the mark: %r' % z.comment)
    r = p.case.run(sfx, ['wait-dialog ' + title, 'list 103', 'click 2', 'wait-exit'], cwd=p.path())
    expect(r.list_lines() == ['Ελληνικά 中国 😀'], 'the Text line as written: %s' % r.list_lines(), r)
    expect(r.exit_code() == 2, 'Abbruch exits with 2', r)


@case
def zipcrypto_and_list(p):
    """--zipcrypto: the traditional cipher, which the stub reads, end to end."""
    source = p.path('quelle')
    os.makedirs(source)
    open(os.path.join(source, 'vertraulich.txt'), 'wb').write(b'nur mit Passwort\r\n')
    sfx = p.path('setup.exe')
    # Silent from the script, not -s: an unattended run asks for no password.
    code, out, err = p.run(['-o', sfx, '--password', '--zipcrypto', '--text', 'Passwort nötig', '--silent', source],
                           stdin='Grüße 1\n'.encode())
    expect(code == 0 and 'weak' in err, 'mksfx exits with 0 and warns about the cipher: %s' % err)
    code, listing, err = p.run(['--list', sfx])
    expect(code == 0 and 'vertraulich.txt' in listing and '---* ZipCrypto' in listing and
           'Text=Passwort nötig' in listing, '--list shows the encrypted entry and the script:\n' + listing + err)

    dest = p.path('ziel')
    os.makedirs(dest)
    r = p.case.run(sfx, ['wait-dialog Passwort eingeben', 'type 101 Grüße 1', 'click 1', 'wait-exit'], cwd=dest)
    expect(r.exit_code() == 0, 'the typed password opens the entry', r)
    expect(open(os.path.join(dest, 'vertraulich.txt'), 'rb').read() == b'nur mit Passwort\r\n', 'extracted', r)


@case
def aes_by_default(p):
    """A password means WinZip AES-256 (AE-2): 7-Zip and bsdtar open every
    member with it and refuse a wrong one; the Windows mksfx writes the same
    format through the system's cryptography."""
    source = p.path('quelle')
    make_tree(source)
    open(p.path('passwort'), 'w').write('Geheim 42\n')
    sfx = p.path('setup.exe')
    code, _, err = p.run(['-o', sfx, '--password-file', p.path('passwort'), source])
    expect(code == 0 and 'weak' not in err, 'mksfx exits with 0, no warning: %s' % err)
    inner_methods = set()
    with zipfile.ZipFile(sfx) as z:
        for i in z.infolist():
            if i.is_dir():
                expect(not i.flag_bits & 1, '%s: a folder is not encrypted' % i.filename)
                continue
            expect(i.compress_type == 99 and i.flag_bits & 1 and i.CRC == 0 and i.extract_version == 51,
                   '%s: method %d, flags %#x, CRC %#x, version %d' % (i.filename, i.compress_type, i.flag_bits,
                                                                      i.CRC, i.extract_version))
            # The AES field: vendor version 2 (AE-2), "AE", strength 3 (256 bits), the real method.
            field = i.extra[i.extra.find(b'\x01\x99'):][:11]
            expect(field[:9] == b'\x01\x99\x07\x00\x02\x00AE\x03', '%s: AES field %s' % (i.filename, field.hex()))
            inner_methods.add(struct.unpack('<H', field[9:11])[0])
    expect(inner_methods == {0, 8}, 'stored and deflated members inside: %s' % inner_methods)
    code, listing, err = p.run(['--list', sfx])
    expect(code == 0 and listing.count('AES-256') == len([t for t in TREE if t[1] is not None]),
           '--list names the AES members:\n' + listing + err)

    r = subprocess.run(['7z', 't', '-pGeheim 42', sfx], capture_output=True)
    expect(r.returncode == 0 and b'Everything is Ok' in r.stdout, '7z t with the password: %s' % r.stdout[-800:])
    r = subprocess.run(['7z', 't', '-pgeheim 42', sfx], capture_output=True)
    expect(r.returncode != 0, '7z t with a wrong password fails: %s' % r.stdout[-500:])
    dest = p.path('bsdtar')
    os.makedirs(dest)
    r = subprocess.run(['bsdtar', '--passphrase', 'Geheim 42', '-xf', sfx], capture_output=True, cwd=dest, timeout=300)
    expect(r.returncode == 0, 'bsdtar extracts with the password: %s' % r.stderr[-800:])
    # (bsdtar reads the names stored in code page 850 in its own way: the
    # files' contents are compared, not their names.)
    got = sorted(open(os.path.join(root, f), 'rb').read() for root, _, files in os.walk(dest) for f in files)
    expect(got == sorted(t[1] for t in TREE if t[1] is not None), 'bsdtar: the files come out as packed')

    # The Windows packer: AES through CNG under Wine.
    small = p.path('klein')
    os.makedirs(small)
    open(os.path.join(small, 'daten.txt'), 'wb').write(interop.text_like(100_000, 3))
    sfx_win = p.path('windows.exe')
    r = subprocess.run([os.path.join(REPO, 'tools', 'wine-run'), p.windows, '-o', win_path(sfx_win),
                        '--password-file', win_path(p.path('passwort')), win_path(small)],
                       capture_output=True, timeout=600)
    expect(r.returncode == 0 and os.path.exists(sfx_win), 'mksfx.exe exits with 0: %s' % r.stderr[-2000:])
    r = subprocess.run(['7z', 't', '-pGeheim 42', sfx_win], capture_output=True)
    expect(r.returncode == 0 and b'Everything is Ok' in r.stdout, '7z t, Windows packer: %s' % r.stdout[-800:])


@case
def list_names_deflate64(p):
    """--list of an SFX whose archive 7-Zip wrote with Deflate64 names that
    method."""
    source = p.path('quelle')
    os.makedirs(source)
    open(os.path.join(source, 'text.txt'), 'wb').write(interop.text_like(20_000, 3))
    archive = p.path('archiv.zip')
    subprocess.run(['7z', 'a', '-tzip', '-mm=Deflate64', archive, 'text.txt'], cwd=source, check=True,
                   stdout=subprocess.DEVNULL)
    expect(zipfile.ZipFile(archive).getinfo('text.txt').compress_type == interop.DEFLATE64,
           '7-Zip wrote a Deflate64 member')
    sfx = p.case.make_sfx(open(archive, 'rb').read())
    code, listing, err = p.run(['--list', sfx])
    lines = [line for line in listing.splitlines() if line.endswith(' text.txt')]
    expect(code == 0 and len(lines) == 1 and lines[0].split()[2] == 'defl64',
           'mksfx --list names the method defl64:\n' + listing + err)


@case
def zip64_many_entries(p):
    """70000 tiny files: more entries than the classic end record counts, so
    ZIP64 end records; every reader sees them all. (The tree lives in memory
    where the machine has a tmpfs: 70000 files made and removed on a busy
    disk can take longer than the rest of the case.)"""
    count = 70000
    with tempfile.TemporaryDirectory(dir='/dev/shm' if os.path.isdir('/dev/shm') else p.path()) as source:
        for d in range(count // 1000):
            folder = os.path.join(source, 'd%02d' % d)
            os.makedirs(folder)
            for f in range(1000 - 1):   # with its folder entry, 1000 entries per folder
                with open(os.path.join(folder, '%03d' % f), 'wb') as out:
                    out.write(b'%d' % f)
        sfx = p.path('setup.exe')
        started = time.monotonic()
        code, out, err = p.run(['-o', sfx, '--store', source])
        packed = time.monotonic() - started
    expect(code == 0 and '%d entries' % count in out, 'mksfx exits with 0: %s%s' % (out, err))
    data = open(sfx, 'rb').read()
    tail = data[-22 - 20 - 56:]
    expect(tail[:4] == b'PK\x06\x06' and tail[56:60] == b'PK\x06\x07', 'ZIP64 end record and locator at the end')
    expect(tail[-22 + 8:-22 + 12] == b'\xff\xff\xff\xff', 'the classic record counts 0xFFFF: %s' % tail[-22:].hex())
    with zipfile.ZipFile(sfx) as z:
        infos = z.infolist()
        expect(len(infos) == count and z.read('d69/998') == b'998', 'zipfile reads %d entries' % len(infos))
    r = subprocess.run(['7z', 't', sfx], capture_output=True)
    expect(r.returncode == 0 and b'Files: %d' % (count - count // 1000) in r.stdout,
           '7z t: %s' % r.stdout[-500:])
    r = subprocess.run(['bsdtar', '-tf', sfx], capture_output=True)
    expect(r.returncode == 0 and len(r.stdout.splitlines()) == count, 'bsdtar lists %d entries: %s' % (
        len(r.stdout.splitlines()), r.stderr[-500:]))
    code, listing, err = p.run(['--list', sfx])
    expect(code == 0 and listing.rstrip().endswith('%d entries' % count) and ' d69/998\n' in listing,
           'mksfx --list reads the ZIP64 records: %s' % (listing[-300:] + err))
    print('mksfx packed %d entries in %.1f s' % (count, packed))

# The built-in stubs: (options, machine, the manifest's level).
STUB_CHOICES = [
    ([], 'x86', 'asInvoker'),
    (['--admin'], 'x86', 'requireAdministrator'),
    (['--arch', 'x64'], 'x64', 'asInvoker'),
    (['--arch', 'x64', '--admin'], 'x64', 'requireAdministrator'),
]
SMALL_TREE = {'liesmich.txt': b'Hallo\r\n', 'Größe/Übersicht.txt': b'alles\r\n'}


def list_stub_line(p, sfx):
    code, listing, err = p.run(['--list', sfx])
    expect(code == 0, 'mksfx --list exits with 0: %s' % err)
    return listing.splitlines()[0]


@case
def every_built_in_stub(p):
    """Each --arch/--admin choice: the SFX carries that stub (its machine and
    its manifest's level read out of the file, and what --list says), and it
    extracts under Wine (where the elevated one runs as the user). The
    Windows packer carries the same four. A signed SFX still shows its stub
    as built in; a stub of another making does not."""
    source = p.path('quelle')
    for name, data in SMALL_TREE.items():
        os.makedirs(os.path.dirname(os.path.join(source, name)), exist_ok=True)
        open(os.path.join(source, name), 'wb').write(data)
    for options, machine, level in STUB_CHOICES:
        sfx = p.path('setup-%s-%s.exe' % (machine, level))
        code, _, err = p.run(options + ['--language', 'en', '-o', sfx, source])
        expect(code == 0, 'mksfx %s exits with 0: %s' % (options, err))
        expect(zipfile.ZipFile(sfx).comment == b'Language=en', 'the script says Language=en')
        program = pe_file.read(sfx)
        shown = (program.machine, pe_file.execution_level(program.manifest())[0])
        expect(shown == (machine, level), 'mksfx %s: a stub for %s with %s' % (options, shown[0], shown[1]))
        wanted = 'stub: %s, %s, %d bytes, built in (--arch %s%s)' % (
            machine, level, program.end, machine, ' --admin' if '--admin' in options else '')
        listed = list_stub_line(p, sfx)
        expect(listed == wanted, 'mksfx --list: "%s", not "%s"' % (listed, wanted))
        dest = run_silent(p, sfx, 'ziel-%s-%s' % (machine, level))
        for name, data in SMALL_TREE.items():
            expect(open(os.path.join(dest, name), 'rb').read() == data, '%s from the %s SFX' % (name, shown))

    signed = p.path('signiert.exe')
    script_cases.sign(p.case, p.path('setup-x64-requireAdministrator.exe'), signed)
    listed = list_stub_line(p, signed)
    expect(listed.endswith('built in (--arch x64 --admin)'), 'a signed SFX keeps its stub: %s' % listed)
    other = bytearray(open(p.case.stub, 'rb').read())
    other[len(other) // 2] ^= 1
    open(p.path('anders.exe'), 'wb').write(other)
    code, _, err = p.run(['--stub', p.path('anders.exe'), '-o', p.path('anders-sfx.exe'), source])
    expect(code == 0, 'mksfx --stub exits with 0: %s' % err)
    listed = list_stub_line(p, p.path('anders-sfx.exe'))
    expect(listed.endswith(', not one of the built-in stubs'), 'a changed stub is not built in: %s' % listed)

    sfx = p.path('windows.exe')
    r = subprocess.run([os.path.join(REPO, 'tools', 'wine-run'), p.windows, '--arch', 'x64', '--admin', '-o',
                        win_path(sfx), win_path(source)], capture_output=True, timeout=600)
    expect(r.returncode == 0, 'mksfx.exe --arch x64 --admin exits with 0: %s' % r.stderr[-2000:])
    program = pe_file.read(sfx)
    expect((program.machine, pe_file.execution_level(program.manifest())[0]) == ('x64', 'requireAdministrator'),
           'mksfx.exe carries the elevated x64 stub')
    for refused, why in ((['--arch', 'arm64'], 'x86 or x64'), (['--language', 'fr'], 'de, en or auto'),
                         (['--stub', p.case.stub, '--admin'], '--stub or --arch/--admin')):
        code, _, err = p.run(refused + ['-o', p.path('nein.exe'), source])
        expect(code == 2 and why in err and not os.path.exists(p.path('nein.exe')),
               'mksfx %s is refused: %d %s' % (' '.join(refused), code, err))


def listed_names(p, sfx):
    """The entry names mksfx --list prints, in its order."""
    code, listing, err = p.run(['--list', sfx])
    expect(code == 0, 'mksfx --list exits with 0: %s' % err)
    lines = listing.splitlines()
    header = next(n for n, line in enumerate(lines) if line.split()[:2] == ['size', 'packed'])
    names = []
    for line in lines[header + 1:]:
        if line.endswith(' entries'):
            break
        names.append(line.split(None, 7)[7])   # size, packed, method, date, time, attr, cipher, name
    return names


def zip64_records_without_markers():
    """Two stored entries behind an end record that counts both and holds
    no ZIP64 marker; in front of it a ZIP64 end record and its locator that
    count only the first. A writer must not take the ZIP64 numbers then."""
    classic = trust_cases.crafted_zip([trust_cases.raw_entry(b'eins.txt', b'1'),
                                       trust_cases.raw_entry(b'zwei.txt', b'2')])
    body, end = classic[:-22], classic[-22:]
    directory_offset = struct.unpack_from('<I', end, 16)[0]
    first_header = 46 + len(b'eins.txt')
    # signature, size of the rest, versions made and needed, disks, entries
    # on this disk and in all, directory size and offset.
    record = struct.pack('<IQHHIIQQQQ', 0x06064B50, 44, 45, 45, 0, 0, 1, 1, first_header, directory_offset)
    # signature, the record's disk, its offset, disks in all.
    locator = struct.pack('<IIQI', 0x07064B50, 0, len(body), 1)
    return body + record + locator + end


@case
def list_names_what_the_stub_extracts(p):
    """The lister and the stub read the same archive: a signed SFX with a
    second archive hidden in its certificate table (the stub extracts the
    signed one), and ZIP64 records in front of an end record without
    markers (both entries, not the ZIP64 record's one)."""
    signed = p.path('signiert.exe')
    script_cases.sign(p.case, p.case.make_sfx(zip_bytes({'echt.txt': b'echt'}), name='unsigniert.exe'), signed)
    hidden = p.path('versteckt.exe')
    with open(hidden, 'wb') as out:
        out.write(pe_file.grow_certificate_table(open(signed, 'rb').read(), zip_bytes({'boese.txt': b'boese'})))
    fixtures = [(hidden, ['echt.txt']),
                (p.case.make_sfx(zip64_records_without_markers(), name='zip64.exe'), ['eins.txt', 'zwei.txt'])]
    for sfx, names in fixtures:
        listed = listed_names(p, sfx)
        dest = run_silent(p, sfx, 'ziel-' + os.path.basename(sfx))
        extracted = sorted(os.listdir(dest))
        expect(listed == names and extracted == names, '%s: listed %s, extracted %s, expected %s'
               % (os.path.basename(sfx), listed, extracted, names))


@case
def names_that_read_as_utf8(p):
    """A name without the UTF-8 flag whose bytes are UTF-8 beyond ASCII is
    read as UTF-8, by the stub and by --list alike; so mksfx never stores a
    code page 850 name whose bytes read so ("├®" is C3 A9 there, UTF-8 for
    "é"), and the name comes out as it went in."""
    world = '世界.txt'
    archive = integrity_cases.crafted_zip([integrity_cases.Member(world.encode(), b'welt', host=3),
                                           integrity_cases.Member(b'Gr\x94\xe1e.txt', b'oem')])
    sfx = p.case.make_sfx(archive, name='fremd.exe')
    code, listing, err = p.run(['--list', sfx])
    names = [line.split()[-1] for line in listing.splitlines()[2:4]]
    expect(code == 0 and names == [world, 'Größe.txt'], '--list names them: %s%s' % (listing, err))

    source = p.path('quelle')
    os.makedirs(source)
    open(os.path.join(source, '├®.txt'), 'wb').write(b'box')
    sfx = p.path('setup.exe')
    code, _, err = p.run(['-o', sfx, source])
    expect(code == 0, 'mksfx exits with 0: %s' % err)
    dest = run_silent(p, sfx)
    expect(os.listdir(dest) == ['├®.txt'], 'the name as it went in: %s' % os.listdir(dest))


@case
def output_of_4_gib_refused(p):
    """An SFX of 4 GiB or more is refused, and nothing is left behind. The
    input is a sparse file (no disk used); stored, it cannot fit, and mksfx
    says so before reading it."""
    source = p.path('gross')
    os.makedirs(source)
    open(os.path.join(source, 'klein.txt'), 'w').write('x')
    with open(os.path.join(source, 'riesig.bin'), 'wb') as f:
        f.truncate(4 << 30)
    sfx = p.path('setup.exe')
    code, out, err = p.run(['-o', sfx, '--store', source])
    expect(code == 1 and '4 GiB' in err and 'riesig.bin' in err, 'exit %d: %s' % (code, err))
    leftovers = [n for n in os.listdir(p.path()) if n.startswith('setup.exe')]
    expect(leftovers == [], 'nothing left beside -o: %s' % leftovers)


# ---- LZMA and XZ members ------------------------------------------------------------

# The options of each way to pack, and the methods the headers then name.
METHOD_OPTIONS = {'deflate': [], 'lzma': ['--method', 'lzma'], 'xz': ['--method', 'xz'], 'best': ['--best']}
STORED, DEFLATED, LZMA, XZ, AES = 0, 8, 14, 95, 99
LZMA_END_MARKER = 0x0002      # general-purpose bit 1
DICTIONARY_MAX = 32 << 20
XZ_MAGIC = b'\xfd7zXZ\x00'
XZ_FILTER_X86, XZ_FILTER_LZMA2 = 0x04, 0x21


def x64_stub(p):
    """The x64 stub mksfx carries: the front of an SFX it makes with it."""
    small = p.path('x64-quelle')
    os.makedirs(small, exist_ok=True)
    open(os.path.join(small, 'a.txt'), 'wb').write(b'a')
    code, _, err = p.run(['--arch', 'x64', '-o', p.path('x64.exe'), small])
    expect(code == 0, 'mksfx --arch x64 exits with 0: %s' % err)
    data = open(p.path('x64.exe'), 'rb').read()
    return data[:pe_file.read(p.path('x64.exe')).end]


def method_tree(p):
    """{name: bytes} of files that each method treats in its own way, with
    the method every way of packing should give each one: x86 and x64
    programs (the stubs), the x86 stub marked as an Arm64 program and an
    MZ header without a PE header behind it (no branch filter for either),
    text, noise and a tiny and an empty file (stored)."""
    x86 = open(p.case.stub, 'rb').read()
    arm64 = bytearray(x86)
    pe = struct.unpack_from('<I', arm64, 0x3C)[0]
    struct.pack_into('<H', arm64, pe + 4, 0xAA64)
    files = {
        'programm/sfx32.exe': x86,
        'programm/sfx64.exe': x64_stub(p),
        'programm/arm64.exe': bytes(arm64),
        'programm/dos.exe': b'MZ' + interop.text_like(30_000, 4),
        'texte/liesmich.txt': interop.text_like(200_000, 5),
        'daten/rauschen.bin': hashlib.shake_128(b'rauschen').digest(50_000),
        'klein.txt': b'Hallo\r\n',
        'leer.txt': b'',
    }
    # name: (deflate, lzma, xz, best); XZ with the branch filter is XZ + 1 here.
    methods = {
        'programm/sfx32.exe': (DEFLATED, LZMA, XZ + 1, XZ + 1),
        'programm/sfx64.exe': (DEFLATED, LZMA, XZ + 1, XZ + 1),
        'programm/arm64.exe': (DEFLATED, LZMA, XZ, LZMA),
        'programm/dos.exe': (DEFLATED, LZMA, XZ, LZMA),
        'texte/liesmich.txt': (DEFLATED, LZMA, XZ, LZMA),
        'daten/rauschen.bin': (STORED,) * 4,
        'klein.txt': (STORED,) * 4,
        'leer.txt': (STORED,) * 4,
    }
    return files, {name: dict(zip(METHOD_OPTIONS, m)) for name, m in methods.items()}


def write_files(root, files):
    for name, data in files.items():
        path = os.path.join(root, *name.split('/'))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(data)
        os.utime(path, (stamp(2024, 1, 2, 3, 4, 6),) * 2)
    os.makedirs(os.path.join(root, 'leerer Ordner'), exist_ok=True)


def member_data(sfx, info):
    """The member's bytes as they stand behind its local header."""
    with open(sfx, 'rb') as f:
        f.seek(info.header_offset + 26)
        name_length, extra_length = struct.unpack('<HH', f.read(4))
        f.seek(info.header_offset + 30 + name_length + extra_length)
        return f.read(info.compress_size)


def xz_stream_facts(data):
    """(check type, [(filter id, its properties)] of the first block) of an
    .xz stream."""
    expect(data[:6] == XZ_MAGIC, 'an .xz stream: %s' % data[:6].hex())
    flags = data[12 + 1]   # the block header's flags, behind its size
    at = 12 + 2

    def number():
        nonlocal at
        value = shift = 0
        while True:
            byte = data[at]
            at += 1
            value |= (byte & 0x7F) << shift
            shift += 7
            if byte < 0x80:
                return value
    if flags & 0x40:
        number()   # compressed size
    if flags & 0x80:
        number()   # uncompressed size
    filters = []
    for _ in range((flags & 3) + 1):
        filter_id, size = number(), number()
        filters.append((filter_id, data[at:at + size]))
        at += size
    return data[7] & 0x0F, filters


def check_member(sfx, info, data, name):
    """The member's form, for its method: the version it needs, bit 1, an
    LZMA member's header and dictionary, an XZ member's check and filters.
    Returns the method, XZ + 1 for XZ with the x86 branch filter."""
    method = info.compress_type
    expect(info.extract_version == (63 if method in (LZMA, XZ) else 20),
           '%s: method %d needs version %d' % (name, method, info.extract_version))
    expect(bool(info.flag_bits & LZMA_END_MARKER) == (method == LZMA),
           '%s: bit 1 set only on LZMA members (%#x)' % (name, info.flag_bits))
    raw = member_data(sfx, info)
    if method == LZMA:
        # The encoder's version, the size of the properties (5), then lc 3,
        # lp 0, pb 2 in one byte and the dictionary: as large as the file
        # (in steps of at most half), up to the largest.
        properties_size, = struct.unpack_from('<H', raw, 2)
        dictionary, = struct.unpack_from('<I', raw, 5)
        expect(properties_size == 5 and raw[4] == 0x5D, '%s: LZMA header %s' % (name, raw[:9].hex()))
        need = min(len(data), DICTIONARY_MAX)
        expect(need <= dictionary <= min(max(4096, need * 3 // 2), DICTIONARY_MAX),
               '%s: a dictionary of %d bytes for %d bytes' % (name, dictionary, len(data)))
    if method == XZ:
        check, filters = xz_stream_facts(raw)
        ids = [filter_id for filter_id, _ in filters]
        expect(check == 0 and ids in ([XZ_FILTER_LZMA2], [XZ_FILTER_X86, XZ_FILTER_LZMA2]),
               '%s: check %d, filters %s' % (name, check, ids))
        expect(lzma.decompress(raw, format=lzma.FORMAT_XZ) == data, '%s: the .xz stream gives the file' % name)
        if ids[0] == XZ_FILTER_X86:
            return XZ + 1
    else:
        with zipfile.ZipFile(sfx) as z:
            expect(z.read(info) == data, '%s: zipfile reads the file back' % name)
    return method


def files_below(root):
    """{name: bytes} of the files below root."""
    out = {}
    for folder, _, names in os.walk(root):
        for n in names:
            full = os.path.join(folder, n)
            out[os.path.relpath(full, root).replace(os.sep, '/')] = open(full, 'rb').read()
    return out


def extracted_by(p, tool, sfx, folder, password=None):
    """{name: bytes} that 7-Zip or bsdtar extracts from sfx."""
    dest = p.path(folder)
    os.makedirs(dest)
    if tool == '7z':
        command = ['7z', 'x', '-y', '-o' + dest] + (['-p' + password] if password else []) + [sfx]
    else:
        command = ['bsdtar', '-xf', sfx, '-C', dest] + (['--passphrase', password] if password else [])
    r = subprocess.run(command, capture_output=True, timeout=300)
    expect(r.returncode == 0, '%s extracts %s: %s' % (tool, os.path.basename(sfx), (r.stdout + r.stderr)[-800:]))
    return files_below(dest)


@case
def lzma_and_xz_members(p):
    """Each way of packing (deflate, --method lzma, --method xz, --best)
    gives each file the method it should, in the form readers take: 7-Zip
    and bsdtar extract every file, zipfile and the lzma module read every
    member back, and --list names the methods. --best keeps for each file
    the smallest of what deflate and, for a program for x86 or x64, XZ, for
    any other file LZMA give it."""
    files, want = method_tree(p)
    source = p.path('quelle')
    write_files(source, files)
    sizes = {}
    for way, options in METHOD_OPTIONS.items():
        sfx = p.path('%s.exe' % way)
        code, out, err = p.run(['-o', sfx] + options + [source])
        expect(code == 0, 'mksfx %s exits with 0: %s' % (way, err))
        with zipfile.ZipFile(sfx) as z:
            infos = {i.filename: i for i in z.infolist() if not i.is_dir()}
        expect(sorted(infos) == sorted(files), '%s: the files %s' % (way, sorted(infos)))
        got = {name: check_member(sfx, infos[name], files[name], name) for name in files}
        wanted = {name: want[name][way] for name in files}
        expect(got == wanted, '%s: methods %s, expected %s' % (way, got, wanted))
        sizes[way] = {name: infos[name].compress_size for name in files}
        for tool in ('7z', 'bsdtar'):
            extracted = extracted_by(p, tool, sfx, '%s-%s' % (way, tool))
            expect(extracted == files, '%s, %s: the files come out as packed: %s' % (
                way, tool, sorted(n for n in files if extracted.get(n) != files[n])))
        code, listing, err = p.run(['--list', sfx])
        shown = {line.split()[-1]: line.split()[2] for line in listing.splitlines()[2:-1]}
        names = {STORED: 'stored', DEFLATED: 'deflat', LZMA: 'lzma', XZ: 'xz', XZ + 1: 'xz'}
        expect(code == 0 and all(shown[n] == names[m] for n, m in wanted.items()),
               '%s: --list names the methods:\n%s%s' % (way, listing, err))
    for name, data in files.items():
        # For a program for x86 or x64 XZ with the branch filter, else LZMA.
        single = [sizes['deflate'][name], sizes['xz' if want[name]['xz'] == XZ + 1 else 'lzma'][name]]
        smallest = min([s for s in single if s < len(data)] or [len(data)])
        expect(sizes['best'][name] == smallest, '%s: --best %d bytes, the single methods %s' % (
            name, sizes['best'][name], single))

    # A file larger than the largest dictionary names that one.
    big = p.path('gross')
    os.makedirs(big)
    with open(os.path.join(big, 'nullen.bin'), 'wb') as f:
        f.truncate(DICTIONARY_MAX + (8 << 20))
    for way in ('lzma', 'xz'):
        sfx = p.path('gross-%s.exe' % way)
        code, _, err = p.run(['-o', sfx] + METHOD_OPTIONS[way] + [big])
        expect(code == 0, 'mksfx %s of 40 MiB exits with 0: %s' % (way, err))
        with zipfile.ZipFile(sfx) as z:
            info = z.getinfo('nullen.bin')
        raw = member_data(sfx, info)
        if way == 'lzma':
            dictionary, = struct.unpack_from('<I', raw, 5)
            expect(dictionary == DICTIONARY_MAX, 'LZMA: dictionary %d for 40 MiB' % dictionary)
            expect(zipfile.ZipFile(sfx).read(info) == bytes(DICTIONARY_MAX + (8 << 20)), 'LZMA: zipfile reads it')
        else:
            # LZMA2's dictionary byte d names (2 + (d & 1)) << (d // 2 + 11) bytes.
            properties = xz_stream_facts(raw)[1][-1][1]
            expect(properties == bytes([2 * (25 - 12)]), 'XZ: dictionary byte %s for 40 MiB' % properties.hex())
            expect(lzma.decompress(raw) == bytes(DICTIONARY_MAX + (8 << 20)), 'XZ: the lzma module reads it')


@case
def lzma_and_xz_reproducible(p):
    """--method lzma, --method xz and --best give the same bytes on every
    run and from the Linux and the Windows mksfx; so does --best with a
    password under SOURCE_DATE_EPOCH."""
    files, _ = method_tree(p)
    source = p.path('quelle')
    write_files(source, files)
    open(p.path('passwort'), 'w').write('Geheim 42\n')
    epoch = {'SOURCE_DATE_EPOCH': str(stamp(2025, 1, 1, 0, 0, 0)), 'TZ': 'UTC0'}
    runs = [(way, options, {'TZ': 'UTC0'}) for way, options in METHOD_OPTIONS.items() if way != 'deflate']
    runs.append(('best-aes', ['--best', '--password-file', p.path('passwort')], epoch))
    for way, options, env in runs:
        outputs = []
        for n in range(2):
            target = p.path('%s-%d.exe' % (way, n))
            code, _, err = p.run(['-o', target] + options + [source], env=env)
            expect(code == 0, 'mksfx %s exits with 0: %s' % (way, err))
            outputs.append(open(target, 'rb').read())
        expect(outputs[0] == outputs[1], '%s: two runs give the same bytes' % way)
        windows = p.path('%s-windows.exe' % way)
        win_options = [win_path(o) if o.startswith('/') else o for o in options]
        r = subprocess.run([os.path.join(REPO, 'tools', 'wine-run'), p.windows, '-o', win_path(windows)] +
                           win_options + [win_path(source)], capture_output=True, env=dict(os.environ, **env),
                           timeout=600)
        expect(r.returncode == 0, 'mksfx.exe %s exits with 0: %s' % (way, r.stderr[-2000:]))
        expect(open(windows, 'rb').read() == outputs[0], '%s: mksfx.exe writes the same bytes as mksfx' % way)


@case
def lzma_and_xz_encrypted(p):
    """WinZip AES wraps LZMA and XZ members (the AES field names the real
    method, the version needed is the method's 6.3), and so does the
    traditional cipher: 7-Zip extracts every file with the password and
    refuses a wrong one."""
    files, want = method_tree(p)
    source = p.path('quelle')
    write_files(source, files)
    open(p.path('passwort'), 'w').write('Geheim 42\n')
    for way, options in (('best-aes', ['--best']), ('lzma-zipcrypto', ['--method', 'lzma', '--zipcrypto']),
                         ('xz-zipcrypto', ['--method', 'xz', '--zipcrypto'])):
        sfx = p.path('%s.exe' % way)
        code, _, err = p.run(['-o', sfx, '--password-file', p.path('passwort')] + options + [source])
        expect(code == 0, 'mksfx %s exits with 0: %s' % (way, err))
        with zipfile.ZipFile(sfx) as z:
            infos = {i.filename: i for i in z.infolist() if not i.is_dir()}
        for name, info in infos.items():
            expect(info.flag_bits & 1, '%s, %s: encrypted' % (way, name))
            if 'aes' in way:
                field = info.extra[info.extra.find(b'\x01\x99'):][:11]
                method, = struct.unpack('<H', field[9:11])
                expect(info.compress_type == AES and method == min(want[name]['best'], XZ) and
                       info.extract_version == (63 if method in (LZMA, XZ) else 51),
                       '%s: AES around method %d, version %d' % (name, method, info.extract_version))
            else:
                wanted = min(want[name][way.split('-')[0]], XZ)
                expect(info.compress_type == wanted and info.extract_version == (63 if wanted in (LZMA, XZ) else 20),
                       '%s, %s: method %d, version %d' % (way, name, info.compress_type, info.extract_version))
        extracted = extracted_by(p, '7z', sfx, way, 'Geheim 42')
        expect(extracted == files, '%s: 7-Zip extracts the files as packed: %s' % (
            way, sorted(n for n in files if extracted.get(n) != files[n])))
        r = subprocess.run(['7z', 't', '-pgeheim 42', sfx], capture_output=True)
        expect(r.returncode != 0, '%s: 7z t with a wrong password fails' % way)


# The stub reads LZMA and XZ members once its decoders are in; then these
# cases run (set to True).
STUB_READS_LZMA_AND_XZ = False


def stub_case(function):
    if STUB_READS_LZMA_AND_XZ:
        CASES[function.__name__] = function
    return function


@stub_case
def lzma_and_xz_round_trip(p):
    """The stub extracts what each of --method lzma, --method xz and --best
    packed, names, bytes, times and attributes as they went in, and an
    encrypted --best SFX with the password typed."""
    source = p.path('quelle')
    make_tree(source)
    files, _ = method_tree(p)
    write_files(p.path('methoden'), files)
    for way in ('lzma', 'xz', 'best'):
        sfx = p.path('%s.exe' % way)
        code, _, err = p.run(['-o', sfx] + METHOD_OPTIONS[way] + [source], env={'TZ': 'UTC0'})
        expect(code == 0, 'mksfx %s exits with 0: %s' % (way, err))
        check_tree(run_silent(p, sfx, 'ziel-%s' % way))
        sfx = p.path('%s-methoden.exe' % way)
        code, _, err = p.run(['-o', sfx] + METHOD_OPTIONS[way] + [p.path('methoden')])
        expect(code == 0, 'mksfx %s exits with 0: %s' % (way, err))
        expect(files_below(run_silent(p, sfx, 'methoden-%s' % way)) == files, '%s: the files come out' % way)
    open(p.path('passwort'), 'w').write('Geheim 42\n')
    sfx = p.path('aes.exe')
    code, _, err = p.run(['-o', sfx, '--best', '--password-file', p.path('passwort'), p.path('methoden')])
    expect(code == 0, 'mksfx --best with a password exits with 0: %s' % err)
    dest = p.path('aes')
    os.makedirs(dest)
    r = p.case.run(sfx, ['wait-dialog Passwort eingeben', 'type 101 Geheim 42', 'click 1', 'wait-exit'], cwd=dest)
    expect(r.exit_code() == 0 and files_below(dest) == files, 'the typed password opens the members', r)


if __name__ == '__main__':
    sys.exit(run_cases(CASES, Packer, ('--mksfx', '--mksfx-win')))
