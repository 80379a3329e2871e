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

from sfx_harness import MAIN_CAPTION, text, win_path, wine_prefix, zip_bytes

CASES = {}
expect = None   # run_case's expect, handed over by register()

PROBE_NAME = 'probe.exe'
README = b'Hallo\r\n'
# How long a started program gets to write its record before the test looks.
RECORD_WAIT_S = 20
# How long a test waits before it concludes that nothing was started.
NO_START_WAIT_S = 5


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
    for line in open(path, 'rb').read().decode('utf-8').split('\n'):
        if line.startswith('module='):
            records.append({})
        if '=' in line:
            key, value = line.split('=', 1)
            records[-1][key] = value
    return records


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
def script_silent_overwrite_and_delete(c):
    existing = {'behalten.txt': b'alt', 'geloescht.txt': b'alt'}
    comment = script('Silent=1', 'Overwrite=2', 'Delete=geloescht.txt')
    sfx = c.make_sfx(archive(c, comment, with_probe=False, extra={n: README for n in existing}))
    dest = c.path('ziel')
    os.makedirs(dest)
    for name, data in existing.items():
        open(os.path.join(dest, name), 'wb').write(data)
    r = c.run(sfx, ['wait-exit'], cwd=dest)
    expect(r.exit_code() == 0, 'the run ends by itself with 0', r)
    expect(not r.seen(MAIN_CAPTION), 'Silent=1: the main dialog is never shown', r)
    found = {n: open(os.path.join(dest, n), 'rb').read() for n in os.listdir(dest)}
    expect(found == {'liesmich.txt': README, 'behalten.txt': b'alt', 'geloescht.txt': README},
           'new files extracted, Overwrite=2 keeps an existing one, a deleted one is written anew: %s'
           % found, r)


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
def temp_mode_yes_waits_and_removes_the_folder(c):
    comment = script('TempMode=Jetzt installieren?@Quarvo Setup', 'Setup=%s /q' % PROBE_NAME)
    sfx = c.make_sfx(archive(c, comment))
    started = time.monotonic()
    # 3010: what an installer returns when a restart must complete it.
    r = c.run(sfx, ['wait-msgbox 6', 'wait-exit'], cwd=c.work, env=probe_env(c, exit_code=3010))
    elapsed = time.monotonic() - started
    print('TempMode run: %.1f s from start to exit, the pause after the setup program included' % elapsed)
    expect(r.values('msgbox') == ['Quarvo Setup|Jetzt installieren?'], 'the question under its title', r)
    records = probe_records(c, 0)
    expect(len(records) == 1, 'the setup program is started once: %s' % records, r)
    folder = records[0]['folder']
    expect(os.path.basename(folder.replace('\\', '/')).startswith('TobSFX'),
           'it runs in a fresh TobSFX folder: %s' % folder, r)
    expect(r.exit_code() == 3010, 'the stub exits with the setup program\'s exit code', r)
    expect(elapsed >= 7, 'the stub pauses after the setup program before it removes the folder', r)
    expect(not os.path.exists(host_path(folder)), 'the temporary folder is gone: %s' % folder, r)


@case
def nothing_started_after_errors_cancel_or_no(c):
    bin_folder = c.path('bin')
    os.makedirs(bin_folder)
    shutil.copy(probe_program(c), os.path.join(bin_folder, PROBE_NAME))
    # The probe is also on the search path, so that any start would succeed.
    env = probe_env(c, WINEPATH=win_path(bin_folder))
    dest = c.path('ziel')
    os.makedirs(dest)

    broken = archive(c, script('Silent=1', 'Setup=' + PROBE_NAME), extra={'../boese.txt': b'x'})
    sfx = c.make_sfx(broken, name='fehler.exe')
    r = c.run(sfx, ['wait-msgbox', 'wait-dialog ' + MAIN_CAPTION, 'click 1', 'wait-exit'], cwd=dest, env=env)
    expect(r.values('msgbox') == ['%s|%s' % (text(126), text(127))], 'the run ends with errors', r)
    expect(os.path.exists(os.path.join(dest, PROBE_NAME)), 'the program itself was extracted', r)
    expect(r.exit_code() == 1, 'exit code 1 after errors', r)

    sfx = c.make_sfx(archive(c, script('Setup=' + PROBE_NAME)), name='abbruch.exe')
    r = c.run(sfx, ['wait-dialog ' + MAIN_CAPTION, 'click 2', 'wait-exit'], cwd=dest, env=env)
    expect(r.exit_code() == 2, 'exit code 2 after Abbruch', r)

    # Wine's temporary folder of the user (as the probe of the TempMode case records it).
    temp = host_path('C:\\users\\%s\\Temp' % getpass.getuser())
    expect(os.path.isdir(temp), 'the temporary folder is %s' % temp)
    before = set(os.listdir(temp))
    sfx = c.make_sfx(archive(c, script('TempMode=Jetzt installieren?', 'Setup=' + PROBE_NAME)), name='nein.exe')
    r = c.run(sfx, ['wait-msgbox 7', 'wait-exit'], cwd=c.work, env=env)
    expect(r.values('msgbox') == ['|Jetzt installieren?'], 'the TempMode question without a title', r)
    expect(r.exit_code() == 2, 'declining ends the run like a cancel, with 2', r)
    created = [n for n in set(os.listdir(temp)) - before if n.startswith('TobSFX')]
    expect(not created, 'no temporary folder is made: %s' % created, r)

    expect(probe_records(c, NO_START_WAIT_S) == [], 'no program started after errors, Abbruch or Nein', r)


@case
def utf8_script_names_title_folder_and_setup(c):
    """A comment in UTF-8 behind the byte-order mark: a Japanese title, a
    destination with Cyrillic and Japanese names and a setup program whose
    name no ANSI code page holds, started from there by that name."""
    title = '日本語のタイトル'
    dest = c.path('Папка назначения', 'インストール先')
    program = 'セットアップ_установка.exe'
    comment = '\ufeff' + '\r\n'.join(['Title=' + title, 'Text=Ελληνικά, 中文, Українська', 'Path=' + win_path(dest),
                                      'Setup=%s /q' % program])
    sfx = c.make_sfx(archive(c, comment.encode('utf-8'), with_probe=False,
                             extra={program: open(probe_program(c), 'rb').read()}))
    r = c.run(sfx, ['wait-dialog ' + title, 'list 103', 'text 101', 'click 1', 'wait-exit'], cwd=c.work,
              env=probe_env(c))
    expect(r.seen(title), 'the dialog has the Japanese title', r)
    expect(r.list_lines() == ['Ελληνικά, 中文, Українська'], 'the Text line as written', r)
    expect(r.values('text') == ['101 ' + win_path(dest)], 'the destination field shows the Path', r)
    expect(r.exit_code() == 0, 'a run without errors exits with 0', r)
    found = sorted(os.listdir(dest)) if os.path.isdir(dest) else []
    expect(found == sorted(['liesmich.txt', program]), 'extracted into the Path folder: %s' % found, r)
    records = probe_records(c, RECORD_WAIT_S)
    expect(len(records) == 1, 'the setup program is started once: %s' % records, r)
    probe = records[0]
    expect(probe['module'] == win_path(os.path.join(dest, program)),
           'the program started by its exact name in the destination: %s' % probe['module'], r)
    expect(probe['folder'] == win_path(dest), 'it runs in the destination: %s' % probe['folder'], r)
    expect(probe['command'].endswith(' /q'), 'with the script\'s parameters: %s' % probe['command'], r)


def sign(c, unsigned, signed):
    """Signs with a throwaway self-signed certificate, as a vendor signs an
    SFX after making it: the signature goes behind the archive comment."""
    key, cert = c.path('key.pem'), c.path('cert.pem')
    with open(c.path('sign.log'), 'wb') as log:
        subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key,
                        '-out', cert, '-days', '2', '-subj', '/CN=Quarvo Test'],
                       check=True, stdout=log, stderr=log)
        subprocess.run(['osslsigncode', 'sign', '-certs', cert, '-key', key, '-n', 'Quarvo Test',
                        '-in', unsigned, '-out', signed], check=True, stdout=log, stderr=log)


@case
def signed_sfx_starts_setup_in_the_destination_with_the_tail(c):
    """A signed SFX: the signature behind the comment must not hide the
    archive or its script."""
    unsigned = c.make_sfx(archive(c, script('Silent=1', 'Setup=%s /q' % PROBE_NAME)), name='unsigniert.exe')
    sfx = c.path('setup.exe')
    sign(c, unsigned, sfx)
    archive_end = open(unsigned, 'rb').read()[-4096:]   # the archive's last bytes, its comment last
    signed = open(sfx, 'rb').read()
    behind = len(signed) - (signed.find(archive_end) + len(archive_end))
    expect(signed.find(archive_end) > 0 and behind > 1000,
           'the signature stands behind the archive comment (%d bytes)' % behind)
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run(sfx, ['wait-exit'], args=['/x', 'zwei'], cwd=dest, env=probe_env(c, exit_code=5))
    expect(r.exit_code() == 0 and not r.seen(MAIN_CAPTION),
           'a silent run without errors; without TempMode the stub does not wait and exits with 0', r)
    expect(open(os.path.join(dest, 'liesmich.txt'), 'rb').read() == README, 'the files are extracted', r)
    records = probe_records(c, RECORD_WAIT_S)
    expect(len(records) == 1, 'the setup program is started once: %s' % records, r)
    probe = records[0]
    expect(probe['module'].lower() == win_path(os.path.join(dest, PROBE_NAME)).lower(),
           'the program extracted into the destination is started', r)
    expect(probe['command'].endswith('%s" /q /x zwei' % PROBE_NAME) or
           probe['command'].endswith('%s /q /x zwei' % PROBE_NAME),
           'its parameters are the script\'s and the command-line tail: %s' % probe['command'], r)
    expect(probe['folder'].lower() == win_path(dest).lower(), 'it runs in the destination', r)
