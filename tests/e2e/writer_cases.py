"""End-to-end cases of archives as real writers make them, and of damage
that must not take sound members with it: bsdtar's archive of ".", members
streamed with the descriptor flag in the local header alone, names stored
in UTF-8 without the flag, Unicode path fields after malformed ones, a
member that claims more data than it has, and the lines the run gives for
what it cannot extract.
"""
import os
import struct
import subprocess
import zlib

from integrity_cases import (HEADER_BAD, Member, crafted_zip, deflated, destination, encrypted, errors,
                             local_header)
from sfx_harness import MAIN_CAPTION, text

CASES = {}
expect = None   # run_case's expect, handed over by register()


def register(cases, expect_function):
    global expect
    expect = expect_function
    cases.update(CASES)


def case(function):
    CASES[function.__name__] = function
    return function


def clean_silent_run(c, sfx, dest):
    """Runs the SFX with -s: it must end at once with exit code 0."""
    r = c.run_silent(sfx, dest)
    expect(r.ended_without_box() == 0, 'the run ends at once with exit code 0 (error lines: %s)' % errors(r), r)
    return r


def tree(folder):
    """Every file below folder with its bytes, and every folder, relative."""
    files, folders = {}, set()
    for top, dirs, names in os.walk(folder):
        rel = os.path.relpath(top, folder)
        folders.update(os.path.normpath(os.path.join(rel, d)) for d in dirs)
        for n in names:
            files[os.path.normpath(os.path.join(rel, n))] = open(os.path.join(top, n), 'rb').read()
    return files, folders


@case
def an_archive_of_dot_names_the_destination(c):
    """bsdtar's archive of "." starts with the entry "./": the destination
    itself. "x/." is the folder x, not a file."""
    source = c.path('quelle')
    os.makedirs(os.path.join(source, 'unter'))
    open(os.path.join(source, 'liesmich.txt'), 'wb').write(b'Hallo\r\n')
    open(os.path.join(source, 'unter', 'daten.txt'), 'wb').write(b'1234')
    archive = c.path('punkt.zip')
    subprocess.run(['bsdtar', '-a', '-cf', archive, '.'], cwd=source, check=True)
    names = list(list_names(archive))
    expect(names[0] == b'./', 'bsdtar writes "./" first: %s' % names)
    dest = destination(c)
    clean_silent_run(c, c.make_sfx(open(archive, 'rb').read()), dest)
    expect(tree(dest) == tree(source), 'the tree as packed: %s' % (tree(dest),))

    folder = crafted_zip([Member('ordner/.', b''), Member('ordner/drin.txt', b'drin')])
    dest = c.path('ziel2')
    os.makedirs(dest)
    clean_silent_run(c, c.make_sfx(folder, name='ordner.exe'), dest)
    expect(tree(dest) == ({os.path.join('ordner', 'drin.txt'): b'drin'}, {'ordner'}),
           'the folder and its file: %s' % (tree(dest),))


def list_names(archive):
    """The raw names of the archive's central headers, in order."""
    data = open(archive, 'rb').read()
    end = data.rindex(b'PK\x05\x06')
    count, size, offset = struct.unpack('<HII', data[end + 10:end + 20])
    at = offset
    for _ in range(count):
        length, extra, note = struct.unpack('<HHH', data[at + 28:at + 34])
        yield data[at + 46:at + 46 + length]
        at += 46 + length + extra + note


@case
def members_streamed_with_the_flag_in_the_local_header_only(c):
    """A streaming writer's members: flag bit 3, CRC and sizes 0 in the
    local header and a descriptor behind the data; the central header,
    which counts, has the flag clear and the real values."""
    plain = b'gestreamte Zeile\r\n' * 200
    members = [Member('gespeichert.txt', b'nur gespeichert', streamed=True),
               deflated('gepackt.txt', plain, streamed=True)]
    dest = destination(c)
    clean_silent_run(c, c.make_sfx(crafted_zip(members)), dest)
    expect(tree(dest)[0] == {'gespeichert.txt': b'nur gespeichert', 'gepackt.txt': plain},
           'both members: %s' % sorted(tree(dest)[0]))


@case
def a_member_claiming_too_much_spares_its_neighbours(c):
    """A stored member claiming 100 bytes more than it has, one claiming
    0x7FFFFFF0 bytes, and a last one whose claim runs into the directory:
    each is refused alone; every intact member comes out."""
    members = [Member('erst.txt', b'erst'), Member('lang.txt', b'zu kurz', packed=107),
               Member('next.txt', b'danach'), Member('riesig.bin', b'klein', packed=0x7FFFFFF0, size=0x7FFFFFF0),
               Member('mid.txt', b'mitte'), Member('last.txt', b'zuletzt'),
               Member('hinten.txt', b'bis ins Verzeichnis', packed=119)]
    sfx = c.make_sfx(crafted_zip(members, b'Silent=1'))
    dest = destination(c)
    r = c.run_attended_silent(sfx, dest)
    expect(errors(r) == ['! ' + HEADER_BAD % n for n in ('lang.txt', 'riesig.bin', 'hinten.txt')],
           'the three damaged members named', r)
    expect(tree(dest)[0] == {'erst.txt': b'erst', 'next.txt': b'danach', 'mid.txt': b'mitte', 'last.txt': b'zuletzt'},
           'the intact members: %s' % sorted(tree(dest)[0]), r)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)


@case
def names_in_utf8_without_the_flag(c):
    """macOS and Linux writers store UTF-8 names without flag bit 11: read
    as UTF-8 whatever the host. A name that is no valid UTF-8 is still
    read in its code page."""
    world = '\u4e16\u754c.txt'.encode()                # host 3, as Go's test archive has it
    decomposed = 'gru\u0308n.png'.encode()             # host 0, "grün" decomposed
    members = [Member(world, b'welt', host=3), Member(decomposed, b'gruen', host=0),
               Member(b'Gr\x94\xe1e.txt', b'oem', host=0)]
    dest = destination(c)
    clean_silent_run(c, c.make_sfx(crafted_zip(members)), dest)
    expect(sorted(os.listdir(dest.encode())) == sorted([world, decomposed, 'Gr\u00f6\u00dfe.txt'.encode()]),
           'the names as written: %s' % os.listdir(dest.encode()))


def unicode_path_field(version, crc, name):
    body = bytes([version]) + struct.pack('<I', crc) + name
    return struct.pack('<HH', 0x7075, len(body)) + body


@case
def unicode_path_fields_and_control_characters(c):
    """The first version-1 Unicode path field whose CRC matches the name
    wins over a cut-short one and one of version 2 in front of it. A name
    with control characters is refused, and its lines show them as '_'."""
    raw = b'Gr\x94\xe1e.txt'
    crc = zlib.crc32(raw)
    extra = (struct.pack('<HH', 0x7075, 3) + b'\x01\x12\x34' + unicode_path_field(2, crc, b'zwei.txt') +
             unicode_path_field(1, crc, '\u65e5\u672c.txt'.encode()))
    members = [Member(raw, b'feld', extra=extra), Member('a\x01b\x1fc.txt', b'steuer'), Member('gut.txt', b'gut')]
    sfx = c.make_sfx(crafted_zip(members, b'Silent=1'))
    dest = destination(c)
    r = c.run_attended_silent(sfx, dest)
    expect(r.list_lines() == [text(101) % '\u65e5\u672c.txt', text(101) % 'a_b_c.txt', '! ' + text(131) % 'a_b_c.txt',
                              text(101) % 'gut.txt'], 'the field\'s name, and "_" for each control character', r)
    expect(sorted(os.listdir(dest)) == ['gut.txt', '\u65e5\u672c.txt'], 'written: %s' % os.listdir(dest), r)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)


@case
def lines_name_what_cannot_be_extracted(c):
    """Strong encryption is a method the stub does not read; a member whose
    local header is not there is named; a file that is no archive gets one
    line; an unattended run asks for no password and does not wait."""
    strong = Member('stark.txt', b'x' * 40, flags=0x41)
    lost = Member('kaputt.txt', b'weg')
    members = [strong, lost, Member('gut.txt', b'gut')]
    archive = bytearray(crafted_zip(members, b'Silent=1'))
    at = len(local_header(strong)) + len(strong.stored)
    archive[at + 2:at + 4] = b'\x07\x07'            # the second local header's signature broken
    sfx = c.make_sfx(bytes(archive))
    dest = destination(c)
    r = c.run_attended_silent(sfx, dest)
    expect(errors(r) == ['! ' + text(108) % 'stark.txt', '! ' + HEADER_BAD % 'kaputt.txt'], 'one line each', r)
    expect(sorted(os.listdir(dest)) == ['gut.txt'], 'the sound member alone: %s' % os.listdir(dest), r)

    sfx = c.make_sfx(b'kein Archiv, nur Text\r\n' * 3, name='kein.exe')
    r = c.run(sfx, ['wait-dialog ' + MAIN_CAPTION, 'click 1', 'wait-msgbox', 'wait-dialog ' + MAIN_CAPTION,
                    'list 103', 'click 1', 'wait-exit'], cwd=c.work)
    expect(errors(r) == ['! ' + text(120)], 'one line for a file that is no archive', r)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)

    # Nobody types a password in an unattended run: a member encrypted with
    # the empty one still opens, the others are skipped at once.
    sfx = c.make_sfx(crafted_zip([encrypted(Member('leer.txt', b'offen'), b''),
                                  encrypted(Member('geheim.txt', b'geheim'), b'kennwort'), Member('gut.txt', b'gut')]),
                     name='geheim.exe')
    dest = c.path('ziel3')
    os.makedirs(dest)
    r = c.run(sfx, ['wait-exit'], args=['-s'], cwd=dest, timeout_ms=60000)
    expect(r.exit_code() == 1 and not r.values('msgbox') and not r.seen(MAIN_CAPTION), 'exit 1 at once', r)
    expect(tree(dest)[0] == {'leer.txt': b'offen', 'gut.txt': b'gut'}, 'written: %s' % sorted(tree(dest)[0]), r)
