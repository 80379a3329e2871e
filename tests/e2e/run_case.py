#!/usr/bin/env python3
"""End-to-end cases of the shipping stub under Wine, one CTest test each.

    run_case.py --list
    run_case.py --stub sfx.exe --driver driver.exe --work DIR --case NAME

Each case builds an archive, appends it to the stub and drives the result
like a user; a failed expectation prints what the driver saw and exits 1.
"""
import argparse
import os
import sys

from sfx_harness import MAIN_CAPTION, Case, text, win_path, zip_bytes

CASES = {}


def case(function):
    CASES[function.__name__] = function
    return function


class Failed(Exception):
    pass


def expect(condition, message, result=None):
    if not condition:
        raise Failed(message + ('\n--- driver output ---\n%s' % result if result else ''))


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
def silent_run_with_errors_keeps_the_dialog_open(c):
    sfx = c.make_sfx(b'', name='leer.exe')   # the stub alone: no archive behind it
    r = c.run(sfx, ['wait-msgbox', 'wait-dialog ' + MAIN_CAPTION, 'list 103', 'text 1',
                    'enabled 102', 'click 1', 'wait-exit'], args=['-s'], cwd=c.work)
    expect(r.values('msgbox') == ['%s|%s' % (text(126), text(127))],
           'one error summary box, shown before the dialog', r)
    expect(r.list_lines() == ['! ' + text(120), '! ' + text(109) % win_path(sfx)],
           'the two error lines of a missing archive', r)
    expect(r.values('text') == ['1 ' + text(125)], 'the extract button now reads "Schlie\u00dfen"', r)
    expect(r.values('enabled') == ['102 0'], 'Browse stays disabled after the run', r)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--list', action='store_true')
    parser.add_argument('--stub')
    parser.add_argument('--driver')
    parser.add_argument('--work')
    parser.add_argument('--case')
    args = parser.parse_args()
    if args.list:
        print('\n'.join(CASES))
        return 0
    function = CASES[args.case]
    try:
        function(Case(args.stub, args.driver, os.path.join(args.work, args.case)))
    except Failed as failure:
        print('FAILED: %s' % failure)
        return 1
    print('passed: %s' % args.case)
    return 0


if __name__ == '__main__':
    sys.exit(main())
