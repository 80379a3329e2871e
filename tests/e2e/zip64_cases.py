#!/usr/bin/env python3
"""End-to-end cases of ZIP64 archives, run with the 64-bit stub: members
that carry ZIP64 records although they need none, more than 65,535 entries
from two writers, and an SFX beyond 2 GiB whose largest member expands
beyond 4 GiB. Each extracts silently and is compared with what was packed.

    zip64_cases.py --list
    zip64_cases.py --stub STUB --driver DRIVER --work FOLDER --case NAME
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

import interop
from sfx_harness import Case, expect, run_cases

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


def zip64_end_records(path):
    """Whether the file ends in a ZIP64 end record, its locator and the
    classic end record (with no comment)."""
    with open(path, 'rb') as f:
        f.seek(-(56 + 20 + 22), os.SEEK_END)
        tail = f.read()
    return tail[:4] == b'PK\x06\x06' and tail[56:60] == b'PK\x06\x07' and tail[76:80] == b'PK\x05\x06'


def extract_silently(c, sfx):
    dest = c.path('ziel')
    os.makedirs(dest)
    # Tens of thousands of files, or gigabytes: minutes on a busy machine.
    r = c.run_silent(sfx, dest, timeout_ms=1200000)
    expect(r.ended_without_box() == 0, 'the run ends at once with exit code 0 (error lines: %s)'
           % [line for line in r.list_lines() if line.startswith('! ')], r)
    return dest


def scratch_folder(c):
    """Many small files are made in memory where the machine has a tmpfs:
    tens of thousands made and removed on a busy disk take long."""
    return tempfile.TemporaryDirectory(dir='/dev/shm' if os.path.isdir('/dev/shm') else c.path())


def many_files(root, count, per_folder=1000):
    """count files in folders of per_folder, each holding its own number."""
    names = []
    for n in range(count):
        name = 'd%03d/%05d.txt' % (n // per_folder, n)
        names.append(name)
        path = os.path.join(root, *name.split('/'))
        if n % per_folder == 0:
            os.makedirs(os.path.dirname(path))
        with open(path, 'wb') as f:
            f.write(b'%d\r\n' % n)
    return names


def check_many(dest, names):
    missing = []
    wrong = []
    for name in names:
        path = os.path.join(dest, *name.split('/'))
        if not os.path.exists(path):
            missing.append(name)
        elif open(path, 'rb').read() != b'%d\r\n' % int(name[-9:-4]):
            wrong.append(name)
    expect(not missing and not wrong, '%d missing (%s), %d wrong (%s)' % (
        len(missing), missing[:3], len(wrong), wrong[:3]))
    found = sum(len(files) for _, _, files in os.walk(dest))
    expect(found == len(names), '%d files extracted, %d packed' % (found, len(names)))


@case
def zip64_records_on_every_member(c):
    """zipfile with force_zip64: ZIP64 extra fields in local headers of
    stored and deflated members that need none."""
    items = interop.deflate_tree()
    archive = c.path('archiv.zip')
    with zipfile.ZipFile(archive, 'w') as z:
        for item in items:
            if item.is_folder:
                continue
            info = zipfile.ZipInfo(item.name, date_time=item.dos_time)
            info.compress_type = zipfile.ZIP_DEFLATED if interop.compressible(item) else zipfile.ZIP_STORED
            with z.open(info, 'w', force_zip64=True) as member:
                member.write(item.data)
    raw = open(archive, 'rb').read()
    expect(struct.unpack('<I', raw[18:22])[0] == 0xFFFFFFFF,
           'the first local header defers its sizes to its ZIP64 field: %s' % raw[:30].hex())
    dest = extract_silently(c, c.make_sfx(raw))
    for item in items:
        if not item.is_folder:
            got = open(os.path.join(dest, *item.name.split('/')), 'rb').read()
            expect(got == item.data, '%s differs from the packed file' % item.name)


@case
def zip64_70000_entries_zipfile(c):
    count = 70000
    with scratch_folder(c) as source:
        names = many_files(source, count)
        archive = c.path('archiv.zip')
        with zipfile.ZipFile(archive, 'w') as z:
            for name in names:
                z.write(os.path.join(source, *name.split('/')), name)
    expect(zip64_end_records(archive), 'zipfile writes ZIP64 end records for %d entries' % count)
    sfx = c.make_sfx(open(archive, 'rb').read())
    os.remove(archive)
    check_many(extract_silently(c, sfx), names)


@case
def zip64_66000_entries_7z(c):
    count = 66000
    with scratch_folder(c) as source:
        names = many_files(source, count)
        archive = c.path('archiv.zip')
        subprocess.run(['7z', 'a', '-tzip', '-mx=1', archive, '.'], cwd=source, check=True,
                       stdout=subprocess.DEVNULL)
    expect(zip64_end_records(archive), '7-Zip writes ZIP64 end records for %d files' % count)
    sfx = c.make_sfx(open(archive, 'rb').read())
    os.remove(archive)
    check_many(extract_silently(c, sfx), names)


# The SFX beyond 2 GiB: a member of zeros that expands beyond 4 GiB, and
# stored bulk that takes the program file past 2 GiB. Written straight
# behind the stub, so offsets count from the file's start. About 8.7 GB of
# disk at the most (the SFX and what it extracts), removed afterwards.
ZEROS = 4 * 1024 ** 3 + 300 * 1024 ** 2   # 4.3 GiB
BULK = 2 * 1024 ** 3 + 128 * 1024 ** 2    # 2.1 GiB, whole chunks
CHUNK = 1 << 24


def bulk_chunk(n):
    """The n-th 16 MiB of the stored member: incompressible, reproducible."""
    return random.Random(n).randbytes(CHUNK)


def file_crc(path):
    crc = 0
    size = 0
    with open(path, 'rb') as f:
        while True:
            block = f.read(CHUNK)
            if not block:
                return crc, size
            crc = zlib.crc32(block, crc)
            size += len(block)


def crc_of_zeros():
    crc = 0
    zeros = bytes(CHUNK)
    for _ in range(ZEROS // CHUNK):
        crc = zlib.crc32(zeros, crc)
    return zlib.crc32(bytes(ZEROS % CHUNK), crc)



# Free disk the case needs: the SFX or what comes out of it, and room to spare.
DISK_NEEDED = 10 * 1024 ** 3
SKIPPED = 77   # the test's exit code when the machine lacks the disk (CTest counts it as skipped)


@case
def zip64_sfx_beyond_2_gib(c):
    free = shutil.disk_usage(c.path()).free
    if free < DISK_NEEDED:
        print('skipped: %.1f GB free, the case needs %.1f GB' % (free / 1e9, DISK_NEEDED / 1e9))
        sys.exit(SKIPPED)
    sfx = c.path('setup.exe')
    zeros = bytes(CHUNK)
    bulk_crc = 0
    try:
        with open(sfx, 'wb') as out:
            out.write(open(c.stub, 'rb').read())
            with zipfile.ZipFile(out, 'w') as z:
                info = zipfile.ZipInfo('nullen.bin', date_time=(2024, 1, 2, 3, 4, 6))
                info.compress_type = zipfile.ZIP_DEFLATED
                with z.open(info, 'w', force_zip64=True) as member:
                    for _ in range(ZEROS // CHUNK):
                        member.write(zeros)
                    member.write(bytes(ZEROS % CHUNK))
                info = zipfile.ZipInfo('daten/masse.bin', date_time=(2024, 1, 2, 3, 4, 6))
                with z.open(info, 'w', force_zip64=True) as member:
                    for n in range(BULK // CHUNK):
                        block = bulk_chunk(n)
                        bulk_crc = zlib.crc32(block, bulk_crc)
                        member.write(block)
                z.writestr('klein.txt', b'klein\r\n')
        size = os.path.getsize(sfx)
        expect(2 * 1024 ** 3 < size < 4 * 1024 ** 3 - 1, 'the SFX has %d bytes' % size)
        with zipfile.ZipFile(sfx) as z:
            sizes = {i.filename: i.file_size for i in z.infolist()}
        expect(sizes['nullen.bin'] == ZEROS and sizes['daten/masse.bin'] == BULK, 'sizes %s' % sizes)

        dest = extract_silently(c, sfx)
        os.remove(sfx)   # the disk holds the SFX or what came out of it, not both
        # Under Wine a process killed from outside reports exit code 0 too:
        # the listing shows a run cut short as such (the member it was
        # writing is missing) before the contents are compared.
        left = sorted(os.path.relpath(os.path.join(folder, name), dest).replace(os.sep, '/')
                      for folder, _, names in os.walk(dest) for name in names)
        expect(left == ['daten/masse.bin', 'klein.txt', 'nullen.bin'], 'what the run left: %s' % left)
        expect(file_crc(os.path.join(dest, 'nullen.bin')) == (crc_of_zeros(), ZEROS), 'nullen.bin: 4.3 GiB of zeros')
        expect(file_crc(os.path.join(dest, 'daten', 'masse.bin')) == (bulk_crc, BULK), 'masse.bin as packed')
        expect(open(os.path.join(dest, 'klein.txt'), 'rb').read() == b'klein\r\n', 'klein.txt as packed')
    finally:
        if os.path.exists(sfx):
            os.remove(sfx)
        shutil.rmtree(c.path('ziel'), ignore_errors=True)


if __name__ == '__main__':
    sys.exit(run_cases(CASES, lambda args, work: Case(args.stub, args.driver, work)))
