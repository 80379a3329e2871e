#!/usr/bin/env python3
"""Seed streams for the inflate fuzzers: raw deflate streams of a few kinds
of data at several levels and strategies (Python's zlib), the streams in
regressions/inflate (inputs that once went wrong), plus round-trip seeds
(three choice bytes followed by data).

    make_inflate_seeds.py STREAMS_DIR ROUNDTRIP_DIR
"""
import os
import random
import shutil
import sys
import zlib

REGRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'regressions', 'inflate')


def samples():
    rnd = random.Random(1951)
    text = b'Die Datei wird entpackt. Bitte warten Sie einen Moment.\r\n' * 40
    yield 'text', text
    yield 'noise', bytes(rnd.getrandbits(8) for _ in range(3000))
    yield 'runs', b'a' * 700 + b'b' * 3 + b'\0' * 2000
    yield 'short', b'abc'
    yield 'empty', b''
    yield 'mixed', bytes((i * 7) % 251 for i in range(5000)) + text[:900]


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
    for name in sorted(os.listdir(REGRESSIONS)):
        shutil.copy(os.path.join(REGRESSIONS, name), os.path.join(streams_dir, 'regression-' + name))


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
