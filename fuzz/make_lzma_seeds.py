#!/usr/bin/env python3
"""Seeds for the LZMA and XZ fuzzers, from the unit tests' fixtures (see
tests/unit/make_lzma_fixtures.py), a few LZMA2 streams of liblzma's and the
inputs in regressions/xz (that once went wrong):

    make_lzma_seeds.py LZMA_DIR XZ_DIR

An LZMA seed is a choice byte (bit 0: the end marker flag), the declared size
in three bytes, then the properties and the data; an XZ seed a choice byte 0
and .xz data, or a choice byte 1, the built stream's choices (check, x86
converter, stated sizes, start offset; the dictionary's code; the start
offset) and LZMA2 data (see fuzz_lzma.cpp and fuzz_xz.cpp).
"""
import lzma
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'unit'))
import make_lzma_fixtures as fixtures  # noqa: E402


def main(lzma_dir, xz_dir):
    os.makedirs(lzma_dir, exist_ok=True)
    os.makedirs(xz_dir, exist_ok=True)
    fixtures.add_lzma_fixtures()
    fixtures.add_xz_fixtures()
    fixtures.add_sweep_fixtures()
    for n, (name, method, end_marker, size, data, plain, expected) in enumerate(fixtures.fixtures):
        if method == 14 and size < 1 << 24 and len(data) >= 9:
            seed = bytes([1 if end_marker else 0]) + struct.pack('<I', size)[:3] + data[4:]
            open(os.path.join(lzma_dir, 'fixture-%02d' % n), 'wb').write(seed)
        elif method == 95:
            open(os.path.join(xz_dir, 'fixture-%02d' % n), 'wb').write(b'\x00' + data)
    samples = [fixtures.text(5000, 40), fixtures.x86_code(4000, 41),
               fixtures.text(3000, 42) + fixtures.noise(2000, 42) + fixtures.text(3000, 43)]
    for n, plain in enumerate(samples):
        for x86 in (False, True):
            filters = ([{'id': lzma.FILTER_X86}] if x86 else []) + [{'id': lzma.FILTER_LZMA2, 'dict_size': 1 << 16}]
            packed = lzma.compress(plain, format=lzma.FORMAT_RAW, filters=filters)
            for check in range(4):
                choice = check | (4 if x86 else 0) | (8 if check % 2 else 0)
                seed = bytes([1, choice, 10]) + bytes(4) + packed
                open(os.path.join(xz_dir, 'built-%d-%d-%d' % (n, x86, check)), 'wb').write(seed)
    regressions = os.path.join(HERE, 'regressions', 'xz')
    for name in sorted(os.listdir(regressions)):
        shutil.copy(os.path.join(regressions, name), os.path.join(xz_dir, 'regression-' + name))


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
