"""Helpers for the end-to-end tests: build archives with real writers, append
them to the shipping stub, and run the result under Wine through the test
driver, which reads the dialogs like a user and reports what it saw."""
import argparse
import io
import os
import re
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, 'tools'))
import rc_strings  # noqa: E402

WINE_RUN = os.path.join(REPO, 'tools', 'wine-run')
# The resource scripts of the two languages: German, the default, and English.
RESOURCES = {language: os.path.join(REPO, 'res', name + '.rc')
             for language, name in (('de', 'german'), ('en', 'english'))}
TEXTS = {language: rc_strings.texts(path) for language, path in RESOURCES.items()}
DIALOGS = {language: rc_strings.dialogs(path) for language, path in RESOURCES.items()}
MAIN_CAPTION = DIALOGS['de']['STARTDLG'].caption
# The locale a case passes as env to run the program under an English Windows.
ENGLISH_LOCALE = {'SFX_WINE_LANG': 'en_US.UTF-8'}


class Failed(Exception):
    pass


def expect(condition, message, result=None):
    if not condition:
        raise Failed(message + ('\n--- driver output ---\n%s' % result if result else ''))


def text(number, language='de'):
    """The string-table text of a number ('' when the table has none)."""
    return TEXTS[language].get(number, '')


def wine_prefix():
    """The Wine prefix of the test session."""
    out = subprocess.run([os.path.join(REPO, 'tools', 'wine-session'), 'env'], capture_output=True,
                         text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith('WINEPREFIX='):
            return line.split('=', 1)[1]
    raise RuntimeError('wine-session env names no WINEPREFIX')


def win_path(path):
    """The Windows form of a host path: Wine maps the host's / to drive Z:."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


def with_comment(archive, comment):
    """An archive without a comment given one: its end record is its last
    22 bytes, the comment length their last two."""
    assert archive[-22:-18] == b'PK\x05\x06' and archive[-2:] == b'\0\0', 'an end record without a comment'
    return archive[:-2] + len(comment).to_bytes(2, 'little') + comment


def zip_bytes(files, compression=zipfile.ZIP_STORED, comment=b''):
    """A ZIP archive written by Python's zipfile: {name: bytes}."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w', compression=compression) as archive:
        for name, data in files.items():
            archive.writestr(name, data)
        archive.comment = comment
    return out.getvalue()


class Result:
    """What the driver printed, split into its kinds of lines."""

    def __init__(self, lines, returncode):
        self.lines = lines
        self.returncode = returncode

    def values(self, kind):
        prefix = kind + ' '
        return [line[len(prefix):] for line in self.lines if line.startswith(prefix)]

    def exit_code(self):
        codes = self.values('exit')
        return int(codes[-1]) if codes else None

    def list_lines(self):
        return [line.split(' ', 1)[1] if ' ' in line else '' for line in self.values('list')]

    def ended_without_box(self):
        """The exit code when the program ended while a box was awaited
        (see Case.run_silent), else None."""
        for value in self.values('error'):
            found = re.fullmatch(r'wait-msgbox: program ended with code (\d+)', value)
            if found:
                return int(found.group(1))
        return None

    def seen(self, caption):
        return any(v.split('|', 1)[-1] == caption for v in self.values('seen'))

    def control_reports(self):
        """What each `controls` step printed: a list per step of
        (id, class, (x, y, width, height), text) in the dialog's order."""
        reports = []
        previous = None
        for number, line in enumerate(self.lines):
            found = re.fullmatch(r'control (-?\d+) (\S+) (-?\d+),(-?\d+),(\d+),(\d+) (.*)', line, re.S)
            if not found:
                continue
            if previous != number - 1:
                reports.append([])
            previous = number
            place = tuple(int(v) for v in found.group(3, 4, 5, 6))
            reports[-1].append((int(found.group(1)), found.group(2), place, found.group(7)))
        return reports

    def __str__(self):
        return '\n'.join(self.lines) + '\n(driver exit %s)' % self.returncode


class Case:
    """One end-to-end case: a fresh folder, the stub, the driver; the
    elevated stub of the same build and the planted DLL where the runner
    was given them."""

    def __init__(self, stub, driver, work, admin_stub=None, planted_dll=None):
        self.stub = stub
        self.driver = driver
        self.work = work
        self.admin_stub = admin_stub
        self.planted_dll = planted_dll
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def make_sfx(self, archive, name='setup.exe', stub=None):
        """Stub (by default the plain one) followed by the archive, as
        `cat stub.exe payload.zip` makes it."""
        target = self.path(name)
        with open(target, 'wb') as out:
            out.write(open(stub or self.stub, 'rb').read())
            out.write(archive)
        return target

    def run(self, sfx, steps, args=(), cwd=None, timeout_ms=120000, env=None):
        """Runs the driver with the steps; returns its Result. env: variables
        added to this process's environment for the run (such as TZ)."""
        steps_file = self.path('steps.txt')
        with open(steps_file, 'w', encoding='utf-8') as f:
            f.write('\n'.join(steps) + '\n')
        command = [WINE_RUN, self.driver, '--timeout', str(timeout_ms),
                   '--steps', win_path(steps_file)]
        if cwd is not None:
            command += ['--cwd', win_path(cwd)]
        command += ['--', win_path(sfx)] + list(args)
        out_file = self.path('driver.out')
        # Wine's output goes to files: processes it leaves behind hold pipes open.
        # The driver gives the program's start and then its steps the limit each.
        with open(out_file, 'wb') as out, open(self.path('driver.err'), 'wb') as err:
            proc = subprocess.run(command, stdout=out, stderr=err, stdin=subprocess.DEVNULL,
                                  env=dict(os.environ, **env) if env else None,
                                  timeout=2 * timeout_ms / 1000 + 120)
        raw = open(out_file, 'rb').read().decode('utf-8')
        lines = [unescape(line.rstrip('\r')) for line in raw.split('\n') if line.strip('\r')]
        return Result(lines, proc.returncode)

    def run_silent(self, sfx, cwd, env=None, timeout_ms=120000):
        """Runs the SFX with -s in cwd. A clean run shows no window at all, so
        the first step, waiting for the error box, fails at once with the exit
        code (Result.ended_without_box); a run with errors shows that box and
        keeps the main dialog open, whose list is read before it is closed
        (Result.exit_code, Result.list_lines)."""
        return self.run(sfx, ['wait-msgbox', 'wait-dialog ' + MAIN_CAPTION, 'list 103', 'click 1',
                              'wait-exit'], args=['-s'], cwd=cwd, env=env, timeout_ms=timeout_ms)

    def run_attended_silent(self, sfx, cwd, env=None):
        """Runs an SFX whose script says Silent=1, without -s: a person is
        present, so a run with errors shows the error box and keeps the
        main dialog open, whose list is read before it is closed. (With -s
        nobody is: such a run ends with exit code 1 and shows nothing.)"""
        return self.run(sfx, ['wait-msgbox', 'wait-dialog ' + MAIN_CAPTION, 'list 103', 'click 1',
                              'wait-exit'], cwd=cwd, env=env)


def unescape(line):
    """The driver prints a line feed inside a text as \\n and a backslash as \\\\."""
    out = []
    i = 0
    while i < len(line):
        if line[i] == '\\' and i + 1 < len(line):
            out.append({'n': '\n', 'r': '\r', '\\': '\\'}.get(line[i + 1], line[i + 1]))
            i += 2
        else:
            out.append(line[i])
            i += 1
    return ''.join(out)


def run_cases(cases, make_context, extra_options=()):
    """The command line of a case runner: --list prints the case names;
    --case NAME runs one with the context make_context(args, work folder)
    gives it, prints "passed" or "FAILED: why", and returns the exit code."""
    parser = argparse.ArgumentParser()
    parser.add_argument('--list', action='store_true')
    for option in ('--stub', '--driver', '--work', '--case') + tuple(extra_options):
        parser.add_argument(option)
    args = parser.parse_args()
    if args.list:
        print('\n'.join(cases))
        return 0
    try:
        cases[args.case](make_context(args, os.path.join(args.work, args.case)))
    except Failed as failure:
        print('FAILED: %s' % failure)
        return 1
    print('passed: %s' % args.case)
    return 0
