#!/usr/bin/env python3
"""Writes the LZMA and XZ benchmark's archives from the inflate benchmark's
corpus (see make_corpus.py): its members, in its order, up to a share of its
size, each compressed by liblzma (Python's lzma module) at its default
preset (6) and at 9, once as LZMA (method 14, with the end marker and flag
bit 1, as 7-Zip writes it) and once as XZ (method 95, CRC-64, the x86
converter in front of LZMA2 for Windows programs).

    make_lzma_corpus.py CORPUS.zip OUT_FOLDER [--megabytes N]

OUT_FOLDER receives lzma-6.zip, lzma-9.zip, xz-6.zip and xz-9.zip.
"""
import argparse
import lzma
import os
import struct
import sys
import zipfile
import zlib

METHOD_LZMA = 14
METHOD_XZ = 95
FLAG_END_MARKER = 0x0002
VERSION_NEEDED = 63


def is_program(data):
    """An MZ header whose PE offset points at a PE signature."""
    if len(data) < 64 or data[:2] != b'MZ':
        return False
    at = struct.unpack('<I', data[60:64])[0]
    return data[at:at + 4] == b'PE\0\0'


# The dictionary of liblzma's presets 6 and 9.
PRESET_DICTIONARY = {6: 8 << 20, 9: 64 << 20}


def lzma_member(data, preset):
    """The member's data: the writer's version (9.20), the properties' size,
    the properties (lc 3, lp 0, pb 2: the byte 0x5D; the dictionary size),
    then liblzma's stream, which ends with the end marker."""
    dictionary = PRESET_DICTIONARY[preset]
    stream = lzma.compress(data, format=lzma.FORMAT_RAW,
                           filters=[{'id': lzma.FILTER_LZMA1, 'preset': preset, 'dict_size': dictionary}])
    return bytes([9, 20, 5, 0, 0x5D]) + struct.pack('<I', dictionary) + stream


def xz_member(data, preset):
    filters = [{'id': lzma.FILTER_LZMA2, 'preset': preset}]
    if is_program(data):
        filters.insert(0, {'id': lzma.FILTER_X86})
    return lzma.compress(data, format=lzma.FORMAT_XZ, check=lzma.CHECK_CRC64, filters=filters)


def write_zip(path, members, method):
    """members: (name, data, packed). Written field by field: zipfile has no
    way to give a member's compressed bytes as they are."""
    body = bytearray()
    directory = bytearray()
    flags = FLAG_END_MARKER if method == METHOD_LZMA else 0
    for name, data, packed in members:
        raw_name = name.encode('utf-8')
        crc = zlib.crc32(data) & 0xFFFFFFFF
        offset = len(body)
        body += struct.pack('<IHHHHHIIIHH', 0x04034B50, VERSION_NEEDED, flags | 0x0800, method, 0, 0x21, crc,
                            len(packed), len(data), len(raw_name), 0) + raw_name + packed
        directory += struct.pack('<IBBHHHHHIIIHHHHHII', 0x02014B50, VERSION_NEEDED, 0, VERSION_NEEDED,
                                 flags | 0x0800, method, 0, 0x21, crc, len(packed), len(data), len(raw_name), 0, 0,
                                 0, 0, 0, offset) + raw_name
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(members), len(members), len(directory), len(body), 0)
    with open(path + '.part', 'wb') as f:
        f.write(body + directory + end)
    os.replace(path + '.part', path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('corpus')
    parser.add_argument('out')
    parser.add_argument('--megabytes', type=float, default=60)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    budget = int(args.megabytes * 1_000_000)
    chosen = []
    total = 0
    with zipfile.ZipFile(args.corpus) as z:
        # Every fifth member, so that each part of the corpus has its share.
        for n, info in enumerate(z.infolist()):
            if info.is_dir() or n % 5 != 0 or total + info.file_size > budget:
                continue
            chosen.append((info.filename, z.read(info)))
            total += info.file_size
    for preset in (6, 9):
        write_zip(os.path.join(args.out, 'lzma-%d.zip' % preset),
                  [(name, data, lzma_member(data, preset)) for name, data in chosen], METHOD_LZMA)
        write_zip(os.path.join(args.out, 'xz-%d.zip' % preset),
                  [(name, data, xz_member(data, preset)) for name, data in chosen], METHOD_XZ)
    print('%s: %d members, %.1f MB' % (args.out, len(chosen), total / 1e6))


if __name__ == '__main__':
    sys.exit(main())
