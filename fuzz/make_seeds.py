#!/usr/bin/env python3
"""Writes the seed corpus of the extraction fuzzer.

    make_seeds.py OUT_DIR

OUT_DIR is emptied first, then filled with small archives: what ordinary
writers produce (Python's zipfile) and odd ones built record by record (names
in the OEM code page, encryption, volume labels, names that try to leave the
destination folder). Every file is an archive the engine should take apart
without a crash and without writing outside its destination.
"""
import io
import os
import struct
import subprocess
import sys
import tempfile
import warnings
import zipfile
import zlib

OEM = 'cp850'
DOS_DATE = (2021 - 1980) << 9 | 6 << 5 | 15   # 2021-06-15
DOS_TIME = 12 << 11 | 30 << 5                 # 12:30:00


def filler(n, seed=7):
    """n pseudo-random bytes without 0x50, so no signature starts inside."""
    out = bytearray()
    state = seed
    while len(out) < n:
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        b = (state >> 16) & 0xFF
        out.append(0 if b == 0x50 else b)
    return bytes(out)


def stub(n):
    """A program-like prefix: the executable's two magic letters, then filler."""
    return b'MZ' + filler(n - 2)


def with_zipfile(entries, prefix=b'', comment=b'', compression=zipfile.ZIP_STORED):
    """entries: (name or ZipInfo, data). With a prefix, zipfile counts offsets
    from the start of the file, as a writer appending to a stub does."""
    out = io.BytesIO()
    out.write(prefix)
    with warnings.catch_warnings():
        warnings.simplefilter('ignore')   # duplicate names are wanted
        with zipfile.ZipFile(out, 'w', compression=compression) as archive:
            for name, data in entries:
                archive.writestr(name, data)
            archive.comment = comment
    return out.getvalue()


class Unseekable(io.RawIOBase):
    """A sink zipfile cannot seek back in: it writes data descriptors."""

    def __init__(self):
        self.data = bytearray()

    def writable(self):
        return True

    def write(self, b):
        self.data += b
        return len(b)


def with_descriptors(entries):
    sink = Unseekable()
    with zipfile.ZipFile(sink, 'w') as archive:
        for name, data, compression in entries:
            info = zipfile.ZipInfo(name, date_time=(2021, 6, 15, 12, 30, 0))
            info.compress_type = compression
            with archive.open(info, 'w') as member:
                member.write(data)
    return bytes(sink.data)


def with_zip64(entries):
    """entries: (name, data, compression), each written with ZIP64 records
    whether it needs them or not."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w') as archive:
        for name, data, compression in entries:
            info = zipfile.ZipInfo(name, date_time=(2021, 6, 15, 12, 30, 0))
            info.compress_type = compression
            with archive.open(info, 'w', force_zip64=True) as member:
                member.write(data)
    return out.getvalue()


def with_7z(entries, *options):
    """entries: (name, data), in one call of 7-Zip each group of options:
    a list of option lists adds the entries one group after the other, so
    that one archive holds members of several ciphers."""
    with tempfile.TemporaryDirectory() as work:
        archive = os.path.join(work, 'out.zip')
        for group, (name, data) in zip(options, entries):
            path = os.path.join(work, 'tree', name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, 'wb') as f:
                f.write(data)
            subprocess.run(['7z', 'a', '-tzip', *group, archive, name], cwd=os.path.join(work, 'tree'),
                           check=True, stdout=subprocess.DEVNULL)
        with open(archive, 'rb') as f:
            return f.read()


# ---- Archives built record by record ------------------------------------

CRC_TABLE = []
for n in range(256):
    c = n
    for _ in range(8):
        c = (c >> 1) ^ 0xEDB88320 if c & 1 else c >> 1
    CRC_TABLE.append(c)


def crc_step(crc, byte):
    return CRC_TABLE[(crc ^ byte) & 0xFF] ^ (crc >> 8)


def traditional_encrypt(password, header, data):
    """The classic PKWARE stream cipher over the 12-byte header and the data."""
    keys = [0x12345678, 0x23456789, 0x34567890]

    def update(byte):
        keys[0] = crc_step(keys[0], byte)
        keys[1] = ((keys[1] + (keys[0] & 0xFF)) * 134775813 + 1) & 0xFFFFFFFF
        keys[2] = crc_step(keys[2], keys[1] >> 24)

    for ch in password:
        update(ch)
    out = bytearray()
    for byte in header + data:
        temp = keys[2] | 2
        out.append(byte ^ (((temp * (temp ^ 1)) >> 8) & 0xFF))
        update(byte)
    return bytes(out)


class Member:
    def __init__(self, name, data=b'', flags=0, method=0, host=0, attributes=0, password=None):
        self.name = name                  # bytes, written as they are
        self.data = data
        self.flags = flags
        self.method = method
        self.host = host
        self.attributes = attributes
        self.password = password


def raw_archive(members, prefix=b'', offsets_from_file_start=False, comment=b''):
    """Local headers with data, central directory and end record, each field
    as given; offsets count from the ZIP data unless told otherwise."""
    base = len(prefix) if offsets_from_file_start else 0
    body = bytearray()
    directory = bytearray()
    for m in members:
        crc = zlib.crc32(m.data)
        stored = m.data
        flags = m.flags
        if m.method == 8:
            packer = zlib.compressobj(9, zlib.DEFLATED, -15)
            stored = packer.compress(m.data) + packer.flush()
        if m.password is not None:
            flags |= 1
            header = filler(11, seed=len(m.name)) + bytes([crc >> 24])
            stored = traditional_encrypt(m.password, header, stored)
        offset = base + len(body)
        shared = struct.pack('<HHHHHIIIHH', 20, flags, m.method, DOS_TIME, DOS_DATE, crc,
                             len(stored), len(m.data), len(m.name), 0)
        body += b'PK\x03\x04' + shared + m.name + stored
        directory += (b'PK\x01\x02' + bytes([20, m.host]) + shared +
                      struct.pack('<HHHII', 0, 0, 0, m.attributes, offset) + m.name)
    end = struct.pack('<4sHHHHIIH', b'PK\x05\x06', 0, 0, len(members), len(members),
                      len(directory), base + len(body), len(comment)) + comment
    return prefix + bytes(body) + bytes(directory) + end


# ---- The seeds ----------------------------------------------------------

TEXT = ('Dies ist eine kleine Textdatei für den Test.\r\n' * 40).encode('cp1252')


def seeds():
    yield 'stored.zip', with_zipfile([('liesmich.txt', b'Hallo\r\n'), ('daten/zahlen.bin', b'0123456789')])
    yield 'deflated.zip', with_zipfile([('text.txt', TEXT), ('leer.txt', b''), ('kurz.txt', b'x')],
                                       compression=zipfile.ZIP_DEFLATED)
    yield 'folders.zip', with_zipfile([('docs/', b''), ('docs/sub/', b''), ('docs/sub/a.txt', b'a'),
                                       ('leer/', b'')])
    yield 'nested.zip', with_zipfile([('a/b/c/d/e.txt', b'tief'), ('win\\teil\\datei.txt', b'win'),
                                      ('a/b/f.txt', b'f')])
    yield 'descriptor.zip', with_descriptors([('gepackt.txt', TEXT, zipfile.ZIP_DEFLATED),
                                              ('roh.txt', b'roh', zipfile.ZIP_STORED)])
    small = [('setup.ini', b'[setup]\r\n'), ('bin/tool.dat', filler(64))]
    yield 'stub_zip_offsets.zip', stub(700) + with_zipfile(small)
    yield 'stub_file_offsets.zip', with_zipfile(small, prefix=stub(700))
    yield 'comment.zip', with_zipfile(small, comment='Ziel: C:\\Programme\\Test\r\nÜbung'.encode(OEM))
    # A comment that holds an end record of its own, with numbers that point
    # nowhere: the search from the end meets it first.
    fake_end = struct.pack('<4sHHHHIIH', b'PK\x05\x06', 0, 0, 1, 1, 46, 9999, 0)
    yield 'comment_fake_end.zip', with_zipfile(small, comment=b'vorher ' + fake_end + b' nachher')
    yield 'dotdot.zip', with_zipfile([('../oben.txt', b'1'), ('a/../../oben2.txt', b'2'),
                                      ('a/b/../c.txt', b'3'), ('..\\win.txt', b'4'), ('ok.txt', b'5')])
    yield 'absolute.zip', with_zipfile([('/wurzel.txt', b'1'), ('\\wurzel2.txt', b'2'),
                                        ('c:/laufwerk.txt', b'3'), ('C:laufwerk2.txt', b'4'),
                                        ('ok.txt', b'5')])
    yield 'dot_names.zip', with_zipfile([('...', b'1'), ('.. /x.txt', b'2'), ('a/./b.txt', b'3'),
                                         ('./c.txt', b'4'), ('a//d.txt', b'5'), ('punkt. ', b'6')])
    # zipfile flags every non-ASCII name as UTF-8 (bit 11).
    yield 'utf8.zip', with_zipfile([('Grüße/Übung.txt', b'1'), ('straße.txt', b'2'), ('日本.txt', b'3')])
    yield 'oem_names.zip', raw_archive([Member('M\u00fcller.txt'.encode(OEM), b'oem'),
                                        Member('\u00c4rger/\u00f6l.txt'.encode(OEM), b'oem2')])
    yield 'duplicates.zip', with_zipfile([('doppelt.txt', b'erste'), ('doppelt.txt', b'zweite'),
                                          ('A.TXT', b'gross'), ('a.txt', b'klein')])
    yield 'encrypted.zip', raw_archive([Member(b'geheim.txt', b'streng geheim', password=b'passwort'),
                                        Member(b'offen.txt', b'offen'),
                                        Member(b'gepackt.txt', TEXT, method=8, password=b'passwort')])
    yield 'attributes.zip', raw_archive([Member(b'DATENTRAEGER', attributes=0x08),
                                         Member(b'schreibgeschuetzt.txt', b'ro', attributes=0x01),
                                         Member(b'versteckt.txt', b'h', attributes=0x02),
                                         Member(b'unix.sh', b'#!/bin/sh\n', host=3,
                                                attributes=(0o100755 << 16)),
                                         Member(b'ordner/', attributes=0x10)])
    yield 'long_names.zip', with_zipfile([('n' * 300 + '.txt', b'lang'),
                                          ('/'.join(['teil%02d' % i for i in range(40)]) + '/x.txt', b'tief')])
    yield 'deflated_stub.zip', with_zipfile([('text.txt', TEXT), ('mehr/text2.txt', TEXT[:500])],
                                            prefix=stub(300), compression=zipfile.ZIP_DEFLATED)
    # Members larger than the engine's 32 KiB output window: stored (a ZipInfo
    # keeps its own method, ZIP_STORED) and deflated.
    yield 'large_members.zip', with_zipfile([(zipfile.ZipInfo('gross.bin'), filler(40000, seed=3)),
                                             ('gross.txt', TEXT * 30)], compression=zipfile.ZIP_DEFLATED)
    yield 'empty.zip', with_zipfile([])
    # A one-letter name: its Mark of the Web stream must not name a drive.
    yield 'one_letter.zip', with_zipfile([('a', b'1'), ('b/c', b'2')])
    yield 'zip64.zip', with_zip64([('text.txt', TEXT, zipfile.ZIP_DEFLATED), ('roh.bin', filler(300), zipfile.ZIP_STORED)])
    # WinZip AES (the fuzzer answers the prompt with "passwort"): 256 and
    # 128 bits, deflated and stored, and beside a traditionally encrypted one.
    aes256 = ['-ppasswort', '-mem=AES256']
    yield 'aes.zip', with_7z([('text.txt', TEXT), ('roh.bin', filler(300)), ('alt.txt', b'traditionell')],
                             aes256 + ['-mx=5'], ['-ppasswort', '-mem=AES128', '-mx=0'],
                             ['-ppasswort', '-mem=ZipCrypto', '-mx=0'])
    # Deflate64 by 7-Zip: a member that reaches 40 KB back, one of text,
    # and one under WinZip AES.
    far = filler(300, seed=9) + bytes(40000) + filler(300, seed=9)
    yield 'deflate64.zip', with_7z([('weit.bin', far), ('text.txt', TEXT * 4), ('geheim.txt', TEXT)],
                                   ['-mm=Deflate64', '-mx=9'], ['-mm=Deflate64', '-mx=1'],
                                   aes256 + ['-mm=Deflate64'])


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    for old in os.listdir(out_dir):
        os.remove(os.path.join(out_dir, old))
    for name, data in seeds():
        with open(os.path.join(out_dir, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
