#!/usr/bin/env python3
"""Writes the tree that the whole-run benchmark (make bench-e2e) extracts.

    make_e2e_tree.py OUT [--tiny]

A program's installation and its sources, made up here, the same bytes on
every machine and every run:

    Programm/bin/              a few large program files (2-8 MB, executable-
                               like: compresses to about half) and small DLLs
    Programm/plugins/NAME/     a DLL, a manifest, a text and settings each
    Programm/share/            icons (PNG-like: header and noise), message
                               catalogues, records, large archives and media
                               (noise: deflate cannot shrink them)
    Programm/doc/              HTML and text pages
    Programm/config/           INI, XML and JSON files
    Quellen/                   C++ sources and headers, test data files

Full size: 9,075 files in 530 folders, 140 MB; --tiny: a few dozen
files in the same kinds and folders, none over 300 KB, for the smoke test.

Output, below OUT (OUT/tiny with --tiny):

    tree/          the files and folders, each with its modification time
    blob.bin       every file's bytes, one after the other, in manifest order
    manifest.txt   UTF-8 lines separated by LF:
                     "D<TAB>path"                      a folder, parents first
                     "F<TAB>size<TAB>mtime<TAB>path"   a file; mtime in seconds
                                                       since 1970 (UTC), even
                   paths relative to tree/, parts separated by "/"
    stamp          the generator's SHA-256 and the corpus's digest

A run whose stamp names this generator's SHA-256 does nothing, so the corpus
is made once and again only when this file changes.
"""
import argparse
import hashlib
import os
import random
import shutil
import struct
import sys

# Files are dated between these two (UTC): 2019-01-01 and 2024-12-31.
EARLIEST = 1546300800
LATEST = 1735603200

WORDS = (
    'Datei Ordner Programm Installation Einstellung Benutzer Fenster Dialog Fehler Meldung Version '
    'Daten Speicher Netzwerk Drucker Anzeige Eingabe Ausgabe Verbindung Sicherung Archiv Bild Text '
    'wird werden kann können muss soll ist sind hat haben nicht auch nur noch schon immer wieder '
    'der die das den dem des ein eine einen einem und oder aber wenn dann weil dass mit ohne für von '
    'zu im in auf aus bei nach vor über unter zwischen durch gegen neue alte erste letzte gesamte '
    'the a an of to in for on with by from is are be can may must will not this that these those '
    'file folder program setting user window error message version data memory network printer '
    'open close save load read write start stop update install remove create delete copy move '
    'Größe Übersicht Änderung Schlüssel Prüfung Maß Straße Lösung Zurück Öffnen Schließen').split()

IDENTIFIERS = (
    'buffer count index length offset size value result status flags handle context state entry '
    'node item list table name path file stream reader writer cursor block chunk header record '
    'key data text line token parser scanner output input source target window dialog control '
    'event message timer thread lock queue cache pool arena slot limit total first last next prev').split()

MODULES = (
    'kern netz druck bild text speicher archiv sicherung anzeige eingabe dienste protokoll suche '
    'index lexikon rechner tabelle grafik klang video schrift format export import plugin skript '
    'update lizenz hilfe fenster dialog werkzeug editor vorschau kalender kontakte notizen aufgaben '
    'berichte statistik filter').split()

LANGUAGES = ('de en fr it es nl pt pl cs sk hu ro bg hr sl sv da no fi et lv lt el tr').split()

DOC_TOPICS = ['Einführung', 'Übersicht', 'Größen und Maße', 'Installation', 'Erste Schritte'] + [
    'kapitel-%02d' % i for i in range(1, 36)]


class Dice:
    """Every decision comes from random.Random(seed).random(), the one method
    whose sequence Python keeps across versions for an integer seed, and only
    through + and * (exact in IEEE arithmetic, unlike pow or log): the same
    choices on every machine. Bulk random bytes come from SHAKE-128."""

    def __init__(self, seed):
        self._random = random.Random(seed).random

    def below(self, n):
        return int(self._random() * n)

    def between(self, low, high):
        return low + self.below(high - low + 1)

    def skewed(self, low, high):
        """Mostly near low, now and then up to high: r cubed."""
        r = self._random()
        return low + int(r * r * r * (high - low))

    def pick(self, seq):
        return seq[self.below(len(seq))]

    def chance(self, p):
        return self._random() < p

    def mtime(self):
        return EARLIEST + 2 * self.below((LATEST - EARLIEST) // 2)


def noise(label, n):
    """n bytes that deflate cannot shrink, the same for the same label."""
    return hashlib.shake_128(label.encode()).digest(n)


# ---- pools: each small file is a slice of one, each large file many slices ----

def text_pool(dice, size):
    """Prose of WORDS in CRLF lines and paragraphs."""
    out = []
    length = 0
    column = 0
    while length < size:
        sentence = [dice.pick(WORDS) for _ in range(dice.between(4, 16))]
        piece = ' '.join(sentence).capitalize() + '. '
        if dice.chance(0.15):
            piece += '\r\n\r\n'
            column = 0
        elif column > 60:
            piece = piece.rstrip(' ') + '\r\n'
            column = 0
        column += len(piece)
        out.append(piece)
        length += len(piece.encode())
    return ''.join(out).encode('utf-8')


def source_pool(dice, size):
    """C++-like lines: declarations, calls, conditions, comments."""
    ident = lambda: dice.pick(IDENTIFIERS)
    forms = [
        lambda: 'static int %s_%s(const char* %s, size_t %s) {' % (ident(), ident(), ident(), ident()),
        lambda: 'if (%s != nullptr && %s->%s > %d) {' % (ident(), ident(), ident(), dice.below(4096)),
        lambda: '%s_%s(%s, %s + %d);' % (ident(), ident(), ident(), ident(), dice.below(64)),
        lambda: 'const auto %s = %s.%s(%s);' % (ident(), ident(), ident(), ident()),
        lambda: 'for (size_t i = 0; i < %s.size(); ++i) %s[i] = %s[i];' % (ident(), ident(), ident()),
        lambda: 'return %s;' % ident(),
        lambda: '}',
        lambda: '// ' + ' '.join(dice.pick(WORDS) for _ in range(dice.between(3, 10))),
        lambda: '#include "%s/%s.h"' % (dice.pick(MODULES), ident()),
        lambda: 'uint32_t %s = 0x%08x;' % (ident(), dice.below(1 << 32)),
    ]
    out = []
    length = 0
    while length < size:
        line = '    ' * dice.below(4) + dice.pick(forms)() + '\n'
        out.append(line)
        length += len(line)
    return ''.join(out).encode('utf-8')


def code_pool(dice, size):
    """Executable-like bytes: instruction-like tokens from a skewed table,
    with small displacements, zero padding and string tables now and then.
    Deflate takes it to about half."""
    raw = noise('code-table', 6 * 400)
    table = [raw[6 * i:6 * i + 1 + i % 6] for i in range(400)]
    words = [w.encode('utf-8') for w in WORDS + IDENTIFIERS]
    out = []
    length = 0
    while length < size:
        roll = dice.below(100)
        if roll < 2:
            piece = bytes(dice.skewed(4, 256))
        elif roll < 4:
            piece = b'\0'.join(dice.pick(words) for _ in range(dice.between(2, 12))) + b'\0'
        else:
            piece = table[dice.skewed(0, 399)]
            if dice.chance(0.35):
                piece += struct.pack('<I', dice.below(1 << 16) * 4)
        out.append(piece)
        length += len(piece)
    return b''.join(out)


class Pools:
    def __init__(self, dice, tiny):
        scale = 1 if tiny else 8
        self.text = text_pool(dice, 128 * 1024 * scale)
        self.source = source_pool(dice, 128 * 1024 * scale)
        self.code = code_pool(dice, 256 * 1024 * scale)

    @staticmethod
    def take(dice, pool, n):
        start = dice.below(max(1, len(pool) - n))
        return pool[start:start + n]


# ---- kinds of files ---------------------------------------------------------------

def program_bytes(dice, pools, label, n):
    """A program file: slices of the code pool, strings, padding and a
    compressed resource now and then."""
    out = [b'MZ' + bytes(62) + noise(label + '/head', 190)]
    length = 256
    while length < n:
        roll = dice.below(100)
        if roll < 8:
            piece = Pools.take(dice, pools.text, dice.between(512, 8192))
        elif roll < 14:
            piece = noise('%s/%d' % (label, length), dice.between(1024, 16384))
        elif roll < 20:
            piece = bytes(dice.between(16, 4096))
        else:
            piece = Pools.take(dice, pools.code, dice.between(4096, 32768))
        out.append(piece)
        length += len(piece)
    return b''.join(out)[:n]


def media_bytes(dice, label, n):
    """Already compressed data: a small page header every 4 KiB, noise between."""
    body = bytearray(noise(label, n))
    for page, offset in enumerate(range(0, n - 27, 4096)):
        body[offset:offset + 14] = b'OggS\0\0' + struct.pack('<Q', page)
    return bytes(body)


def record_bytes(dice, label, n):
    """A table of fixed-size records: counters, small numbers, names."""
    out = [b'REC1' + struct.pack('<I', n // 32)]
    length = 8
    number = dice.below(1000)
    while length < n:
        number += 1 + dice.skewed(0, 8)
        name = dice.pick(IDENTIFIERS).encode()[:16].ljust(16, b'\0')
        out.append(struct.pack('<IHHII', number, dice.below(64), dice.below(4), dice.below(100000), 0) + name)
        length += 32
    return b''.join(out)[:n]


def icon_bytes(dice, label, n):
    side = dice.pick((16, 24, 32, 48, 64, 128))
    head = b'\x89PNG\r\n\x1a\n' + struct.pack('>I4sIIBBBBB', 13, b'IHDR', side, side, 8, 6, 0, 0, 0)
    return (head + noise(label, n))[:n]


def catalogue_bytes(dice, pools, label, n):
    """A message catalogue: a header, offset tables, then texts."""
    count = max(1, n // 96)
    table = b''.join(struct.pack('<II', dice.below(80), 28 + 16 * count + 64 * i) for i in range(count))
    return (b'\xde\x12\x04\x95' + struct.pack('<I', count) + table + Pools.take(dice, pools.text, n))[:n]


def html_bytes(dice, pools, label, n):
    title = label.rsplit('/', 1)[-1]
    head = ('<!DOCTYPE html>\r\n<html lang="de">\r\n<head><meta charset="utf-8"><title>%s</title>'
            '<link rel="stylesheet" href="../stil.css"></head>\r\n<body>\r\n<h1>%s</h1>\r\n<p>' % (title, title))
    body = Pools.take(dice, pools.text, n).replace(b'\r\n\r\n', b'</p>\r\n<p>')
    return (head.encode() + body)[:n - 18] + b'</p></body></html>'


def settings_bytes(dice, pools, label, n):
    out = []
    length = 0
    section = 0
    while length < n:
        if length == 0 or dice.chance(0.1):
            line = '[%s_%d]\r\n' % (dice.pick(MODULES), section)
            section += 1
        else:
            line = '%s%s=%s\r\n' % (dice.pick(IDENTIFIERS).capitalize(), dice.pick(IDENTIFIERS).capitalize(),
                                    dice.pick((str(dice.below(10000)), dice.pick(WORDS), 'ja', 'nein')))
        out.append(line)
        length += len(line.encode())
    return ''.join(out).encode()[:n]


def manifest_xml(dice, pools, label, n):
    head = '<?xml version="1.0" encoding="utf-8"?>\r\n<plugin name="%s" version="%d.%d.%d">\r\n' % (
        label.split('/')[-2], dice.below(9), dice.below(20), dice.below(100))
    lines = [head]
    length = len(head)
    while length < n:
        lines.append('  <requires module="%s" min="%d"/>\r\n' % (dice.pick(MODULES), dice.below(9)))
        length += len(lines[-1])
    return ''.join(lines).encode()[:n - 11] + b'</plugin>\r\n'


def source_bytes(dice, pools, label, n):
    head = '// %s\n// %s\n\n' % (label.rsplit('/', 1)[-1], ' '.join(dice.pick(WORDS) for _ in range(8)))
    return (head.encode() + Pools.take(dice, pools.source, n))[:n]


def text_bytes(dice, pools, label, n):
    return Pools.take(dice, pools.text, n)


def fixture_bytes(dice, pools, label, n):
    if dice.chance(0.5):
        return noise(label, n)
    return Pools.take(dice, pools.source, n)


# ---- the plan: which files, where, how large -------------------------------------

def plan(dice, tiny):
    """[(path, maker, size)]; maker(dice, pools, label, size) gives the bytes."""
    files = []
    big = lambda low, high: dice.between(64 * 1024, 300 * 1024) if tiny else dice.between(low, high)
    count = lambda n: max(1, n // 200) if tiny else n
    mb = 1024 * 1024

    for i in range(count(6)):
        files.append(('Programm/bin/%s%s.exe' % (dice.pick(MODULES), '' if i == 0 else i),
                      lambda d, p, l, n: program_bytes(d, p, l, n), big(2 * mb, 8 * mb)))
    for i in range(count(40)):
        files.append(('Programm/bin/%s%d.dll' % (dice.pick(MODULES), i),
                      lambda d, p, l, n: program_bytes(d, p, l, n), dice.skewed(16 * 1024, 400 * 1024)))
    for i in range(count(90)):
        folder = 'Programm/plugins/%s-%s-%d' % (dice.pick(MODULES), dice.pick(IDENTIFIERS), i)
        files.append((folder + '/plugin.dll', lambda d, p, l, n: program_bytes(d, p, l, n),
                      dice.skewed(20 * 1024, 300 * 1024)))
        files.append((folder + '/plugin.xml', manifest_xml, dice.between(300, 1500)))
        files.append((folder + '/liesmich.txt', text_bytes, dice.skewed(200, 6000)))
        files.append((folder + '/einstellungen.ini', settings_bytes, dice.skewed(100, 3000)))
    for language in LANGUAGES[:count(24) if tiny else 24]:
        for domain in ('programm', 'dialoge', 'fehler', 'hilfe', 'plugins', 'installer')[:2 if tiny else 6]:
            files.append(('Programm/share/locale/%s/LC_MESSAGES/%s.mo' % (language, domain),
                          catalogue_bytes, dice.skewed(1000, 40000)))
    for side in (16, 24, 32, 48, 64, 128, 256)[:2 if tiny else 7]:
        for category in ('aktionen', 'geraete', 'dateitypen', 'orte', 'status', 'symbole')[:2 if tiny else 6]:
            for i in range(count(56)):
                files.append(('Programm/share/icons/%dx%d/%s/%s-%d.png' % (
                    side, side, category, dice.pick(IDENTIFIERS), i),
                    lambda d, p, l, n: icon_bytes(d, l, n), dice.skewed(150, 8000)))
    for i in range(count(8)):
        files.append(('Programm/share/daten/paket%02d.pak' % i, lambda d, p, l, n: media_bytes(d, l, n),
                      big(2 * mb, 8 * mb)))
    for i in range(count(4)):
        files.append(('Programm/share/medien/%s%d.ogg' % (dice.pick(MODULES), i),
                      lambda d, p, l, n: media_bytes(d, l, n), big(2 * mb, 6 * mb)))
    for i in range(count(4)):
        files.append(('Programm/share/datenbank/%s%d.dat' % (dice.pick(IDENTIFIERS), i),
                      lambda d, p, l, n: record_bytes(d, l, n), big(2 * mb, 6 * mb)))
    for i in range(count(300)):
        files.append(('Programm/share/datenbank/klein/%s-%d.dat' % (dice.pick(IDENTIFIERS), i),
                      lambda d, p, l, n: record_bytes(d, l, n), dice.skewed(64, 12000)))
    for topic in DOC_TOPICS[:3 if tiny else len(DOC_TOPICS)]:
        for i in range(count(22)):
            name = '%s-%s' % (dice.pick(IDENTIFIERS), i)
            if dice.chance(0.7):
                files.append(('Programm/doc/%s/%s.html' % (topic, name), html_bytes, dice.skewed(400, 24000)))
            else:
                files.append(('Programm/doc/%s/%s.txt' % (topic, name), text_bytes, dice.skewed(200, 12000)))
    files.append(('Programm/doc/Änderungen.txt', text_bytes, 40000 if not tiny else 4000))
    for i in range(count(220)):
        module = dice.pick(MODULES)
        kind = dice.below(3)
        path = 'Programm/config/%s/%s%d.%s' % (module, dice.pick(IDENTIFIERS), i, ('ini', 'cfg', 'xml')[kind])
        files.append((path, manifest_xml if kind == 2 else settings_bytes, dice.skewed(80, 5000)))
    for module in MODULES[:2 if tiny else len(MODULES)]:
        for sub in ('', 'intern/', 'plattform/', 'format/', 'test/')[:2 if tiny else 5]:
            for i in range(count(9)):
                stem = '%s_%s%d' % (dice.pick(IDENTIFIERS), dice.pick(IDENTIFIERS), i)
                size = dice.skewed(300, 24000)
                files.append(('Quellen/%s/%s%s.cpp' % (module, sub, stem), source_bytes, size))
                files.append(('Quellen/%s/%s%s.h' % (module, sub, stem), source_bytes, max(120, size // 4)))
        for i in range(count(25)):
            files.append(('Quellen/%s/test/daten/fall%03d.bin' % (module, i), fixture_bytes, dice.skewed(16, 2000)))
        files.append(('Quellen/%s/CMakeLists.txt' % module, source_bytes, dice.between(200, 2000)))
    empty_folders = ['Programm/logs', 'Programm/cache/tmp']
    return files, empty_folders


def generate(out_dir, tiny):
    dice = Dice(20251 if not tiny else 42)
    pools = Pools(dice, tiny)
    files, empty_folders = plan(dice, tiny)
    by_path = {}
    for path, maker, size in files:
        by_path.setdefault(path, (maker, size))   # a repeated random name keeps its first
    tree = os.path.join(out_dir, 'tree')
    shutil.rmtree(out_dir, ignore_errors=True)
    os.makedirs(tree)

    folders = set()
    for path in list(by_path) + [folder + '/' for folder in empty_folders]:
        parts = path.split('/')
        folders.update('/'.join(parts[:i]) for i in range(1, len(parts)))
    folders = sorted(folders)
    for folder in folders:
        os.makedirs(os.path.join(tree, folder), exist_ok=True)

    digest = hashlib.sha256()
    manifest = ['D\t%s\n' % folder for folder in folders]
    times = []
    with open(os.path.join(out_dir, 'blob.bin'), 'wb') as blob:
        for path in sorted(by_path, key=lambda p: p.encode()):
            maker, size = by_path[path]
            data = maker(dice, pools, path, size)
            assert len(data) == size, (path, len(data), size)
            mtime = dice.mtime()
            blob.write(data)
            digest.update(data)
            full = os.path.join(tree, path)
            with open(full, 'wb') as f:
                f.write(data)
            times.append((full, mtime))
            manifest.append('F\t%d\t%d\t%s\n' % (size, mtime, path))
    for full, mtime in times:
        os.utime(full, (mtime, mtime))
    # Folders deepest first, so that dating one does not move its parent's time.
    for folder in sorted(folders, key=lambda f: -f.count('/')):
        mtime = dice.mtime()
        os.utime(os.path.join(tree, folder), (mtime, mtime))
    text = ''.join(manifest)
    digest.update(text.encode())
    with open(os.path.join(out_dir, 'manifest.txt'), 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)
    return len(by_path), len(folders), sum(size for _, size in by_path.values()), digest.hexdigest()


def generator_hash():
    with open(os.path.abspath(__file__), 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def ensure(out, tiny=False):
    """Makes the corpus below out unless its stamp says this generator made it;
    returns the corpus folder (out, or out/tiny)."""
    folder = os.path.join(out, 'tiny') if tiny else out
    stamp = os.path.join(folder, 'stamp')
    mine = 'generator %s\n' % generator_hash()
    if os.path.exists(stamp):
        with open(stamp) as f:
            if f.readline() == mine:
                return folder
    files, folders, size, digest = generate(folder, tiny)
    with open(stamp, 'w') as f:
        f.write(mine + 'corpus %s\n%d files, %d folders, %d bytes\n' % (digest, files, folders, size))
    return folder


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('out')
    parser.add_argument('--tiny', action='store_true', help='a few dozen files, for the smoke test')
    args = parser.parse_args()
    folder = ensure(args.out, args.tiny)
    with open(os.path.join(folder, 'stamp')) as f:
        sys.stdout.write(f.read().split('\n', 1)[1])


if __name__ == '__main__':
    main()
