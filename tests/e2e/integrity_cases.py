"""End-to-end cases of what a damaged or crafted archive may do to the files
it meets: a member that fails never harms the file it would replace, the
central directory names what is written, data that is not an entry's own is
refused, damage always shows, an unattended run never waits for a click,
and a cancel is a cancel.
"""
import binascii
import os
import signal
import struct
import subprocess
import time
import zlib

import prompt_cases
from sfx_harness import MAIN_CAPTION, WINE_RUN, text, win_path

CASES = {}
expect = None   # run_case's expect, handed over by register()

DAMAGED = text(120)        # "Das Archiv hat entweder ein unbekanntes Format oder ist zerstört"
HEADER_BAD = text(104)     # 'Datei "%s" Archivkopf zerstört'
OLD = b'die alte Datei\r\n'


def register(cases, expect_function):
    global expect
    expect = expect_function
    cases.update(CASES)


def case(function):
    CASES[function.__name__] = function
    return function


def errors(result):
    return [line for line in result.list_lines() if line.startswith('! ')]


# ---- crafted archives ----------------------------------------------------------------

class Member:
    """One entry as written: its data as stored (compressed, enciphered),
    with every field of both headers open to change. `packed` is the
    compressed size both headers claim (the data's length unless given);
    `streamed` writes the local header as a streaming writer does: flag bit 3
    with CRC and sizes 0, and a descriptor behind the data."""

    def __init__(self, name, data, method=0, crc=None, size=None, flags=0, local_name=None, external=0,
                 packed=None, streamed=False, host=0, extra=b''):
        self.name = name.encode() if isinstance(name, str) else name
        self.local_name = self.name if local_name is None else local_name.encode()
        self.stored = data
        self.method = method
        self.crc = binascii.crc32(data) & 0xFFFFFFFF if crc is None else crc
        self.size = len(data) if size is None else size
        self.flags = flags
        self.external = external
        self.claimed = packed
        self.streamed = streamed
        self.host = host
        self.extra = extra   # the central header's extra field
        self.offset = None   # where its local header lands; set by crafted_zip unless given

    @property
    def packed(self):
        return len(self.stored) if self.claimed is None else self.claimed


def deflated(name, plain, **fields):
    """A member deflated by zlib, CRC and size of `plain` unless given."""
    packer = zlib.compressobj(6, zlib.DEFLATED, -15)
    stream = packer.compress(plain) + packer.flush()
    fields.setdefault('crc', binascii.crc32(plain) & 0xFFFFFFFF)
    fields.setdefault('size', len(plain))
    return Member(name, stream, method=8, **fields)


def local_header(m):
    if m.streamed:
        return struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, m.flags | 8, m.method, 0, 0x21, 0, 0, 0,
                           len(m.local_name), 0) + m.local_name
    return struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, m.flags, m.method, 0, 0x21, m.crc, m.packed,
                       m.size, len(m.local_name), 0) + m.local_name


def descriptor(m):
    """What a streaming writer puts behind the data."""
    return struct.pack('<IIII', 0x08074B50, m.crc, m.packed, m.size) if m.streamed else b''


def crafted_zip(members, comment=b'', count=None, body=None):
    """Local headers with their data one after the other (or `body`, with
    each member's offset set by the caller), the directory and the end
    record; `count` overrides the entry count the end record gives."""
    if body is None:
        body = b''
        for m in members:
            m.offset = len(body)
            body += local_header(m) + m.stored + descriptor(m)
    directory = b''
    for m in members:
        directory += struct.pack('<IBBHHHHHIIIHHHHHII', 0x02014B50, 20, m.host, 20, m.flags, m.method, 0, 0x21,
                                 m.crc, m.packed, m.size, len(m.name), len(m.extra), 0, 0, 0, m.external,
                                 m.offset) + m.name + m.extra
    entries = len(members) if count is None else count
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, entries, entries, len(directory), len(body), len(comment))
    return body + directory + end + comment


# The traditional cipher, written here from its description for fixtures.
CRC_TABLE = []
for _n in range(256):
    _c = _n
    for _ in range(8):
        _c = (_c >> 1) ^ 0xEDB88320 if _c & 1 else _c >> 1
    CRC_TABLE.append(_c)


class Keys:
    def __init__(self, password):
        self.k = [0x12345678, 0x23456789, 0x34567890]
        for byte in password:
            self.update(byte)

    def update(self, byte):
        k0, k1, k2 = self.k
        k0 = CRC_TABLE[(k0 ^ byte) & 0xFF] ^ (k0 >> 8)
        k1 = ((k1 + (k0 & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        k2 = CRC_TABLE[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8)
        self.k = [k0, k1, k2]

    def stream_byte(self):
        t = (self.k[2] | 2) & 0xFFFF
        return ((t * (t ^ 1)) >> 8) & 0xFF

    def encipher(self, data):
        out = bytearray()
        for byte in data:
            out.append(byte ^ self.stream_byte())
            self.update(byte)
        return bytes(out)

    def decipher(self, data):
        out = bytearray()
        for byte in data:
            plain = byte ^ self.stream_byte()
            out.append(plain)
            self.update(plain)
        return bytes(out)


def encrypted(member, password):
    """The member enciphered: a 12-byte header whose last byte is the CRC's
    high byte, then the data."""
    header = bytes((i * 37 + 11) & 0xFF for i in range(11)) + bytes([member.crc >> 24])
    member.stored = Keys(password).encipher(header + member.stored)
    member.flags |= 1
    return member


def a_wrong_password_passing_the_check(member, right):
    """A password other than `right` under which the member's header
    deciphers to the right check byte: one in 256 does."""
    for n in range(100000):
        candidate = b'falsch%d' % n
        if candidate != right and Keys(candidate).decipher(member.stored[:12])[11] == member.crc >> 24:
            return candidate
    raise AssertionError('no such password')


class Bits:
    """A deflate bit stream: fields least significant bit first, Huffman
    codes most significant bit first."""

    def __init__(self):
        self.value = 0
        self.count = 0

    def put(self, value, width):
        self.value |= value << self.count
        self.count += width

    def code(self, code, width):
        self.put(int('{:0{}b}'.format(code, width)[::-1], 2), width)

    def bytes(self):
        return self.value.to_bytes((self.count + 7) // 8, 'little')


def far_match_stream():
    """One fixed-Huffman block: a match of length 3 at distance 1 before any
    byte of the member was produced, then the end of the block."""
    bits = Bits()
    bits.put(1, 1)            # final block
    bits.put(1, 2)            # fixed Huffman codes
    bits.code(0b0000001, 7)   # 257: length 3
    bits.code(0, 5)           # distance code 0: distance 1
    bits.code(0, 7)           # 256: end of block
    return bits.bytes()


def put_old(dest, name):
    with open(os.path.join(dest, name), 'wb') as f:
        f.write(OLD)


def content(dest, name):
    path = os.path.join(dest, name)
    return open(path, 'rb').read() if os.path.exists(path) else None


def leftovers(dest):
    return [n for _, _, files in os.walk(dest) for n in files if 'unvollst' in n]


def destination(c):
    dest = c.path('ziel')
    os.makedirs(dest)
    return dest


# ---- a failed member over an old file ----------------------------------------------

@case
def failed_members_leave_the_old_files(c):
    """A deflate stream that breaks off after 40 KB, a stored member longer
    than declared and one deflated to far more than its declared 12 bytes,
    each over an existing file the script agreed to replace."""
    plain = os.urandom(120000)
    broken = deflated('abgebrochen.bin', plain)
    assert len(broken.stored) > 100000
    broken.stored = broken.stored[:40000]
    longer = Member('zu_lang.txt', b'x' * 5000, size=12, crc=binascii.crc32(b'x' * 12) & 0xFFFFFFFF)
    bomb = deflated('bombe.bin', bytes(64 << 20), size=12, crc=0)
    members = [broken, longer, bomb, Member('gut.txt', b'gut')]
    sfx = c.make_sfx(crafted_zip(members, b'Silent=1\r\nOverwrite=1'))
    dest = destination(c)
    for m in members[:3]:
        put_old(dest, m.name.decode())
    r = c.run_attended_silent(sfx, dest)
    expect(errors(r) == ['! abgebrochen.bin', '! ' + DAMAGED, '! zu_lang.txt', '! ' + DAMAGED,
                         '! bombe.bin', '! ' + DAMAGED], 'each failed member named, then the damage', r)
    for m in members[:3]:
        expect(content(dest, m.name.decode()) == OLD, '%s is as it was' % m.name.decode(), r)
    expect(content(dest, 'gut.txt') == b'gut', 'the sound member is written', r)
    expect(not leftovers(dest), 'no unfinished file is left: %s' % leftovers(dest), r)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)


@case
def a_wrong_password_passing_the_check_leaves_the_old_file(c):
    secret = encrypted(Member('geheim.txt', b'streng geheim\r\n' * 100), b'richtig')
    wrong = a_wrong_password_passing_the_check(secret, b'richtig')
    sfx = c.make_sfx(crafted_zip([secret], b'Silent=1\r\nOverwrite=1'))
    dest = destination(c)
    put_old(dest, 'geheim.txt')
    r = c.run(sfx, ['wait-dialog Passwort eingeben', 'type 101 ' + wrong.decode(), 'click 1', 'wait-gone',
                    'wait-msgbox', 'wait-dialog ' + MAIN_CAPTION, 'list 103', 'click 1', 'wait-exit'], cwd=dest)
    expect(errors(r) == ['! ' + text(112) % 'geheim.txt'], 'the CRC error of an encrypted file', r)
    expect(content(dest, 'geheim.txt') == OLD, 'the old file is as it was', r)
    expect(not leftovers(dest), 'no unfinished file is left', r)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)


# ---- what the directory says ----------------------------------------------------------

@case
def the_directory_names_what_is_written(c):
    """The local header says setup.bat, the directory (and every lister)
    liesmich.txt: liesmich.txt is written."""
    sfx = c.make_sfx(crafted_zip([Member('liesmich.txt', b'harmlos', local_name='setup.bat')]))
    dest = destination(c)
    r = c.run(sfx, ['wait-exit'], args=['-s'], cwd=dest)
    expect(r.exit_code() == 0, 'a clean run', r)
    expect(sorted(os.listdir(dest)) == ['liesmich.txt'], 'only liesmich.txt: %s' % os.listdir(dest), r)


@case
def a_distance_before_the_member_is_refused(c):
    """A match that reaches back before the member's first byte, where the
    member before it (which may be deciphered text) lies in the window."""
    first = Member('vorher.txt', b'geheimer Text')
    far = Member('weit.bin', far_match_stream(), method=8, crc=0, size=3)
    sfx = c.make_sfx(crafted_zip([first, far], b'Silent=1'))
    dest = destination(c)
    r = c.run_attended_silent(sfx, dest)
    expect(errors(r) == ['! weit.bin', '! ' + DAMAGED], 'the member is damaged', r)
    expect(sorted(os.listdir(dest)) == ['vorher.txt'], 'nothing written for it: %s' % os.listdir(dest), r)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)


@case
def overlap_bombs_give_at_most_one_member(c):
    """No byte of the file is part of two members that come out. Twelve
    central headers naming one local header: the last of them comes out.
    A quoted chain, each member's data holding the next one's local header
    and data: only the last, unquoted one comes out."""
    shared = Member('a.txt', b'B' * 3000)
    shared.offset = 0
    copies = []
    for i in range(12):
        copy = Member('kopie%d.txt' % (10 + i), shared.stored)
        copy.offset = 0
        copies.append(copy)
    sfx = c.make_sfx(crafted_zip(copies, b'Silent=1', body=local_header(shared) + shared.stored), name='zwoelf.exe')
    dest = destination(c)
    r = c.run_attended_silent(sfx, dest)
    expect(errors(r) == ['! ' + HEADER_BAD % m.name.decode() for m in copies[:11]], 'eleven refused', r)
    expect(sorted(os.listdir(dest)) == ['kopie21.txt'], 'one member out: %s' % os.listdir(dest), r)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)

    inner = Member('innen.txt', b'I' * 3000)
    middle = Member('mitte.txt', local_header(inner) + inner.stored)
    outer = Member('aussen.txt', b'vorne' + local_header(middle) + middle.stored)
    outer.offset = 0
    middle.offset = len(local_header(outer)) + 5
    inner.offset = middle.offset + len(local_header(middle))
    ok = Member('gut.txt', b'gut')
    body = local_header(outer) + outer.stored
    ok.offset = len(body)
    body += local_header(ok) + ok.stored
    sfx = c.make_sfx(crafted_zip([outer, middle, inner, ok], b'Silent=1', body=body), name='kette.exe')
    dest = c.path('ziel2')
    os.makedirs(dest)
    r = c.run_attended_silent(sfx, dest)
    expect(errors(r) == ['! ' + HEADER_BAD % 'aussen.txt', '! ' + HEADER_BAD % 'mitte.txt'],
           'the quoting entries refused', r)
    expect(sorted(os.listdir(dest)) == ['gut.txt', 'innen.txt'], 'the unquoted ones: %s' % os.listdir(dest), r)
    expect(content(dest, 'innen.txt') == b'I' * 3000, 'innen.txt whole', r)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)


@case
def damage_in_the_directory_is_never_silent(c):
    """An entry with an empty name, and an end record that counts one of
    three entries: each gives a line; every sound entry is extracted."""
    empty = crafted_zip([Member('vorher.txt', b'vorher'), Member('', b'ohne Namen'), Member('nachher.txt', b'n')],
                        b'Silent=1')
    sfx = c.make_sfx(empty, name='leer.exe')
    dest = destination(c)
    r = c.run_attended_silent(sfx, dest)
    expect(errors(r) == ['! ' + HEADER_BAD % ''], 'the empty name is damage', r)
    expect(content(dest, 'vorher.txt') == b'vorher' and content(dest, 'nachher.txt') == b'n'
           and sorted(os.listdir(dest)) == ['nachher.txt', 'vorher.txt'],
           'the others written, nothing under another name: %s' % os.listdir(dest), r)
    expect(r.exit_code() == 1, 'exit code 1', r)

    three = [Member('a.txt', b'a'), Member('b.txt', b'b'), Member('c.txt', b'c')]
    sfx = c.make_sfx(crafted_zip(three, b'Silent=1', count=1), name='zaehlt.exe')
    dest = c.path('ziel2')
    os.makedirs(dest)
    r = c.run_attended_silent(sfx, dest)
    expect(errors(r) == ['! ' + HEADER_BAD % win_path(sfx)], 'the end record that undercounts, named by the file', r)
    expect(sorted(os.listdir(dest)) == ['a.txt', 'b.txt', 'c.txt'], 'all three entries: %s' % os.listdir(dest), r)
    expect(r.exit_code() == 1, 'exit code 1', r)


# ---- runs without a person, and cancels -----------------------------------------------

@case
def an_unattended_run_with_a_crc_error_does_not_wait(c):
    """-s: a CRC error, an encrypted member nobody can give the password
    for, and existing files nobody can be asked about."""
    bad = Member('kaputt.txt', b'inhalt', crc=0x12345678)
    secret = encrypted(Member('geheim.txt', b'geheim'), b'kennwort')
    sfx = c.make_sfx(crafted_zip([bad, secret, Member('gut.txt', b'gut')]))
    dest = destination(c)
    put_old(dest, 'kaputt.txt')
    put_old(dest, 'gut.txt')
    r = c.run(sfx, ['wait-exit'], args=['-s'], cwd=dest, timeout_ms=60000)
    expect(r.exit_code() == 1, 'exit code 1 at once', r)
    expect(not r.values('msgbox') and not r.seen(MAIN_CAPTION), 'no box, no dialog, no question', r)
    expect(content(dest, 'kaputt.txt') == OLD and content(dest, 'geheim.txt') is None,
           'the damaged member keeps the old file, the encrypted one writes nothing', r)
    expect(content(dest, 'gut.txt') == b'gut', 'the sound member replaces its old file, as for "Ja"', r)


def cancel_inside(c, member):
    """Abbruch while `member` (large) is written over an old file: the
    replace question, answered, is the moment the member starts."""
    sfx = c.make_sfx(crafted_zip([member]))
    dest = destination(c)
    name = member.name.decode()
    put_old(dest, name)
    r = c.run(sfx, ['wait-dialog ' + MAIN_CAPTION, 'click 1', 'wait-dialog ' + prompt_cases.REPLACE_CAPTION,
                    'click %d' % prompt_cases.YES, 'wait-gone', 'wait-dialog-ending ' + MAIN_CAPTION, 'sleep 50',
                    'click 2', 'wait-exit'], cwd=dest, timeout_ms=120000)
    expect(r.exit_code() == 2, 'Abbruch exits with 2', r)
    expect(not r.values('msgbox'), 'no box after a cancel', r)
    expect(content(dest, name) == OLD, 'the old file is as it was', r)
    expect(not leftovers(dest), 'the partial file is removed: %s' % leftovers(dest), r)


@case
def cancel_inside_a_large_stored_member(c):
    cancel_inside(c, Member('gross.bin', bytes(range(256)) * (1 << 20)))   # 256 MiB


@case
def cancel_inside_a_large_deflated_member(c):
    cancel_inside(c, deflated('gross.bin', bytes(512 << 20)))   # 512 MiB of zeros


@case
def a_run_that_cannot_show_its_dialog_does_not_report_success(c):
    """Without a display no window can be made: the run extracts nothing,
    and its exit code says it failed."""
    sfx = c.make_sfx(crafted_zip([Member('gut.txt', b'gut')], comment=b'Silent=1'))
    dest = destination(c)
    proc = subprocess.run([WINE_RUN, sfx, '-s'], cwd=dest, env=dict(os.environ, SFX_WINE_NO_DISPLAY='1'),
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                          timeout=600)
    expect(proc.returncode == 1, 'exit code 1, not %d' % proc.returncode)
    expect(os.listdir(dest) == [], 'nothing extracted: %s' % os.listdir(dest))


def kill_while_writing(sfx, dest, name, vanishes):
    """Starts the SFX with -s in dest and kills its process (as a crash or
    the task manager would) once `name` holds more than 16 MiB; when the
    name is to vanish, waits up to ten seconds for the system to remove
    it. The names in dest afterwards, sorted."""
    proc = subprocess.Popen([WINE_RUN, sfx, '-s'], cwd=dest, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        path = os.path.join(dest, name)
        deadline = time.monotonic() + 120
        while not (os.path.exists(path) and os.path.getsize(path) > 16 << 20):
            expect(time.monotonic() < deadline and proc.poll() is None,
                   'the run is still writing %s when it is killed' % name)
            time.sleep(0.005)
        # The stub's own process: its command line names the SFX; the
        # wrapper's shell and time limit do too, and stay.
        killed = 0
        for pid in filter(str.isdigit, os.listdir('/proc')):
            try:
                command = open('/proc/%s/cmdline' % pid, 'rb').read().split(b'\0')
            except OSError:
                continue
            program = os.path.basename(command[0])
            if any(sfx.encode() in part for part in command) and b'bash' not in program and program != b'timeout':
                os.kill(int(pid), signal.SIGKILL)
                killed += 1
        expect(killed > 0, 'the run was found to be killed')
        proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
    deadline = time.monotonic() + 10
    while vanishes and os.path.exists(os.path.join(dest, name)) and time.monotonic() < deadline:
        time.sleep(0.05)
    return sorted(os.listdir(dest))


@case
def a_killed_run_leaves_no_half_written_file(c):
    """A run killed inside a large member: a new file is gone with the
    process; over an old file, the old file stays whole beside the
    unfinished one, whose name says what it is."""
    member = Member('gross.bin', bytes(range(256)) * (2 << 20))   # 512 MiB
    sfx = c.make_sfx(crafted_zip([member]), name='toetmich.exe')
    dest = destination(c)
    left = kill_while_writing(sfx, dest, 'gross.bin', vanishes=True)
    expect(left == [], 'a new file killed while written leaves nothing: %s' % left)

    put_old(dest, 'gross.bin')
    left = kill_while_writing(sfx, dest, 'gross.bin.unvollst\u00e4ndig', vanishes=False)
    expect(left == ['gross.bin', 'gross.bin.unvollst\u00e4ndig'], 'what the run left: %s' % left)
    expect(content(dest, 'gross.bin') == OLD, 'the old file is as it was')
