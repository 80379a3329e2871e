"""Archives written by real ZIP writers at test time, extracted by the stub.

A writer packs one small tree (folders, an empty folder, a 0-byte file, files
around the 32 KiB mark, random data, non-ASCII names, read-only and hidden
files), or the Unicode tree (names in many scripts, an emoji, a tree nested
past 300 characters); the archive is read back with Python's zipfile to learn
what the writer actually stored; after the silent run every extracted file is
compared with that: name, bytes, modification time and the read-only and
hidden attributes.

How Wine 8 keeps what Windows sees, on the host side:
- names: the Windows (UTF-16) name as UTF-8;
- modification time: the file's mtime;
- read-only: every write permission bit removed;
- hidden: the extended attribute user.DOSATTRIB, the attribute bits as "0x.."
  text (absent when no bit but read-only and archive is set).
The Windows time zone follows the TZ variable of each Wine process, and the
stub's processes inherit it from the driver.
"""
import calendar
import errno
import os
import random
import struct
import subprocess
import time
import zipfile
import zlib

READ_ONLY = 0x01
HIDDEN = 0x02
FOLDER = 0x10
ARCHIVE = 0x20

DEFLATE64 = 9

FLAG_DESCRIPTOR = 0x08
FLAG_UTF8 = 0x800
HOST_MSDOS = 0
# The Unicode path extra field: version 1, the CRC-32 of the header's name
# bytes, then the name in UTF-8.
UNICODE_PATH_FIELD = 0x7075
UNICODE_PATH_VERSION = 1

# POSIX TZ strings (no zone files needed) of zones without daylight saving
# time, so that a DOS time has one UTC value whatever the conversion rule;
# the value is the zone's offset east of UTC in seconds.
ZONES = {'UTC0': 0, 'IST-5:30': 5 * 3600 + 30 * 60}


class Item:
    """A file (data is bytes) or folder (data is None) of the test tree."""

    def __init__(self, name, data=None, dos_time=None, attributes=0):
        self.name = name
        self.data = data
        self.dos_time = dos_time
        self.attributes = attributes

    @property
    def is_folder(self):
        return self.data is None


def tree():
    """The tree every writer packs. Names are in code page 1252 and 850."""
    rnd = random.Random(1252)
    return [
        Item('Übersicht.txt', 'Übersicht über den Inhalt\r\n'.encode('cp1252'),
             (2024, 2, 29, 23, 59, 58)),
        Item('Straße/Maß.txt', b'Ma\xdf\r\n', (2019, 6, 15, 12, 0, 0), READ_ONLY),
        Item('leer.txt', b'', (1980, 1, 1, 0, 0, 0)),
        Item('daten/genau 32768.bin', rnd.randbytes(32768), (2001, 9, 9, 1, 46, 40)),
        Item('daten/32769.bin', rnd.randbytes(32769), (2010, 12, 31, 23, 0, 4)),
        Item('daten/tief/unten/zufall.bin', rnd.randbytes(200_003), (2040, 2, 29, 6, 30, 2)),
        Item('versteckt.txt', b'nicht zu sehen\r\n', (1999, 12, 31, 23, 59, 58), HIDDEN),
        Item('Größe/geschützt.txt', b'fest\r\n', (2015, 3, 1, 0, 0, 0), READ_ONLY | HIDDEN),
        Item('leerer Ordner'),
    ]


def unicode_tree():
    """Names no single code page holds: Japanese, Chinese, Greek, Cyrillic,
    Polish, emoji beyond the basic plane, German umlauts (which code page
    850 does hold) alone and beside Japanese, two CJK names of the same
    length that share a character, an empty folder, and a file more than
    300 characters deep. One text file to deflate; read-only and hidden
    files."""
    rnd = random.Random(65001)
    deep = '/'.join('Ebene %d – 階層 – Уровень – Επίπεδο' % i for i in range(9))
    return [
        Item('日本語/説明書.txt', 'これは説明書です。\r\n'.encode(), (2021, 3, 4, 5, 6, 8), READ_ONLY),
        Item('中文/说明.txt', '这是说明。\r\n'.encode(), (2021, 3, 4, 5, 6, 10)),
        Item('東京.txt', b'Tokio\r\n', (2022, 1, 1, 12, 0, 0)),
        Item('北京.txt', b'Peking\r\n', (2022, 1, 1, 12, 0, 2)),
        Item('Ελληνικά.txt', 'Καλημέρα\r\n'.encode(), (2019, 4, 5, 6, 7, 8), HIDDEN),
        Item('Кириллица/Привет мир.bin', rnd.randbytes(40_000), (2018, 8, 9, 10, 11, 12)),
        Item('Polski zażółć gęślą jaźń.txt', 'Zażółć gęślą jaźń\r\n'.encode(), (2017, 2, 3, 4, 5, 6)),
        Item('Gesicht 😀/🎉 Feier.txt', 'Feier 🎉\r\n'.encode(), (2023, 12, 31, 23, 59, 58)),
        Item('Übergrößenträger/Maßstäbe.txt', 'Maßstäbe\r\n'.encode(), (2016, 6, 6, 6, 6, 6), READ_ONLY | HIDDEN),
        Item('Größe 日本.txt', 'Größe\r\n'.encode(), (2015, 5, 5, 5, 5, 4)),
        Item('texte/日本語の説明書.txt', text_like(120_000, 3), (2022, 5, 5, 5, 5, 6)),
        Item(deep + '/ende – 終わり.txt', b'tief unten\r\n', (2020, 2, 29, 0, 0, 0)),
        Item('Пустая папка ✓'),
    ]


def text_like(n, seed):
    """Compressible bytes: words of a small vocabulary in lines."""
    rnd = random.Random(seed)
    words = [w.encode('cp1252') for w in
             'Die Datei wird in das Zielverzeichnis entpackt und danach gestartet . Größe Übersicht'.split()]
    out = bytearray()
    while len(out) < n:
        out += rnd.choice(words) + (b'\r\n' if rnd.random() < 0.1 else b' ')
    return bytes(out[:n])


def deflate_tree():
    """The tree plus compressible files, for writers that deflate."""
    return tree() + [
        Item('texte/handbuch.txt', text_like(150_000, 1), (2022, 5, 5, 5, 5, 6)),
        Item('texte/kurz.txt', b'Hallo Welt, hallo Welt, hallo Welt!\r\n', (2022, 5, 5, 5, 5, 8)),
        Item('texte/läufe.bin', bytes(range(256)) * 300 + b'\0' * 70_000, (2022, 5, 5, 5, 5, 10)),
        Item('texte/groß/mehr.txt', text_like(400_000, 2), (2022, 5, 5, 5, 5, 12)),
    ]


def deflate64_tree():
    """The deflate tree plus a file of 20,000 random bytes repeated 35,000
    bytes back, beyond deflate's window."""
    block = random.Random(64).randbytes(20000)
    return deflate_tree() + [Item(FAR_FILE, block + bytes(15000) + block, (2022, 5, 5, 5, 5, 14))]


FAR_FILE = 'texte/weit.bin'


def compressible(item):
    return item.name.startswith('texte/')


def all_folders(items):
    """Every folder the tree has, named or implied by a file's path."""
    folders = set()
    for item in items:
        parts = item.name.split('/')
        last = len(parts) if item.is_folder else len(parts) - 1
        for n in range(1, last + 1):
            folders.add('/'.join(parts[:n]))
    return folders


def utc_of(dos_time, zone):
    """The UTC seconds of a DOS time read as local time of the zone."""
    return calendar.timegm(tuple(dos_time) + (0, 0, 0)) - ZONES[zone]


def show_time(seconds):
    return time.strftime('%Y-%m-%d %H:%M:%S UTC', time.gmtime(seconds))


# ---- writers ------------------------------------------------------------------

class OemZipInfo(zipfile.ZipInfo):
    """Stores its name in code page 850 without the UTF-8 flag, as DOS-era
    writers do (zipfile itself writes any non-ASCII name as UTF-8)."""

    def _encodeFilenameFlags(self):
        return self.filename.encode('cp850'), self.flag_bits & ~FLAG_UTF8


class MixedZipInfo(zipfile.ZipInfo):
    """A name code page 850 holds in that form without the flag, any other
    in UTF-8 with the flag, as writers that keep the old form where they
    can do."""

    def _encodeFilenameFlags(self):
        try:
            return self.filename.encode('cp850'), self.flag_bits & ~FLAG_UTF8
        except UnicodeEncodeError:
            return self.filename.encode('utf-8'), self.flag_bits | FLAG_UTF8


def write_with_zipfile(items, target, streamed, names, levels=None):
    """Python's zipfile, host MS-DOS, the DOS attributes of the tree; stored
    members, or deflated at the levels given, one member after the other.
    streamed: written into a pipe, which zipfile cannot seek, so every
    member gets a data descriptor. names: 'utf8', 'oem' or 'oem or utf8'
    (code page 850 where it holds the name)."""
    info_class = {'oem': OemZipInfo, 'oem or utf8': MixedZipInfo}.get(names, zipfile.ZipInfo)
    cat = None
    if streamed:
        with open(target, 'wb') as sink:
            cat = subprocess.Popen(['cat'], stdin=subprocess.PIPE, stdout=sink)
        out = cat.stdin
    else:
        out = target
    with zipfile.ZipFile(out, 'w', compression=zipfile.ZIP_STORED) as archive:
        for n, item in enumerate(items):
            info = info_class(item.name + ('/' if item.is_folder else ''),
                              item.dos_time or (2020, 1, 1, 0, 0, 0))
            info.create_system = HOST_MSDOS
            info.compress_type = zipfile.ZIP_STORED
            level = None
            if levels and not item.is_folder:
                info.compress_type = zipfile.ZIP_DEFLATED
                level = levels[n % len(levels)]
            info.external_attr = (FOLDER if item.is_folder else ARCHIVE) | item.attributes
            archive.writestr(info, item.data or b'', compresslevel=level)
    if cat is not None:
        cat.stdin.close()
        if cat.wait() != 0:
            raise RuntimeError('cat ended with %d' % cat.returncode)


def make_source_tree(items, folder, zone):
    """The tree on disk for the command-line writers: each file's mtime is its
    DOS time in the zone, and a read-only file loses its write permissions.
    Hidden has no host form those writers read, so it is left out."""
    for item in items:
        path = os.path.join(folder, *item.name.split('/'))
        if item.is_folder:
            os.makedirs(path, exist_ok=True)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(item.data)
        stamp = utc_of(item.dos_time, zone)
        os.utime(path, (stamp, stamp))
        if item.attributes & READ_ONLY:
            os.chmod(path, 0o444)


def run_writer(command, cwd, zone, log):
    # A UTF-8 locale, or the writers store the host's name bytes unflagged.
    env = dict(os.environ, TZ=zone, LC_ALL='C.UTF-8')
    with open(log, 'wb') as out:
        status = subprocess.run(command, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL).returncode
    if status != 0:
        raise RuntimeError('%s ended with %d:\n%s' % (' '.join(command), status,
                                                     open(log, 'rb').read().decode('utf-8', 'replace')))


def write_with_tool(items, target, work, zone, tool_args):
    """A command-line writer packing the source tree's top-level names."""
    source = os.path.join(work, 'quelle')
    make_source_tree(items, source, zone)
    names = sorted(os.listdir(source))
    run_writer(tool_args(os.path.abspath(target)) + names, source, zone, os.path.join(work, 'writer.log'))


# What 7-Zip 26 for Linux writes, as read back with zipfile and the extra
# fields taken apart: a name that is not pure ASCII in UTF-8 with the flag,
# host Unix, no Unicode path field, with -mcu=on and without it alike (the
# two archives are the same byte for byte, and -mcu=off or -mcp=850 change
# nothing either). Only -mcl=on (the local code page) stores such a name
# without the flag, as its bytes in the locale's character set (UTF-8 under
# C.UTF-8), and adds the Unicode path field with the UTF-8 name; ASCII names
# get no field. Read by the host's code page those bytes would give another
# name: the field alone names the entry right.
def seven_zip(*options):
    return lambda target: ['7z', 'a', '-tzip'] + list(options or ('-mm=Copy',)) + [target]


def bsdtar(target):
    return ['bsdtar', '--format', 'zip', '--options', 'zip:compression=store', '-cf', target]


def bsdtar_deflating(target):
    return ['bsdtar', '--format', 'zip', '--options', 'zip:compression=deflate', '-cf', target]


def jdk_zip(items, target, work, zone):
    """The JDK's java.util.zip.ZipOutputStream through JdkZipWriter.java,
    compiled here: every entry deflated with a data descriptor, names in
    UTF-8 with the flag, no attributes (the class has no way to set them)."""
    source = os.path.join(work, 'quelle')
    make_source_tree(items, source, zone)
    classes = os.path.join(work, 'java')
    here = os.path.dirname(os.path.abspath(__file__))
    log = os.path.join(work, 'writer.log')
    run_writer(['javac', '-encoding', 'UTF-8', '-d', classes, os.path.join(here, 'JdkZipWriter.java')],
               work, zone, log)
    entries = os.path.join(work, 'entries.txt')
    with open(entries, 'w', encoding='utf-8') as f:
        for item in items:
            stamp = '%04d-%02d-%02dT%02d:%02d:%02d' % (item.dos_time or (2020, 1, 1, 0, 0, 0))
            f.write('%s\t%s%s\n' % (stamp, item.name, '/' if item.is_folder else ''))
    run_writer(['java', '-cp', classes, 'JdkZipWriter', os.path.abspath(target), source, entries], work, zone, log)


# ---- what the writer stored -----------------------------------------------------

class Stored:
    """One member as the writer stored it; form: how its name is given
    ('utf8' flagged, 'field' by a Unicode path field, 'oem' code page 850)."""

    def __init__(self, info, name, form, local_time):
        self.info = info
        self.name = name
        self.form = form
        self.local_time = local_time


def extra_fields(extra):
    """{ID: data} of the records of an extra field."""
    fields = {}
    at = 0
    while at + 4 <= len(extra):
        field_id, size = struct.unpack_from('<HH', extra, at)
        fields[field_id] = extra[at + 4:at + 4 + size]
        at += 4 + size
    return fields


def decoded_name(info, raw):
    """(name, form) of a member whose header's name bytes are raw: UTF-8 when
    flagged, else a Unicode path field's name when its version and CRC are
    right, else code page 850 from host MS-DOS; other forms are not what
    these cases write."""
    if info.flag_bits & FLAG_UTF8:
        return raw.decode('utf-8'), 'utf8'
    field = extra_fields(info.extra).get(UNICODE_PATH_FIELD)
    if (field is not None and len(field) > 5 and field[0] == UNICODE_PATH_VERSION
            and int.from_bytes(field[1:5], 'little') == zlib.crc32(raw)):
        return field[5:].decode('utf-8'), 'field'
    if info.create_system == HOST_MSDOS or raw.isascii():
        return raw.decode('cp850'), 'oem'
    raise ValueError('name %r: neither UTF-8 nor from host MS-DOS' % raw)


def read_back(archive_path):
    """{name without trailing slash: Stored} of the archive's members. The
    name bytes come from the local header, which these writers write as the
    central one (zipfile gives no raw bytes)."""
    members = {}
    with open(archive_path, 'rb') as raw, zipfile.ZipFile(archive_path) as archive:
        for info in archive.infolist():
            raw.seek(info.header_offset + 10)
            local = raw.read(20)
            dos_time = int.from_bytes(local[0:2], 'little')
            dos_date = int.from_bytes(local[2:4], 'little')
            local_time = ((dos_date >> 9) + 1980, (dos_date >> 5) & 15, dos_date & 31,
                          dos_time >> 11, (dos_time >> 5) & 63, (dos_time & 31) * 2)
            raw_name = raw.read(int.from_bytes(local[16:18], 'little'))
            name, form = decoded_name(info, raw_name)
            members[name.rstrip('/')] = Stored(info, name, form, local_time)
    return members


def check_archive(items, members, names, descriptors, deflated=False, method=zipfile.ZIP_DEFLATED):
    """Problems with the archive itself: it must hold what the case claims to
    test, or a passing extraction would prove less than it seems. deflated:
    the compressible files are packed by method."""
    problems = []
    files = {i.name: i for i in items if not i.is_folder}
    stored_files = {n for n, m in members.items() if not m.info.is_dir()}
    if stored_files != set(files):
        problems.append('archive holds files %s, expected %s' % (sorted(stored_files), sorted(files)))
    for item in items:
        if item.is_folder and item.name not in members:
            problems.append('archive has no entry for the folder %s' % item.name)
    for name, m in members.items():
        info = m.info
        if deflated:
            if name in files and compressible(files[name]) and info.compress_type != method:
                problems.append('%s: method %d, not %d' % (name, info.compress_type, method))
            elif info.compress_type not in (zipfile.ZIP_STORED, method):
                problems.append('%s: method %d' % (name, info.compress_type))
            # Only matches 35 KB back make the second block cheap: random,
            # it costs a literal per byte anywhere else.
            if name == FAR_FILE and info.compress_size > 30000:
                problems.append('%s: %d bytes packed, not by matches beyond 32 KiB' % (name, info.compress_size))
        elif info.compress_type != zipfile.ZIP_STORED:
            problems.append('%s: method %d, not stored' % (name, info.compress_type))
        form = names
        if names == 'oem or utf8':
            form = 'oem' if name.encode('cp850', 'replace').decode('cp850') == name else 'utf8'
        if name.isascii() or names is None:
            pass
        elif form == 'utf8' and m.form != 'utf8':
            problems.append('%s: no UTF-8 flag' % name)
        elif form == 'oem' and (m.form != 'oem' or info.create_system != HOST_MSDOS):
            problems.append('%s: not a code page 850 name from host MS-DOS' % name)
        elif form == 'field' and m.form != 'field':
            problems.append('%s: named by %s, not by a Unicode path field' % (name, m.form))
        if descriptors and not info.is_dir() and not info.flag_bits & FLAG_DESCRIPTOR:
            problems.append('%s: no data descriptor' % name)
        if name in files:
            if tuple(info.date_time) != files[name].dos_time:
                problems.append('%s: writer stored %s, meant %s' % (name, info.date_time, files[name].dos_time))
            if m.local_time != tuple(info.date_time):
                problems.append('%s: local header time %s, central %s' % (name, m.local_time, info.date_time))
    return problems


# ---- the extracted tree --------------------------------------------------------

def listing(folder):
    """(files, folders) below folder as relative '/' names; a name that is
    not UTF-8 on the host is shown with its bytes."""
    files, folders = set(), set()
    base = os.fsencode(folder)
    for top, dirs, names in os.walk(base):
        rel = os.path.relpath(top, base)
        for kind, group in ((folders, dirs), (files, names)):
            for n in group:
                path = n if rel == b'.' else rel + b'/' + n
                try:
                    kind.add(path.decode('utf-8'))
                except UnicodeDecodeError:
                    kind.add(repr(path))
    return files, folders


def dos_attributes(path):
    """Read-only and hidden as Wine shows them to Windows programs."""
    value = 0
    try:
        text = os.getxattr(path, 'user.DOSATTRIB').rstrip(b'\0')
        if not text.lower().startswith(b'0x'):
            raise ValueError('%s: user.DOSATTRIB is %r' % (path, text))
        value = int(text, 16)
    except OSError as e:
        if e.errno != errno.ENODATA:
            raise
    if os.stat(path).st_mode & 0o222 == 0:
        value |= READ_ONLY
    return value & (READ_ONLY | HIDDEN)


def first_difference(a, b):
    for n, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return n
    return min(len(a), len(b))


def check_extracted(items, members, dest, zone):
    """Problems of the extracted tree against what the archive stores."""
    problems = []
    files, folders = listing(dest)
    want_files = {i.name for i in items if not i.is_folder}
    want_folders = all_folders(items)
    for label, got, want in (('file', files, want_files), ('folder', folders, want_folders)):
        for name in sorted(want - got):
            problems.append('%s missing: %s' % (label, name))
        for name in sorted(got - want):
            problems.append('unexpected %s: %s' % (label, name))
    for item in items:
        path = os.path.join(dest, *item.name.split('/'))
        if item.is_folder or item.name not in files:
            continue
        stored = members[item.name].info
        data = open(path, 'rb').read()
        if data != item.data:
            problems.append('%s: %d bytes, expected %d, first difference at %d'
                            % (item.name, len(data), len(item.data), first_difference(data, item.data)))
        want_time = utc_of(stored.date_time, zone)
        got_time = os.stat(path).st_mtime_ns
        if got_time != want_time * 10**9:
            problems.append('%s: modified %s (%d ns), expected %s (stored %s, TZ %s)'
                            % (item.name, show_time(got_time // 10**9), got_time,
                               show_time(want_time), stored.date_time, zone))
        want_attributes = stored.external_attr & (READ_ONLY | HIDDEN)
        got_attributes = dos_attributes(path)
        if got_attributes != want_attributes:
            problems.append('%s: attributes %#x (read-only 1, hidden 2), expected %#x (stored low byte %#04x)'
                            % (item.name, got_attributes, want_attributes, stored.external_attr & 0xFF))
    return problems


# ---- the writers of the cases: (items, target, work folder, TZ) ----------------

def zipfile_to_file_oem(items, target, work, zone):
    write_with_zipfile(items, target, streamed=False, names='oem')


def zipfile_to_pipe_utf8(items, target, work, zone):
    write_with_zipfile(items, target, streamed=True, names='utf8')


def seven_zip_store(items, target, work, zone):
    write_with_tool(items, target, work, zone, seven_zip())


def seven_zip_store_utf8(items, target, work, zone):
    write_with_tool(items, target, work, zone, seven_zip('-mm=Copy', '-mcu=on'))


def seven_zip_store_local_names(items, target, work, zone):
    write_with_tool(items, target, work, zone, seven_zip('-mm=Copy', '-mcl=on'))


def zipfile_deflate_mixed_names(items, target, work, zone):
    write_with_zipfile(items, target, streamed=False, names='oem or utf8', levels=(9,))


def bsdtar_store(items, target, work, zone):
    write_with_tool(items, target, work, zone, bsdtar)


def zipfile_deflate_levels(items, target, work, zone):
    write_with_zipfile(items, target, streamed=False, names='utf8', levels=(1, 6, 9))


def zipfile_deflate_streamed(items, target, work, zone):
    write_with_zipfile(items, target, streamed=True, names='oem', levels=(6,))


def seven_zip_deflate_fast(items, target, work, zone):
    write_with_tool(items, target, work, zone, seven_zip('-mm=Deflate', '-mx=1'))


def seven_zip_deflate_best(items, target, work, zone):
    write_with_tool(items, target, work, zone, seven_zip('-mm=Deflate', '-mx=9'))


def bsdtar_deflate(items, target, work, zone):
    write_with_tool(items, target, work, zone, bsdtar_deflating)


def seven_zip_deflate64(items, target, work, zone):
    write_with_tool(items, target, work, zone, seven_zip('-mm=Deflate64', '-mx=9'))
