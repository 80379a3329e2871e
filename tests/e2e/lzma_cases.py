"""End-to-end cases of LZMA (method 14) and XZ (method 95) members: archives
7-Zip writes with either method extract file for file; members liblzma
makes (Python's lzma) with the x86 converter in front of LZMA2 and with each
check, SHA-256 through the system's CNG, extract right; and a filter the stub
does not read, like the methods it does not read (BZip2, Zstandard, PPMd),
gives the unknown-method line and leaves nothing behind.
"""
import binascii
import lzma
import os
import struct

import interop
from integrity_cases import Member, crafted_zip
from sfx_harness import text

CASES = {}
expect = None   # run_case's expect, handed over by register()

UNKNOWN_METHOD = text(108)   # "Unbekannte Methode in %s"
METHOD_LZMA = 14
METHOD_XZ = 95
FLAG_END_MARKER = 0x0002


def register(cases, expect_function):
    global expect
    expect = expect_function
    cases.update(CASES)


def case(function):
    CASES[function.__name__] = function
    return function


def seven_zip_archive_extracts(c, method, number):
    """7-Zip's archive of the compressible test tree with per-member
    `method`: every larger text must carry it (the rest are stored, with
    flag bit 1 set as in the whole run, which means nothing there)."""
    items = interop.deflate_tree()
    archive = c.path('archiv.zip')
    interop.write_with_tool(items, archive, c.work, 'UTC0', interop.seven_zip('-mm=' + method, '-mx=9'))
    members = interop.read_back(archive)
    files = {i.name: i for i in items if not i.is_folder}
    methods = {m.info.compress_type for name, m in members.items()
               if name in files and interop.compressible(files[name]) and m.info.file_size > 1000}
    expect(methods == {number}, 'the compressible files are %s members: %s' % (method, sorted(methods)))
    sfx = c.make_sfx(open(archive, 'rb').read())
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run_silent(sfx, dest, env={'TZ': 'UTC0'})
    problems = interop.check_extracted(items, members, dest, 'UTC0')
    if r.ended_without_box() != 0:
        problems.insert(0, 'the run did not end at once with exit code 0 (error lines: %s)'
                        % [line for line in r.list_lines() if line.startswith('! ')])
    expect(not problems, 'extraction differs from the archive:\n' + '\n'.join(problems), r)


@case
def lzma_archive_of_7zip_extracts(c):
    seven_zip_archive_extracts(c, 'LZMA', METHOD_LZMA)


@case
def xz_archive_of_7zip_extracts(c):
    seven_zip_archive_extracts(c, 'XZ', METHOD_XZ)


def packed(name, plain, method, data, flags=0):
    return Member(name, data, method=method, crc=binascii.crc32(plain) & 0xFFFFFFFF, size=len(plain), flags=flags)


def xz_member(name, plain, check=lzma.CHECK_CRC64, filters=None):
    return packed(name, plain, METHOD_XZ, lzma.compress(plain, format=lzma.FORMAT_XZ, check=check, filters=filters))


def lzma_member(name, plain):
    """LZMA as ZIP members hold it: version, properties size, properties, then
    liblzma's stream, which ends with the end marker (flag bit 1)."""
    stream = lzma.compress(plain, format=lzma.FORMAT_RAW, filters=[{'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 20}])
    header = bytes([9, 20, 5, 0, 0x5D]) + struct.pack('<I', 1 << 20)
    return packed(name, plain, METHOD_LZMA, header + stream, FLAG_END_MARKER)


@case
def members_of_liblzma_extract(c):
    program = open(c.stub, 'rb').read()   # a PE file for the x86 converter
    words = b''.join(b'Zeile %d des Textes, der sich gut packen l\xe4sst.\r\n' % n for n in range(20000))
    x86 = [{'id': lzma.FILTER_X86}, {'id': lzma.FILTER_LZMA2, 'preset': 9}]
    wanted = {
        'programm.exe': program,
        'text.txt': words,
        'pruefsumme-sha256.txt': words[:50000],
        'klein.txt': b'kurz\r\n',
        'lzma.txt': words[:300000],
    }
    members = [xz_member('programm.exe', program, filters=x86),
               xz_member('text.txt', words),
               xz_member('pruefsumme-sha256.txt', words[:50000], check=lzma.CHECK_SHA256),
               xz_member('klein.txt', b'kurz\r\n', check=lzma.CHECK_CRC32),
               lzma_member('lzma.txt', words[:300000])]
    sfx = c.make_sfx(crafted_zip(members))
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run_silent(sfx, dest)
    expect(r.ended_without_box() == 0, 'the run ends at once with exit code 0', r)
    for name, data in wanted.items():
        path = os.path.join(dest, name)
        got = open(path, 'rb').read() if os.path.exists(path) else None
        expect(got == data, '%s extracted whole (%s bytes, %d wanted)' % (name, None if got is None else len(got),
                                                                       len(data)), r)


@case
def unknown_methods_and_filters_are_refused(c):
    small = b'ein wenig Text\r\n' * 50
    members = [Member('bzip2.bin', small, method=12), Member('zstd.bin', small, method=93),
               Member('ppmd.bin', small, method=98),
               xz_member('delta.bin', small, filters=[{'id': lzma.FILTER_DELTA, 'dist': 2}, {'id': lzma.FILTER_LZMA2}]),
               xz_member('arm.bin', small, filters=[{'id': lzma.FILTER_ARM}, {'id': lzma.FILTER_LZMA2}]),
               xz_member('gut.txt', small)]
    sfx = c.make_sfx(crafted_zip(members, comment=b'Silent=1'))
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run_attended_silent(sfx, dest)
    errors = [line for line in r.list_lines() if line.startswith('! ')]
    refused = ['bzip2.bin', 'zstd.bin', 'ppmd.bin', 'delta.bin', 'arm.bin']
    expect(errors == ['! ' + UNKNOWN_METHOD % name for name in refused], 'one unknown-method line each', r)
    files, folders = interop.listing(dest)
    expect(files == {'gut.txt'} and not folders, 'gut.txt alone is extracted: %s' % sorted(files), r)
    expect(open(os.path.join(dest, 'gut.txt'), 'rb').read() == small, 'gut.txt is whole', r)
