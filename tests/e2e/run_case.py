#!/usr/bin/env python3
"""End-to-end cases of the shipping stub under Wine, one CTest test each.

    run_case.py --list
    run_case.py --stub sfx.exe --driver driver.exe --work DIR --case NAME

Each case builds an archive, appends it to the stub and drives the result
like a user; a failed expectation prints what the driver saw and exits 1.
"""
import functools
import io
import os
import sys
import zipfile

import integrity_cases
import interop
import lzma_cases
import prompt_cases
import script_cases
import trust_cases
import ui_cases
import writer_cases
from sfx_harness import MAIN_CAPTION, Case, expect, run_cases, text, win_path, wine_prefix, zip_bytes

CASES = dict(prompt_cases.CASES)


def case(function):
    CASES[function.__name__] = function
    return function


SMALL_ARCHIVE = zip_bytes({'liesmich.txt': b'Hallo\r\n'})


@case
def silent_run_shows_no_dialog(c):
    sfx = c.make_sfx(SMALL_ARCHIVE)
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run(sfx, ['wait-exit'], args=['-s'], cwd=dest)
    expect(r.exit_code() == 0, 'silent run exits with 0', r)
    expect(not r.seen(MAIN_CAPTION), 'the main dialog is never shown', r)


@case
def dialog_shows_introduction_and_cancel_ends_it(c):
    sfx = c.make_sfx(SMALL_ARCHIVE)
    start = c.path('start')
    os.makedirs(start)
    r = c.run(sfx, ['wait-dialog ' + MAIN_CAPTION, 'list 103', 'text 101', 'enabled 1',
                    'enabled 102', 'click 2', 'wait-exit'], cwd=start)
    intro = [text(n) for n in range(150, 158)]
    expect(r.list_lines() == intro, 'the eight introduction lines, 151 and 155 empty', r)
    expect(intro[1] == '' and intro[5] == '' and all(intro[i] for i in (0, 2, 3, 4, 6, 7)),
           'two of the introduction lines are empty')
    expect(r.values('text') == ['101 ' + win_path(start)], 'destination preset to the current folder', r)
    expect(r.values('enabled') == ['1 1', '102 1'], 'both buttons enabled when ready', r)
    expect(r.exit_code() == 2, 'Abbruch ends the dialog with exit code 2', r)


@case
def extract_creates_missing_destination(c):
    sfx = c.make_sfx(SMALL_ARCHIVE)
    dest = c.path('neu', 'tief', 'ziel')
    r = c.run(sfx, ['wait-dialog ' + MAIN_CAPTION, 'set-text 101 ' + win_path(dest),
                    'click 1', 'wait-exit'], cwd=c.work)
    expect(os.path.isdir(dest), 'the destination and its missing parents are created', r)
    expect(r.exit_code() == 0, 'a run without errors exits with 0', r)


@case
def destination_naming_a_file_is_refused(c):
    sfx = c.make_sfx(SMALL_ARCHIVE)
    blocker = c.path('datei.txt')
    open(blocker, 'wb').write(b'x')
    r = c.run(sfx, ['wait-dialog ' + MAIN_CAPTION, 'set-text 101 ' + win_path(blocker),
                    'click 1', 'wait-msgbox', 'wait-exit'], cwd=c.work)
    expected = '%s|"%s"\n%s' % (text(126), win_path(blocker), text(130))
    expect(r.values('msgbox') == [expected], 'one "Fehler" box naming the destination', r)
    expect(open(blocker, 'rb').read() == b'x', 'the file is left alone', r)
    expect(r.exit_code() == 1, 'an unusable destination exits with 1', r)


@case
def unattended_run_with_errors_shows_nothing(c):
    """-s: nobody is there to click a box, so errors end the run at once,
    with exit code 1."""
    sfx = c.make_sfx(b'', name='leer.exe')   # the stub alone: no archive behind it
    r = c.run(sfx, ['wait-exit'], args=['-s'], cwd=c.work)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)
    expect(not r.seen(MAIN_CAPTION) and not r.values('msgbox'), 'neither the dialog nor a box is shown', r)


@case
def silent_run_with_errors_keeps_the_dialog_open(c):
    """Silent=1 from the script: a person is present, and sees the errors."""
    sfx = c.make_sfx(zip_bytes({'../boese.txt': b'x'}, comment=b'Silent=1'), name='fehler.exe')
    r = c.run(sfx, ['wait-msgbox', 'wait-dialog ' + MAIN_CAPTION, 'list 103', 'text 1',
                    'enabled 102', 'click 1', 'wait-exit'], cwd=c.work)
    expect(r.values('msgbox') == ['%s|%s' % (text(126), text(127))],
           'one error summary box, shown before the dialog', r)
    expect(r.list_lines() == [text(101) % '../boese.txt', '! ' + text(131) % '../boese.txt'],
           'the refused name on its error line', r)
    expect(r.values('text') == ['1 ' + text(125)], 'the extract button now reads "Schlie\u00dfen"', r)
    expect(r.values('enabled') == ['102 0'], 'Browse stays disabled after the run', r)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)


# Archives of real writers, extracted silently and compared file by file:
# (case, writer, TZ of the writer and the Wine run, name form the archive must
# have: 'utf8', 'oem' or None for the writer's choice, data descriptors).
INTEROP = [
    ('interop_zipfile_file_oem_names', interop.zipfile_to_file_oem, 'UTC0', 'oem', False),
    ('interop_zipfile_pipe_descriptors', interop.zipfile_to_pipe_utf8, 'IST-5:30', 'utf8', True),
    ('interop_7z_store', interop.seven_zip_store, 'UTC0', None, False),
    ('interop_7z_store_utf8_names', interop.seven_zip_store_utf8, 'IST-5:30', 'utf8', False),
    ('interop_bsdtar_store', interop.bsdtar_store, 'IST-5:30', 'utf8', False),
]
# The same with deflated members, on a tree with compressible files.
INTEROP_DEFLATED = [
    ('interop_zipfile_deflate_levels', interop.zipfile_deflate_levels, 'UTC0', 'utf8', False),
    ('interop_zipfile_deflate_streamed', interop.zipfile_deflate_streamed, 'IST-5:30', 'oem', True),
    ('interop_7z_deflate_fast', interop.seven_zip_deflate_fast, 'UTC0', None, False),
    ('interop_7z_deflate_best', interop.seven_zip_deflate_best, 'IST-5:30', None, False),
    ('interop_bsdtar_deflate', interop.bsdtar_deflate, 'UTC0', 'utf8', False),
]
# The Unicode tree (interop.unicode_tree), by every writer; the last column
# says whether members are deflated. 'field': the names are given by the
# Unicode path extra field alone.
INTEROP_UNICODE = [
    ('interop_unicode_zipfile_oem_or_utf8', interop.zipfile_deflate_mixed_names, 'UTC0', 'oem or utf8', False, True),
    ('interop_unicode_7z', interop.seven_zip_deflate_fast, 'IST-5:30', 'utf8', False, True),
    ('interop_unicode_7z_utf8_names', interop.seven_zip_store_utf8, 'UTC0', 'utf8', False, False),
    ('interop_unicode_7z_local_names', interop.seven_zip_store_local_names, 'UTC0', 'field', False, False),
    ('interop_unicode_bsdtar', interop.bsdtar_deflate, 'IST-5:30', 'utf8', False, True),
    ('interop_unicode_jdk', interop.jdk_zip, 'IST-5:30', 'utf8', True, True),
]


def extract_writers_archive(c, write, zone, names, descriptors, deflated=False, tree=None,
                            method=zipfile.ZIP_DEFLATED):
    items = tree() if tree else interop.deflate_tree() if deflated else interop.tree()
    archive = c.path('archiv.zip')
    write(items, archive, c.work, zone)
    members = interop.read_back(archive)
    problems = interop.check_archive(items, members, names, descriptors, deflated, method)
    expect(not problems, 'the archive is not what this case needs:\n' + '\n'.join(problems))

    sfx = c.make_sfx(open(archive, 'rb').read())
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run_silent(sfx, dest, env={'TZ': zone})
    problems = interop.check_extracted(items, members, dest, zone)
    if r.ended_without_box() != 0:
        problems.insert(0, 'the run did not end at once with exit code 0 (error lines: %s)'
                        % [line for line in r.list_lines() if line.startswith('! ')])
    expect(not problems, 'extraction differs from the archive:\n' + '\n'.join(problems), r)


for name, write, zone, names, descriptors in INTEROP:
    CASES[name] = functools.partial(extract_writers_archive, write=write, zone=zone,
                                    names=names, descriptors=descriptors)
for name, write, zone, names, descriptors in INTEROP_DEFLATED:
    CASES[name] = functools.partial(extract_writers_archive, write=write, zone=zone,
                                    names=names, descriptors=descriptors, deflated=True)
for name, write, zone, names, descriptors, deflated in INTEROP_UNICODE:
    CASES[name] = functools.partial(extract_writers_archive, write=write, zone=zone, names=names,
                                    descriptors=descriptors, deflated=deflated, tree=interop.unicode_tree)
# Deflate64 by 7-Zip, with a file that only matches beyond 32 KiB make small.
CASES['interop_7z_deflate64'] = functools.partial(
    extract_writers_archive, write=interop.seven_zip_deflate64, zone='UTC0', names=None, descriptors=False,
    deflated=True, tree=interop.deflate64_tree, method=interop.DEFLATE64)


@case
def names_leaving_the_destination_are_refused(c):
    unsafe = ['../evil.txt', 'a/../../evil2.txt', '/abs.txt', 'C:x.txt', 'x:stream.txt']
    archive = zip_bytes(dict([(n, b'boese') for n in unsafe] + [('ok.txt', b'gut\r\n')]), comment=b'Silent=1')
    stored = [info.filename for info in zipfile.ZipFile(io.BytesIO(archive)).infolist()]
    expect(stored == unsafe + ['ok.txt'], 'zipfile keeps the names as given: %s' % stored)
    sfx = c.make_sfx(archive)
    dest = c.path('ziel')
    os.makedirs(dest)
    # Where the names would land if taken as they are: the destination's
    # parent, the root of drive Z: (the host's root) and of drive C:.
    strays = [os.path.join(os.path.abspath(os.sep), 'abs.txt'),
              os.path.join(wine_prefix(), 'drive_c', 'x.txt')]
    strays_before = [p for p in strays if os.path.lexists(p)]
    harness_files = {'steps.txt', 'driver.out', 'driver.err'}
    parent_before = set(os.listdir(c.work)) - harness_files

    r = c.run_attended_silent(sfx, dest)
    expect(r.values('msgbox') == ['%s|%s' % (text(126), text(127))], 'one error summary box', r)
    expect([line for line in r.list_lines() if line.startswith('! ')] ==
           ['! Unsicherer Pfad: %s' % n for n in unsafe], 'one line per refused name, in order', r)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)
    files, folders = interop.listing(dest)
    expect(files == {'ok.txt'} and not folders,
           'the destination holds ok.txt alone: files %s, folders %s' % (sorted(files), sorted(folders)), r)
    expect(open(os.path.join(dest, 'ok.txt'), 'rb').read() == b'gut\r\n', 'ok.txt is extracted', r)
    parent_after = set(os.listdir(c.work)) - harness_files
    expect(parent_after == parent_before, 'nothing new beside the destination: %s'
           % sorted(parent_after - parent_before), r)
    strays_after = [p for p in strays if os.path.lexists(p)]
    expect(strays_after == strays_before, 'nothing written at the drive roots: %s' % strays_after, r)


script_cases.register(CASES, expect)
trust_cases.register(CASES, expect)
integrity_cases.register(CASES, expect)
lzma_cases.register(CASES, expect)
ui_cases.register(CASES, expect)
writer_cases.register(CASES, expect)


if __name__ == '__main__':
    sys.exit(run_cases(CASES, lambda args, work: Case(args.stub, args.driver, work, args.admin_stub, args.planted_dll),
                       extra_options=('--admin-stub', '--planted-dll')))
