"""End-to-end cases of the prompts: the password of encrypted archives from
real writers, typed into the password dialog, and the replace question for
existing files with every answer, the rename dialog included."""
import calendar
import functools
import os
import re
import struct
import subprocess
import zipfile

import interop
from sfx_harness import MAIN_CAPTION, expect, text, with_comment

CASES = {}

PASSWORD_CAPTION = 'Passwort eingeben'
REPLACE_CAPTION = 'Ersetzung best\u00e4tigen'
RENAME_CAPTION = 'Umbenennen'
# The password typed. bsdtar takes its bytes in the ANSI code page as they
# are; 7-Zip refuses anything but ASCII for this cipher.
PASSWORDS = {'bsdtar': 'Geheim \u00e4 1', '7z': 'Geheim 1'}

# Buttons of the replace dialog, its text fields, and the rename dialog's fields.
YES, NO, RENAME, ALL, NONE, ABORT = 108, 109, 110, 111, 112, 113
NAME, OLD_SIZE, NEW_SIZE, OLD_DATE, NEW_DATE = 101, 104, 105, 106, 107
RENAME_FROM, RENAME_TO = 101, 102
IDOK, IDCANCEL = 1, 2


def case(function):
    CASES[function.__name__] = function
    return function


def errors(result):
    return [line for line in result.list_lines() if line.startswith('! ')]


# ---- encrypted archives of real writers --------------------------------------

def encrypted_tree():
    """Files across several input blocks and window flushes, a folder, an
    empty file; read-only and hidden left to the interop cases."""
    return [interop.Item(i.name, i.data, i.dos_time) for i in interop.deflate_tree()
            if i.attributes == 0]


def write_encrypted(items, target, work, writer, deflated, cipher='zipcrypto'):
    """Writes the archive with the cipher (zipcrypto, aes128 or aes256);
    returns the password's bytes."""
    secret = PASSWORDS[writer].encode('cp1252')
    if writer == '7z':
        tool = interop.seven_zip('-mm=Deflate' if deflated else '-mm=Copy',
                                 '-mem=' + {'zipcrypto': 'ZipCrypto', 'aes128': 'AES128', 'aes256': 'AES256'}[cipher],
                                 '-p' + PASSWORDS[writer])
    else:
        def tool(target):
            method = 'deflate' if deflated else 'store'
            return ['bsdtar', '--format', 'zip', '--options',
                    'zip:compression=%s,zip:encryption=%s' % (method, 'zipcrypt' if cipher == 'zipcrypto' else cipher),
                    '--passphrase', os.fsdecode(secret), '-cf', target]
    interop.write_with_tool(items, target, work, 'UTC0', tool)
    return secret


def aes_field(info):
    """The WinZip AES field of a member: (vendor version, strength, method), or None."""
    extra = info.extra
    while len(extra) >= 4:
        tag, size = struct.unpack('<HH', extra[:4])
        if tag == 0x9901 and size == 7:
            version, vendor, strength, method = struct.unpack('<H2sBH', extra[4:11])
            return version, strength, method
        extra = extra[4 + size:]
    return None


def type_the_password(c, archive, dest, writer, prompts=1):
    """Runs the archive's SFX (Silent=1 from the script: a person is present
    to type the password; with -s nobody is, and no prompt is shown), typing
    the writer's password into each of the prompts."""
    sfx = c.make_sfx(with_comment(open(archive, 'rb').read(), b'Silent=1'))
    steps = []
    for _ in range(prompts):
        steps += ['wait-dialog ' + PASSWORD_CAPTION, 'text 102', 'type 101 ' + PASSWORDS[writer], 'click 1']
    return c.run(sfx, steps + ['wait-exit'], cwd=dest, timeout_ms=90000)


def extract_encrypted(c, writer, deflated, cipher='zipcrypto'):
    items = encrypted_tree()
    archive = c.path('archiv.zip')
    secret = write_encrypted(items, archive, c.work, writer, deflated, cipher)
    with zipfile.ZipFile(archive) as z:
        infos = [i for i in z.infolist() if not i.is_dir() and i.file_size > 0]
        expect(all(i.flag_bits & 1 for i in infos), 'every non-empty file is encrypted')
        if cipher == 'zipcrypto':
            methods = {i.compress_type for i in infos}
            # The password the writer used is the one the user types.
            expect(z.read(infos[0], pwd=secret) is not None, 'zipfile opens the first member')
        else:
            fields = [aes_field(i) for i in infos]
            strength = 1 if cipher == 'aes128' else 3
            expect(all(i.compress_type == 99 for i in infos) and all(f and f[1] == strength for f in fields),
                   'every member AES-%s: %s' % (cipher[3:], fields))
            methods = {f[2] for f in fields}
            r = subprocess.run(['7z', 't', '-p' + os.fsdecode(secret), archive], capture_output=True)
            expect(r.returncode == 0, '7-Zip opens the archive with the password: %s' % r.stdout[-500:])
        # 7-Zip stores what deflate does not make smaller.
        expect(zipfile.ZIP_DEFLATED in methods if deflated else methods == {zipfile.ZIP_STORED},
               'members %s' % methods)

    dest = c.path('ziel')
    os.makedirs(dest)
    r = type_the_password(c, archive, dest, writer)
    expect(r.exit_code() == 0, 'the run ends at once with exit code 0 after one prompt', r)
    expect(r.values('text') == ['102 ' + infos[0].filename], 'the prompt names the first encrypted entry', r)
    files, _ = interop.listing(dest)
    expected = {i.name for i in items if not i.is_folder}
    expect(files == expected, 'extracted files %s, expected %s' % (sorted(files), sorted(expected)), r)
    for item in items:
        if not item.is_folder:
            got = open(os.path.join(dest, *item.name.split('/')), 'rb').read()
            expect(got == item.data, '%s differs from the packed file' % item.name, r)


for _writer in ('7z', 'bsdtar'):
    for _deflated in (False, True):
        CASES['password_%s_%s' % (_writer, 'deflated' if _deflated else 'stored')] = functools.partial(
            extract_encrypted, writer=_writer, deflated=_deflated)
# WinZip AES of both writers, each strength once, stored and deflated.
for _writer, _deflated, _cipher in (('7z', True, 'aes256'), ('7z', False, 'aes128'),
                                    ('bsdtar', True, 'aes128'), ('bsdtar', False, 'aes256')):
    CASES['password_%s_%s_%s' % (_cipher, _writer, 'deflated' if _deflated else 'stored')] = functools.partial(
        extract_encrypted, writer=_writer, deflated=_deflated, cipher=_cipher)


@case
def password_aes_and_traditional_mixed(c):
    """One password for members of both ciphers in one archive: asked once."""
    items = [interop.Item('aes.txt', b'AES-256\r\n' * 100, (2020, 1, 2, 3, 4, 6)),
             interop.Item('alt.txt', b'traditionell\r\n' * 100, (2020, 1, 2, 3, 4, 6))]
    archive = c.path('archiv.zip')
    work = c.path('aes')
    os.makedirs(work)
    write_encrypted(items[:1], archive, work, '7z', True, 'aes256')
    work = c.path('alt')
    os.makedirs(work)
    write_encrypted(items[1:], archive, work, '7z', True, 'zipcrypto')
    with zipfile.ZipFile(archive) as z:
        kinds = [(i.filename, i.compress_type) for i in z.infolist()]
    expect(sorted(kinds) == [('aes.txt', 99), ('alt.txt', 8)], 'one member of each cipher: %s' % kinds)
    dest = c.path('ziel')
    os.makedirs(dest)
    r = type_the_password(c, archive, dest, '7z')
    expect(r.exit_code() == 0, 'one prompt, exit code 0', r)
    for item in items:
        expect(open(os.path.join(dest, item.name), 'rb').read() == item.data, '%s extracted' % item.name, r)


@case
def password_aes_flipped_byte(c):
    """A byte of AES ciphertext changed after packing: the authentication
    code fails, the member is reported like a CRC error of an encrypted
    file, and nothing of it is left; the other member is extracted."""
    items = [interop.Item('a_kaputt.bin', interop.text_like(50_000, 1), (2020, 1, 2, 3, 4, 6)),
             interop.Item('b_heil.txt', b'heil\r\n' * 100, (2020, 1, 2, 3, 4, 6))]
    archive = c.path('archiv.zip')
    write_encrypted(items, archive, c.work, '7z', False, 'aes256')
    data = bytearray(open(archive, 'rb').read())
    with zipfile.ZipFile(archive) as z:
        first = z.getinfo('a_kaputt.bin')
    name_length, extra_length = struct.unpack('<HH', data[first.header_offset + 26:first.header_offset + 30])
    data_start = first.header_offset + 30 + name_length + extra_length
    data[data_start + 16 + 2 + 25_000] ^= 0x04   # behind salt and verifier, inside the data
    open(archive, 'wb').write(bytes(data))
    dest = c.path('ziel')
    os.makedirs(dest)
    sfx = c.make_sfx(with_comment(bytes(data), b'Silent=1'))
    r = c.run(sfx, ['wait-dialog ' + PASSWORD_CAPTION, 'type 101 ' + PASSWORDS['7z'], 'click 1', 'wait-msgbox',
                    'wait-dialog ' + MAIN_CAPTION, 'list 103', 'click 1', 'wait-exit'], cwd=dest, timeout_ms=90000)
    expect(errors(r) == ['! ' + text(112) % 'a_kaputt.bin'], 'the CRC line of an encrypted member', r)
    expect(r.exit_code() == 1, 'exit code 1', r)
    files, _ = interop.listing(dest)
    expect(files == {'b_heil.txt'}, 'only the whole member is left: %s' % sorted(files), r)


@case
def password_wrong_then_cancelled(c):
    items = [interop.Item('eins.txt', b'erste Datei\r\n', (2020, 1, 2, 3, 4, 6)),
             interop.Item('zwei.txt', b'zweite Datei\r\n', (2020, 1, 2, 3, 4, 6)),
             interop.Item('drei.txt', b'dritte Datei\r\n', (2020, 1, 2, 3, 4, 6))]
    archive = c.path('archiv.zip')
    write_encrypted(items, archive, c.work, '7z', False)
    names = [i.filename for i in zipfile.ZipFile(archive).infolist()]
    sfx = c.make_sfx(with_comment(open(archive, 'rb').read(), b'Silent=1'))
    dest = c.path('ziel')
    os.makedirs(dest)
    # A wrong password for the first entry, the prompt cancelled for the
    # second: a cancel, which ends the run without a box; the error before
    # it still makes the exit code 1.
    r = c.run(sfx, ['wait-dialog ' + PASSWORD_CAPTION, 'type 101 falsch', 'click 1', 'wait-gone',
                    'wait-dialog ' + PASSWORD_CAPTION, 'text 102', 'click 2', 'wait-gone', 'wait-exit'],
              cwd=dest, timeout_ms=90000)
    expect(r.values('text') == ['102 ' + names[1]], 'the second prompt names the second entry', r)
    expect(not r.values('msgbox'), 'no box after the cancel', r)
    expect(os.listdir(dest) == [], 'nothing is written: %s' % os.listdir(dest), r)
    expect(r.exit_code() == 1, 'the wrong password before the cancel makes the exit code 1', r)


# ---- the replace question -----------------------------------------------------

NEW_STAMP = (2024, 2, 29, 23, 59, 58)   # the archive's time: shown as stored
OLD_MTIME = (2020, 5, 4, 3, 2, 1)       # the existing files' time, UTC; Wine runs in UTC
BIG = 1234567


def replace_setup(c, names):
    """An archive of the files `names` (content 'neu <name>') and a
    destination where each already exists with content 'alt <name>'; the
    first existing file is 1234567 bytes long."""
    with zipfile.ZipFile(c.path('archiv.zip'), 'w') as z:
        for n in names:
            info = zipfile.ZipInfo(n, NEW_STAMP)
            z.writestr(info, ('neu ' + n).encode())
    archive = open(c.path('archiv.zip'), 'rb').read()
    dest = c.path('ziel')
    os.makedirs(dest)
    stamp = calendar.timegm(OLD_MTIME + (0, 0, 0))
    for i, n in enumerate(names):
        if n.startswith('neu'):
            continue
        path = os.path.join(dest, n)
        with open(path, 'wb') as f:
            f.write(b'x' * BIG if i == 0 else ('alt ' + n).encode())
        os.utime(path, (stamp, stamp))
    return c.make_sfx(archive), dest


def content(dest, name):
    path = os.path.join(dest, name)
    if not os.path.exists(path):
        return None
    data = open(path, 'rb').read()
    return 'gross' if len(data) == BIG else data.decode()


def ask(steps):
    """The steps that answer one replace question."""
    return ['wait-dialog ' + REPLACE_CAPTION, 'text %d' % NAME] + steps + ['wait-gone']


@case
def replace_every_answer(c):
    names = ['a.txt', 'b.txt', 'c.txt', 'd.txt', 'e.txt', 'f.txt', 'g.txt', 'neu h.txt']
    sfx, dest = replace_setup(c, names)
    steps = ['wait-dialog ' + MAIN_CAPTION, 'click 1']
    # a: the size and date lines, then "&Ja".
    steps += ask(['text %d' % OLD_SIZE, 'text %d' % NEW_SIZE, 'text %d' % OLD_DATE, 'text %d' % NEW_DATE,
                  'click %d' % YES])
    steps += ask(['click %d' % NO])          # b kept
    steps += ask(['key-escape'])             # c: Escape keeps it too
    # d: rename, an empty name asks again, cancelling it asks the replace
    # question again, then rename to a new name.
    steps += ask(['click %d' % RENAME]) + [
        'wait-dialog ' + RENAME_CAPTION, 'text %d' % RENAME_FROM, 'set-text %d ' % RENAME_TO, 'click 1',
        'wait-gone', 'wait-dialog ' + RENAME_CAPTION, 'click 2', 'wait-gone']
    steps += ask(['click %d' % RENAME]) + [
        'wait-dialog ' + RENAME_CAPTION, 'set-text %d d-neu.txt' % RENAME_TO, 'click 1', 'wait-gone']
    # e: renamed to the existing b.txt, which asks about b.txt; replaced.
    steps += ask(['click %d' % RENAME]) + [
        'wait-dialog ' + RENAME_CAPTION, 'set-text %d b.txt' % RENAME_TO, 'click 1', 'wait-gone']
    steps += ask(['click %d' % YES])
    # f: "&Alle": f and g replaced, no further question.
    steps += ask(['click %d' % ALL])
    steps += ['wait-exit']
    r = c.run(sfx, steps, cwd=dest, env={'TZ': 'UTC0'}, timeout_ms=90000)

    # Dates in the locale's short form (Wine's German one leaves out leading
    # zeros), times without seconds.
    shown = r.values('text')[:5]
    expect(shown[:3] == ['%d a.txt' % NAME, '%d 1.234.567 %s' % (OLD_SIZE, text(128)),
                         '%d %d %s' % (NEW_SIZE, len('neu a.txt'), text(128))],
           'the first question: name, sizes grouped the German way', r)
    expect(len(shown) == 5 and re.fullmatch('%d %s 0?4\\.0?5\\.2020 03:02' % (OLD_DATE, text(129)), shown[3])
           and re.fullmatch('%d %s 29\\.0?2\\.2024 23:59' % (NEW_DATE, text(129)), shown[4]),
           'the existing file in local time, the new one as stored', r)
    # Field 101 is the name in both dialogs: the rename dialog's is read once, for d.txt.
    asked = [v.split(' ', 1)[1] for v in r.values('text') if v.startswith('%d ' % NAME)]
    expect(asked == ['a.txt', 'b.txt', 'c.txt', 'd.txt', 'd.txt', 'd.txt', 'e.txt', 'b.txt', 'f.txt'],
           'the questions in order: %s' % asked, r)
    expect(r.exit_code() == 0, 'the run ends without errors', r)
    got = {n: content(dest, n) for n in names + ['d-neu.txt']}
    expect(got == {'a.txt': 'neu a.txt', 'b.txt': 'neu e.txt', 'c.txt': 'alt c.txt', 'd.txt': 'alt d.txt',
                   'e.txt': 'alt e.txt', 'f.txt': 'neu f.txt', 'g.txt': 'neu g.txt', 'neu h.txt': 'neu neu h.txt',
                   'd-neu.txt': 'neu d.txt'}, 'files after the run: %s' % got, r)


def member_beyond_4_gib(name):
    """One deflated entry that says it expands to 4 GiB + 10 bytes (its
    sizes in ZIP64 fields, compressed and uncompressed, as writers put
    both in the local one); its data is never read, as the question comes
    first."""
    size, packed = (4 << 30) + 10, 10
    crc = 0
    extra = struct.pack('<HHQQ', 0x0001, 16, size, packed)
    local = struct.pack('<IHHHHHIIIHH', 0x04034B50, 45, 0, 8, 0, 0x21, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                        len(name), len(extra)) + name + extra + b'\0' * packed
    central = struct.pack('<IBBHHHHHIIIHHHHHII', 0x02014B50, 45, 0, 45, 0, 8, 0, 0x21, crc, 0xFFFFFFFF,
                          0xFFFFFFFF, len(name), len(extra), 0, 0, 0, 0, 0) + name + extra
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, 1, 1, len(central), len(local), 0)
    return local + central + end


@case
def replace_question_shows_a_size_beyond_4_gib(c):
    """The size of the new file in the question is taken whole: 4 GiB and
    10 bytes, not the 10 its low 32 bits say."""
    dest = c.path('ziel')
    os.makedirs(dest)
    open(os.path.join(dest, 'gross.bin'), 'wb').write(b'alt')
    sfx = c.make_sfx(with_comment(member_beyond_4_gib(b'gross.bin'), b'Silent=1'))
    r = c.run(sfx, ask(['text %d' % NEW_SIZE, 'click %d' % NO]) + ['wait-exit'], cwd=dest, timeout_ms=90000)
    expect(r.values('text')[1:] == ['%d 4.294.967.306 %s' % (NEW_SIZE, text(128))],
           'the new size in full, grouped the German way', r)
    expect(r.exit_code() == 0 and open(os.path.join(dest, 'gross.bin'), 'rb').read() == b'alt',
           '"Nein" keeps the file', r)


@case
def replace_none_keeps_every_later_file(c):
    names = ['a.txt', 'b.txt', 'c.txt', 'neu d.txt']
    sfx, dest = replace_setup(c, names)
    r = c.run(sfx, ['wait-dialog ' + MAIN_CAPTION, 'click 1'] + ask(['click %d' % NONE]) + ['wait-exit'],
              cwd=dest, timeout_ms=90000)
    expect(r.exit_code() == 0, 'the run ends without errors and without another question', r)
    got = {n: content(dest, n) for n in names}
    expect(got == {'a.txt': 'gross', 'b.txt': 'alt b.txt', 'c.txt': 'alt c.txt', 'neu d.txt': 'neu neu d.txt'},
           'files after the run: %s' % got, r)


@case
def replace_abort_ends_the_run(c):
    names = ['a.txt', 'b.txt', 'neu c.txt']
    sfx, dest = replace_setup(c, names)
    r = c.run(sfx, ['wait-dialog ' + MAIN_CAPTION, 'click 1'] + ask(['click %d' % ABORT]) + ['wait-exit'],
              cwd=dest, timeout_ms=90000)
    expect(r.exit_code() == 2, 'a cancelled run exits with 2', r)
    got = {n: content(dest, n) for n in names}
    expect(got == {'a.txt': 'gross', 'b.txt': 'alt b.txt', 'neu c.txt': None}, 'files after the run: %s' % got, r)


@case
def replace_asked_for_a_name_the_run_wrote_itself(c):
    """In a folder the run makes, nothing is looked up before a file is
    written; an entry whose name differs from an earlier one's only in case
    names the same file on Windows, and the question still comes for it."""
    with zipfile.ZipFile(c.path('archiv.zip'), 'w') as z:
        for name, data in [('neu/Liesmich.txt', 'erst'), ('neu/b.txt', 'b'), ('neu/LIESMICH.TXT', 'zweit')]:
            z.writestr(zipfile.ZipInfo(name, NEW_STAMP), data.encode())
    sfx = c.make_sfx(open(c.path('archiv.zip'), 'rb').read())
    dest = c.path('ziel')
    os.makedirs(dest)
    for answer, expected in [(YES, 'zweit'), (NO, 'erst')]:
        target = os.path.join(dest, str(answer))
        os.makedirs(target)
        r = c.run(sfx, ['wait-dialog ' + MAIN_CAPTION, 'click 1'] + ask(['click %d' % answer]) + ['wait-exit'],
                  cwd=target, timeout_ms=90000)
        expect(r.exit_code() == 0, 'the run ends without errors', r)
        asked = [v.split(' ', 1)[1] for v in r.values('text') if v.startswith('%d ' % NAME)]
        expect(len(asked) == 1 and asked[0].lower().endswith('liesmich.txt'), 'one question, for the second name: %s'
               % asked, r)
        names = sorted(os.listdir(os.path.join(target, 'neu')))
        expect(sorted(n.lower() for n in names) == ['b.txt', 'liesmich.txt'], 'one file of the name, nothing unfinished: %s'
               % names, r)
        got = open(os.path.join(target, 'neu', [n for n in names if n.lower() == 'liesmich.txt'][0])).read()
        expect(got == expected, 'the answer decides what the file holds: %s' % got, r)
