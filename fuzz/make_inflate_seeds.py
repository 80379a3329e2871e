#!/usr/bin/env python3
"""Seed streams for the inflate fuzzers: raw deflate streams of a few kinds
of data at several levels and strategies (Python's zlib), raw Deflate64
streams of the same data by 7-Zip and the one of the unit tests' 7-Zip
archive, the streams in regressions/inflate (inputs that once went wrong),
plus round-trip seeds (three choice bytes followed by data).

    make_inflate_seeds.py STREAMS_DIR ROUNDTRIP_DIR
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
REGRESSIONS = os.path.join(HERE, 'regressions', 'inflate')
DEFLATE64_FIXTURE = os.path.join(HERE, '..', 'tests', 'unit', 'fixtures', 'deflate64_far.zip')


def samples():
    rnd = random.Random(1951)
    text = b'Die Datei wird entpackt. Bitte warten Sie einen Moment.\r\n' * 40
    yield 'text', text
    yield 'noise', bytes(rnd.getrandbits(8) for _ in range(3000))
    yield 'runs', b'a' * 700 + b'b' * 3 + b'\0' * 2000
    yield 'short', b'abc'
    yield 'empty', b''
    yield 'mixed', bytes((i * 7) % 251 for i in range(5000)) + text[:900]


def raw_member(archive_path, name):
    """The raw data of a member, as its local header places it."""
    with zipfile.ZipFile(archive_path) as archive, open(archive_path, 'rb') as raw:
        info = archive.getinfo(name)
        raw.seek(info.header_offset + 26)
        name_length, extra_length = int.from_bytes(raw.read(2), 'little'), int.from_bytes(raw.read(2), 'little')
        raw.seek(info.header_offset + 30 + name_length + extra_length)
        return raw.read(info.compress_size)


def seven_zip_deflate64(data, level):
    """data as a raw Deflate64 stream by 7-Zip."""
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, 'm.bin'), 'wb') as f:
            f.write(data)
        subprocess.run(['7z', 'a', '-tzip', '-mm=Deflate64', '-mx=%d' % level, 'a.zip', 'm.bin'],
                       cwd=work, check=True, stdout=subprocess.DEVNULL)
        return raw_member(os.path.join(work, 'a.zip'), 'm.bin')


def main(streams_dir, roundtrip_dir):
    os.makedirs(streams_dir, exist_ok=True)
    os.makedirs(roundtrip_dir, exist_ok=True)
    strategies = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]
    for name, data in samples():
        for level in (0, 1, 6, 9):
            for s, strategy in enumerate(strategies):
                c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
                stream = c.compress(data) + c.flush()
                with open(os.path.join(streams_dir, '%s-%d-%d.raw' % (name, level, s)), 'wb') as f:
                    f.write(stream)
        with open(os.path.join(roundtrip_dir, name + '.bin'), 'wb') as f:
            f.write(bytes([6, 0, 6 | 0x70]) + data[:4000])
        for level in (1, 9):
            with open(os.path.join(streams_dir, '%s-deflate64-%d.raw' % (name, level)), 'wb') as f:
                f.write(seven_zip_deflate64(data, level))
    with open(os.path.join(streams_dir, 'deflate64-far.raw'), 'wb') as f:
        f.write(raw_member(DEFLATE64_FIXTURE, 'weit.bin'))
    for name in sorted(os.listdir(REGRESSIONS)):
        shutil.copy(os.path.join(REGRESSIONS, name), os.path.join(streams_dir, 'regression-' + name))


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
