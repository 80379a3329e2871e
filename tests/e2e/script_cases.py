"""End-to-end cases of the archive comment's script and the setup launch.

The archives carry real scripts in their comments (written in the OEM code
page, as the stub reads them). The setup program is setup_probe.exe, built
beside the driver: it appends its path, command line and current folder to
the file named by SETUP_PROBE_RECORD and ends with SETUP_PROBE_EXIT.
"""
import getpass
import os
import shutil
import subprocess
import time
import zipfile

from sfx_harness import MAIN_CAPTION, REPO, text, win_path, zip_bytes

CASES = {}
expect = None   # run_case's expect, handed over by register()

PROBE_NAME = 'probe.exe'
README = b'Hallo\r\n'
# How long a started program gets to write its record before the test looks.
RECORD_WAIT_S = 20
# How long a test waits before it concludes that nothing was started.
NO_START_WAIT_S = 3


def register(cases, expect_function):
    global expect
    expect = expect_function
    cases.update(CASES)


def case(function):
    CASES[function.__name__] = function
    return function


def probe_program(c):
    return os.path.join(os.path.dirname(c.driver), 'setup_probe.exe')


def script(*lines):
    """A comment: lines joined by CR LF, in the OEM code page."""
    return '\r\n'.join(lines).encode('cp850')


def archive(c, comment, with_probe=True, extra=None):
    files = {'liesmich.txt': README}
    if with_probe:
        files[PROBE_NAME] = open(probe_program(c), 'rb').read()
    files.update(extra or {})
    return zip_bytes(files, compression=zipfile.ZIP_DEFLATED, comment=comment)


def probe_env(c, exit_code=0, **more):
    env = {'SETUP_PROBE_RECORD': win_path(c.path('probe.txt')), 'SETUP_PROBE_EXIT': str(exit_code)}
    env.update(more)
    return env


def probe_records(c, wait_s):
    """The probe's records (dicts of module, command, folder), once it wrote
    one or the time is up."""
    path = c.path('probe.txt')
    deadline = time.monotonic() + wait_s
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.2)   # a record being written is finished
    if not os.path.exists(path):
        return []
    records = []
    for line in open(path, 'rb').read().decode('cp1252').split('\n'):
        if line.startswith('module='):
            records.append({})
        if '=' in line:
            key, value = line.split('=', 1)
            records[-1][key] = value
    return records


def wine_prefix():
    out = subprocess.run([os.path.join(REPO, 'tools', 'wine-session'), 'env'], capture_output=True,
                         text=True, check=True).stdout
    for line in out.splitlines():
        if line.startswith('WINEPREFIX='):
            return line.split('=', 1)[1]
    raise RuntimeError('wine-session env names no WINEPREFIX')


def host_path(windows_path):
    """The host path of a path on Wine's drive Z: or C:."""
    drive, rest = windows_path[:2].upper(), windows_path[2:].replace('\\', '/')
    if drive == 'Z:':
        return rest
    if drive == 'C:':
        return os.path.join(wine_prefix(), 'drive_c') + rest
    raise ValueError('no host path for ' + windows_path)


@case
def script_presets_shown_in_the_dialog(c):
    comment = script('Title=Gr\u00f6\u00dfe Installation', 'Text=Willkommen, %QUARVO_NAME%!',
                     'Text=100% sicher', 'Path=.\\ziel\\unter', 'Overwrite=2')
    sfx = c.make_sfx(archive(c, comment, with_probe=False))
    shot = c.path('presets.bmp')
    r = c.run(sfx, ['wait-dialog Gr\u00f6\u00dfe Installation', 'list 103', 'text 101', 'shot ' + win_path(shot),
                    'click 2', 'wait-exit'], cwd=c.work, env={'QUARVO_NAME': 'Anna'})
    expect(r.list_lines() == ['Willkommen, Anna!', '100% sicher'],
           'the Text lines replace the introduction, the variable expanded', r)
    expect(r.values('text') == ['101 ziel\\unter'], 'the destination field shows the Path', r)
    expect(os.path.getsize(shot) > 0, 'a picture of the dialog', r)
    expect(r.exit_code() == 2, 'Abbruch ends the run', r)
    expect(not os.path.exists(c.path('ziel')), 'nothing created', r)


@case
def script_silent_extracts_without_a_click(c):
    sfx = c.make_sfx(archive(c, script('Silent=1'), with_probe=False))
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run(sfx, ['wait-exit'], cwd=dest)
    expect(r.exit_code() == 0, 'the run ends by itself with 0', r)
    expect(not r.seen(MAIN_CAPTION), 'the main dialog is never shown', r)
    expect(open(os.path.join(dest, 'liesmich.txt'), 'rb').read() == README, 'the file is extracted', r)


@case
def script_overwrite_and_delete(c):
    # (script, what the existing liesmich.txt holds afterwards)
    runs = [('Overwrite=2', b'alt'), ('Overwrite=1', README), ('Delete=liesmich.txt', README)]
    for number, (line, expected) in enumerate(runs):
        dest = c.path('ziel%d' % number)
        os.makedirs(dest)
        existing = os.path.join(dest, 'liesmich.txt')
        open(existing, 'wb').write(b'alt')
        sfx = c.make_sfx(archive(c, script('Silent=1', line), with_probe=False), name='setup%d.exe' % number)
        r = c.run(sfx, ['wait-exit'], cwd=dest)
        expect(r.exit_code() == 0 and not r.seen(MAIN_CAPTION), '%s: a silent run without errors' % line, r)
        expect(open(existing, 'rb').read() == expected, '%s: liesmich.txt holds %r' % (line, expected), r)


@case
def setup_started_in_the_destination_with_the_tail(c):
    sfx = c.make_sfx(archive(c, script('Silent=1', 'Setup=%s /q' % PROBE_NAME)))
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run(sfx, ['wait-exit'], args=['/x', 'zwei'], cwd=dest, env=probe_env(c, exit_code=5))
    records = probe_records(c, RECORD_WAIT_S)
    expect(len(records) == 1, 'the setup program is started once: %s' % records, r)
    probe = records[0]
    expect(probe['module'].lower() == win_path(os.path.join(dest, PROBE_NAME)).lower(),
           'the program extracted into the destination is started', r)
    expect(probe['command'].endswith('%s" /q /x zwei' % PROBE_NAME) or
           probe['command'].endswith('%s /q /x zwei' % PROBE_NAME),
           'its parameters are the script\'s and the command-line tail: %s' % probe['command'], r)
    expect(probe['folder'].lower() == win_path(dest).lower(), 'it runs in the destination', r)
    expect(r.exit_code() == 0, 'without TempMode the stub does not wait and exits with 0', r)


@case
def setup_found_on_the_search_path(c):
    bin_folder = c.path('bin')
    os.makedirs(bin_folder)
    shutil.copy(probe_program(c), os.path.join(bin_folder, 'suchpfad.exe'))
    sfx = c.make_sfx(archive(c, script('Silent=1', 'Setup=suchpfad.exe'), with_probe=False))
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run(sfx, ['wait-exit'], cwd=dest, env=probe_env(c, WINEPATH=win_path(bin_folder)))
    records = probe_records(c, RECORD_WAIT_S)
    expect(len(records) == 1 and records[0]['module'].lower() ==
           win_path(os.path.join(bin_folder, 'suchpfad.exe')).lower(),
           'the second attempt finds the program on the search path: %s' % records, r)


@case
def no_setup_after_errors_or_cancel(c):
    bin_folder = c.path('bin')
    os.makedirs(bin_folder)
    shutil.copy(probe_program(c), os.path.join(bin_folder, PROBE_NAME))
    # The probe is also on the search path, so that any start would succeed.
    env = probe_env(c, WINEPATH=win_path(bin_folder))

    broken = archive(c, script('Silent=1', 'Setup=' + PROBE_NAME), extra={'../boese.txt': b'x'})
    sfx = c.make_sfx(broken, name='fehler.exe')
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run(sfx, ['wait-msgbox', 'wait-dialog ' + MAIN_CAPTION, 'click 1', 'wait-exit'], cwd=dest, env=env)
    expect(r.values('msgbox') == ['%s|%s' % (text(126), text(127))], 'the run ends with errors', r)
    expect(os.path.exists(os.path.join(dest, PROBE_NAME)), 'the program itself was extracted', r)
    expect(r.exit_code() == 1, 'exit code 1 after errors', r)

    sfx = c.make_sfx(archive(c, script('Setup=' + PROBE_NAME)), name='abbruch.exe')
    r = c.run(sfx, ['wait-dialog ' + MAIN_CAPTION, 'click 2', 'wait-exit'], cwd=dest, env=env)
    expect(r.exit_code() == 2, 'exit code 2 after Abbruch', r)
    expect(probe_records(c, NO_START_WAIT_S) == [], 'no program started after errors or a cancel', r)


@case
def temp_mode_yes_waits_and_removes_the_folder(c):
    comment = script('TempMode=Jetzt installieren?@Quarvo Setup', 'Setup=%s /q' % PROBE_NAME)
    sfx = c.make_sfx(archive(c, comment))
    started = time.monotonic()
    r = c.run(sfx, ['wait-msgbox 6', 'wait-exit'], cwd=c.work, env=probe_env(c, exit_code=7))
    elapsed = time.monotonic() - started
    print('TempMode run: %.1f s from start to exit, the pause after the setup program included' % elapsed)
    expect(r.values('msgbox') == ['Quarvo Setup|Jetzt installieren?'], 'the question under its title', r)
    records = probe_records(c, 0)
    expect(len(records) == 1, 'the setup program is started once: %s' % records, r)
    folder = records[0]['folder']
    expect(os.path.basename(folder.replace('\\', '/')).startswith('TobSFX'),
           'it runs in a fresh TobSFX folder: %s' % folder, r)
    expect(r.exit_code() == 7, 'the stub exits with the setup program\'s exit code', r)
    expect(elapsed >= 7, 'the stub pauses after the setup program before it removes the folder', r)
    expect(not os.path.exists(host_path(folder)), 'the temporary folder is gone: %s' % folder, r)


@case
def temp_mode_no_ends_at_once(c):
    comment = script('TempMode=Jetzt installieren?', 'Setup=' + PROBE_NAME)
    sfx = c.make_sfx(archive(c, comment))
    # Wine's temporary folder of the user (as the probe of the TempMode case records it).
    temp = host_path('C:\\users\\%s\\Temp' % getpass.getuser())
    expect(os.path.isdir(temp), 'the temporary folder is %s' % temp)
    before = set(os.listdir(temp))
    r = c.run(sfx, ['wait-msgbox 7', 'wait-exit'], cwd=c.work, env=probe_env(c))
    expect(r.values('msgbox') == ['|Jetzt installieren?'], 'the question without a title', r)
    expect(r.exit_code() == 2, 'declining ends the run like a cancel, with 2', r)
    after = set(os.listdir(temp))
    expect(not [n for n in after - before if n.startswith('TobSFX')], 'no temporary folder is made', r)
    expect(probe_records(c, NO_START_WAIT_S) == [], 'nothing is started', r)


def sign(c, unsigned, signed):
    """Signs with a throwaway self-signed certificate, as a vendor signs an
    SFX after making it: the signature goes behind the archive comment."""
    key, cert = c.path('key.pem'), c.path('cert.pem')
    log = open(c.path('sign.log'), 'wb')
    subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key, '-out', cert,
                    '-days', '2', '-subj', '/CN=Quarvo Test'], check=True, stdout=log, stderr=log)
    subprocess.run(['osslsigncode', 'sign', '-certs', cert, '-key', key, '-n', 'Quarvo Test',
                    '-in', unsigned, '-out', signed], check=True, stdout=log, stderr=log)


@case
def signed_sfx_extracts_and_reads_its_script(c):
    comment = script('Silent=1', 'Setup=%s signiert' % PROBE_NAME)
    unsigned = c.make_sfx(archive(c, comment), name='unsigniert.exe')
    sfx = c.path('setup.exe')
    sign(c, unsigned, sfx)
    data = open(sfx, 'rb').read()
    tail = len(data) - (data.rfind(comment) + len(comment))
    expect(tail > 1000, 'the signature stands behind the comment (%d bytes)' % tail)
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run(sfx, ['wait-exit'], cwd=dest, env=probe_env(c))
    expect(r.exit_code() == 0 and not r.seen(MAIN_CAPTION), 'a silent run without errors', r)
    expect(open(os.path.join(dest, 'liesmich.txt'), 'rb').read() == README, 'the files are extracted', r)
    records = probe_records(c, RECORD_WAIT_S)
    expect(len(records) == 1 and records[0]['command'].endswith(' signiert'),
           'the script was read: its program started: %s' % records, r)
