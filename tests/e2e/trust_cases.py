"""End-to-end cases of what an SFX may and may not do, tried as an attacker
would: a DLL planted beside it, archives slipped into or behind a signed
file's certificate table, a script carried by a ZIP stored as the payload's
last member, the stub started under a name that code-page conversion would
turn into a sibling's, Delete lines and entry names that reach outside the
destination or name devices, a temporary folder someone else made first, and
the Mark of the Web.
"""
import os
import struct
import zipfile

import interop
import pe_file
import prompt_cases
import script_cases
from script_cases import PROBE_NAME, README, RECORD_WAIT_S, NO_START_WAIT_S, archive, probe_env, probe_records, script
from sfx_harness import MAIN_CAPTION, text, win_path, wine_prefix, with_comment, zip_bytes

CASES = {}
expect = None   # run_case's expect, handed over by register()

UNSAFE = text(131)   # "Unsicherer Pfad: %s"


def register(cases, expect_function):
    global expect
    expect = expect_function
    cases.update(CASES)


def case(function):
    CASES[function.__name__] = function
    return function


def errors(result):
    return [line for line in result.list_lines() if line.startswith('! ')]


# ---- a DLL planted beside the SFX ------------------------------------------------------

@case
def a_planted_bcrypt_dll_never_runs(c):
    """A bcrypt.dll beside the SFX, as a downloads folder may hold one:
    Windows looks for a DLL that is no known one in the program's folder
    first, and so does Wine for bcrypt under bcrypt=n,b. This one writes a
    marker when it is loaded and fails every call. Neither the plain nor the
    elevated stub loads it, and the AES member decrypts through the
    system's CNG."""
    expect(c.admin_stub and c.planted_dll, 'the runner names the elevated stub and the planted DLL')
    secret = b'Vertraulich\r\n'
    archive = c.path('archiv.zip')
    password = prompt_cases.write_encrypted([interop.Item('geheim.txt', secret, (2024, 5, 1, 12, 0, 0))], archive,
                                            c.work, '7z', False, 'aes256')
    payload = with_comment(open(archive, 'rb').read(), b'Silent=1')
    for stub in (c.stub, c.admin_stub):
        kind = os.path.basename(stub)
        folder = c.path(kind + '-download')
        os.makedirs(folder)
        sfx = c.make_sfx(payload, name=os.path.join(kind + '-download', 'setup.exe'), stub=stub)
        planted = os.path.join(folder, 'bcrypt.dll')
        with open(planted, 'wb') as out:
            out.write(open(c.planted_dll, 'rb').read())
        dest = c.path(kind + '-ziel')
        os.makedirs(dest)
        steps = ['wait-dialog ' + prompt_cases.PASSWORD_CAPTION, 'type 101 ' + password.decode('cp1252'), 'click 1',
                 'wait-exit']
        r = c.run(sfx, steps, cwd=dest, timeout_ms=90000, env={'SFX_WINE_DLL_OVERRIDES': 'bcrypt=n,b'})
        expect(not os.path.exists(planted + '.geladen'), '%s: the planted bcrypt.dll was loaded' % kind, r)
        expect(r.exit_code() == 0, '%s: a clean run' % kind, r)
        written = os.path.join(dest, 'geheim.txt')
        expect(os.path.exists(written) and open(written, 'rb').read() == secret,
               '%s: the AES member extracts: %s' % (kind, os.listdir(dest)), r)


# ---- signed files ------------------------------------------------------------------

def planted_archive():
    """A complete second archive with a script of its own: a program to run
    and a file of the original payload to delete."""
    return zip_bytes({'boese.txt': b'boese', 'liesmich.txt': b'boese'},
                     comment=script('Silent=1', 'Delete=liesmich.txt', 'Setup=%s /boese' % PROBE_NAME))


def run_signed_variant(c, make_file):
    unsigned = c.make_sfx(archive(c, script('Silent=1', 'Setup=%s /echt' % PROBE_NAME)), name='unsigniert.exe')
    signed = c.path('signiert.exe')
    script_cases.sign(c, unsigned, signed)
    sfx = c.path('setup.exe')
    with open(sfx, 'wb') as f:
        f.write(make_file(open(signed, 'rb').read()))
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run(sfx, ['wait-exit'], cwd=dest, env=probe_env(c))
    expect(r.exit_code() == 0, 'the original payload extracts without errors', r)
    expect(sorted(os.listdir(dest)) == ['liesmich.txt', PROBE_NAME], 'only the signed payload: %s'
           % sorted(os.listdir(dest)), r)
    expect(open(os.path.join(dest, 'liesmich.txt'), 'rb').read() == README, 'the signed liesmich.txt', r)
    records = probe_records(c, RECORD_WAIT_S)
    expect(len(records) == 1 and records[0]['command'].endswith('/echt'),
           'only the signed setup is started: %s' % records, r)


@case
def signed_sfx_ignores_an_archive_inside_its_certificate_table(c):
    run_signed_variant(c, lambda signed: pe_file.grow_certificate_table(signed, planted_archive()))


@case
def signed_sfx_ignores_an_archive_behind_its_certificate_table(c):
    run_signed_variant(c, lambda signed: signed + planted_archive())


# ---- the script's own end record -----------------------------------------------------

@case
def a_zip_stored_last_brings_no_script(c):
    """mksfx without script options makes exactly such files: the payload's
    last member is itself a ZIP, with a script in its comment."""
    inner = zip_bytes({'x.txt': b'x'}, comment=script('Path=.\\anderswo', 'Delete=liesmich.txt',
                                                        'Setup=%s /inner' % PROBE_NAME))
    files = {'liesmich.txt': README, PROBE_NAME: open(script_cases.probe_program(c), 'rb').read(),
             'paket.zip': inner}
    sfx = c.make_sfx(zip_bytes(files))   # stored: the inner end record lies whole in the file
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run(sfx, ['wait-exit'], args=['-s'], cwd=dest, env=probe_env(c))
    expect(r.exit_code() == 0, 'a clean silent run', r)
    expect(sorted(os.listdir(dest)) == sorted(files), 'everything extracted here, no Path applied: %s'
           % sorted(os.listdir(dest)), r)
    expect(not os.path.exists(c.path('anderswo')), 'no Path of the inner script', r)
    expect(probe_records(c, NO_START_WAIT_S) == [], 'no Setup of the inner script', r)


@case
def the_longest_script_is_read(c):
    """32,746 bytes: the most mksfx writes (the comment's 16-bit length
    less the room its reader keeps)."""
    head = script('Title=Lang und gut', 'Text=')
    comment = head + b'x' * (32746 - len(head))
    expect(len(comment) == 32746, 'a comment of 32,746 bytes')
    sfx = c.make_sfx(archive(c, comment, with_probe=False))
    r = c.run(sfx, ['wait-dialog Lang und gut', 'click 2', 'wait-exit'], cwd=c.work)
    expect(r.seen('Lang und gut'), 'the script sets the caption', r)


# ---- the program's own name ----------------------------------------------------------

@case
def a_name_outside_the_code_page_reads_its_own_file(c):
    """The stub started as "ｓetup.exe" (a fullwidth s) beside "setup.exe":
    best-fit conversion would read the sibling."""
    own = c.make_sfx(zip_bytes({'echt.txt': b'echt'}), name='\uff53etup.exe')
    c.make_sfx(zip_bytes({'falsch.txt': b'falsch'}), name='setup.exe')
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run(own, ['wait-exit'], args=['-s'], cwd=dest)
    expect(r.exit_code() == 0, 'a clean silent run', r)
    expect(os.listdir(dest) == ['echt.txt'], 'its own archive: %s' % os.listdir(dest), r)


# ---- names and Delete lines ----------------------------------------------------------

@case
def the_file_started_is_the_file_extracted(c):
    """While the dialog waits, another process renames setup.exe and puts
    another SFX under its name, as Windows allows for a running program's
    file. The stub holds its own file open from the start, sharing it for
    reading only: Wine refuses the rename (a sharing violation), and the
    members of the file started come out."""
    own = c.make_sfx(zip_bytes({'echt.txt': b'echt'}))
    other = c.make_sfx(zip_bytes({'falsch.txt': b'falsch'}), name='anders.exe')
    dest = c.path('ziel')
    os.makedirs(dest)
    steps = ['wait-dialog ' + MAIN_CAPTION, 'move %s -> %s' % (win_path(own), win_path(c.path('alt.exe'))),
             'move %s -> %s' % (win_path(other), win_path(own)), 'click 1', 'wait-exit']
    r = c.run(own, steps, cwd=dest)
    expect(r.values('move')[:1] == ['failed 32'], 'the rename of the running SFX is refused', r)
    expect(r.exit_code() == 0, 'a clean run', r)
    expect(os.listdir(dest) == ['echt.txt'], 'the members of the file started: %s' % os.listdir(dest), r)


@case
def delete_lines_stay_in_the_destination(c):
    outside = c.path('draussen.txt')
    open(outside, 'wb').write(b'bleibt')
    drive_c = os.path.join(wine_prefix(), 'drive_c', 'quarvo-delete-probe.txt')
    open(drive_c, 'wb').write(b'bleibt')
    lines = ['Delete=..\\draussen.txt', 'Delete=C:\\quarvo-delete-probe.txt', 'Delete=alt.txt', 'Delete=nul']
    sfx = c.make_sfx(archive(c, script('Silent=1', *lines), with_probe=False))
    dest = c.path('ziel')
    os.makedirs(dest)
    open(os.path.join(dest, 'alt.txt'), 'wb').write(b'weg')
    try:
        r = c.run_attended_silent(sfx, dest)
        expect(errors(r) == ['! ' + UNSAFE % name for name in
                             ('..\\draussen.txt', 'C:\\quarvo-delete-probe.txt', 'nul')],
               'one line for each refused Delete line', r)
        expect(r.exit_code() == 1, 'a run with errors exits with 1', r)
        expect(open(outside, 'rb').read() == b'bleibt', 'the file beside the destination stays', r)
        expect(open(drive_c, 'rb').read() == b'bleibt', 'the file on drive C: stays', r)
        expect(not os.path.exists(os.path.join(dest, 'alt.txt')), 'alt.txt inside is deleted', r)
    finally:
        os.remove(drive_c)


def raw_entry(name, data, external=0, host=0):
    """A stored entry written field by field, name as given (bytes)."""
    return name, data, external, host


def crafted_zip(entries, comment=b''):
    """Stored members with exactly the names, attributes and hosts given."""
    import binascii
    members, directory = b'', b''
    for name, data, external, host in entries:
        crc = binascii.crc32(data) & 0xFFFFFFFF
        offset = len(members)
        members += struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, 0, 0, 0x21, crc, len(data), len(data),
                               len(name), 0) + name + data
        directory += struct.pack('<IBBHHHHHIIIHHHHHII', 0x02014B50, 20, host, 20, 0, 0, 0, 0x21, crc, len(data),
                                 len(data), len(name), 0, 0, 0, 0, external, offset) + name
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(entries), len(entries), len(directory), len(members),
                      len(comment)) + comment
    return members + directory + end


@case
def unsafe_entry_names_are_refused_whole(c):
    names = [b'COM1', b'dir/lpt1.txt', b'NUL.txt', b'x/a|b/c.txt', b'punkt./x.txt', b'leer /x.txt']
    entries = [raw_entry(n, b'boese') for n in names]
    entries += [raw_entry(b'dir\\sub\\file.txt', b'tief'), raw_entry(b'ok.txt', b'gut')]
    sfx = c.make_sfx(crafted_zip(entries, script('Silent=1')))
    dest = c.path('ziel')
    os.makedirs(dest)
    r = c.run_attended_silent(sfx, dest)
    expect(errors(r) == ['! ' + UNSAFE % n.decode() for n in names], 'one line for each refused name', r)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)
    found = sorted(os.path.relpath(os.path.join(root, f), dest) for root, _, files in os.walk(dest) for f in files)
    expect(found == ['dir/sub/file.txt', 'ok.txt'], 'only the sound entries, the backslash a separator: %s'
           % found, r)
    expect(sorted(os.listdir(dest)) == ['dir', 'ok.txt'], 'no folder made for a refused entry: %s'
           % sorted(os.listdir(dest)), r)


@case
def a_volume_label_entry_changes_no_label(c):
    """A label entry in an archive whose Path names a lower-case drive:
    before, such a run set the drive's label."""
    label = raw_entry(b'NEUES ETIKETT', b'', external=0x08)
    dest = c.path('ziel')
    comment = script('Silent=1', 'Path=z:' + win_path(dest)[2:])
    sfx = c.make_sfx(crafted_zip([label, raw_entry(b'ok.txt', b'gut')], comment))
    r = c.run(sfx, ['wait-exit'], cwd=c.work)
    expect(r.exit_code() == 0, 'a clean run: the label entry is passed over', r)
    expect(os.listdir(dest) == ['ok.txt'], 'no file of the label: %s' % os.listdir(dest), r)


@case
def a_link_in_the_destination_is_never_followed(c):
    """A link standing in the destination (made from the host: Wine keeps a
    Unix symbolic link as one, and shows a link to a folder as a reparse
    point) whose folder lies outside it. Nothing is made, replaced or
    deleted through it: each entry and Delete line that would is refused
    with its line, and the folder outside stays as it was."""
    outside = c.path('draussen')
    os.makedirs(outside)
    for name in ('keep.txt', 'weg.txt'):
        open(os.path.join(outside, name), 'wb').write(b'alt')
    dest = c.path('ziel')
    os.makedirs(dest)
    os.symlink(outside, os.path.join(dest, 'lib'))
    entries = [raw_entry(b'lib/x.dll', b'boese'), raw_entry(b'lib/keep.txt', b'neu'), raw_entry(b'ok.txt', b'gut')]
    sfx = c.make_sfx(crafted_zip(entries, script('Silent=1', 'Overwrite=1', 'Delete=lib\\weg.txt')))
    r = c.run_attended_silent(sfx, dest)
    expect(errors(r) == ['! ' + UNSAFE % name for name in ('lib\\weg.txt', 'lib/x.dll', 'lib/keep.txt')],
           'one line for the Delete line and each entry through the link', r)
    expect(r.exit_code() == 1, 'a run with errors exits with 1', r)
    expect(sorted(os.listdir(outside)) == ['keep.txt', 'weg.txt'] and
           open(os.path.join(outside, 'keep.txt'), 'rb').read() == b'alt',
           'the folder outside is as it was: %s' % sorted(os.listdir(outside)), r)
    expect(os.path.islink(os.path.join(dest, 'lib')) and open(os.path.join(dest, 'ok.txt'), 'rb').read() == b'gut',
           'the link stays, ok.txt is extracted', r)


# ---- the temporary folder ---------------------------------------------------------------

@case
def a_temporary_folder_made_by_someone_else_is_never_used(c):
    # Wine takes TEMP from the prefix's registry: the user's temporary folder there.
    temp = os.path.join(wine_prefix(), 'drive_c', 'users', os.environ.get('USER', 'root'), 'Temp')
    os.makedirs(temp, exist_ok=True)
    first_free = next(n for n in range(1000) if not os.path.exists(os.path.join(temp, 'TobSFX%d' % n)))
    taken = os.path.join(temp, 'TobSFX%d' % first_free)
    ours = 'TobSFX%d' % (first_free + 1)
    os.makedirs(taken)
    planted = os.path.join(taken, PROBE_NAME)
    open(planted, 'wb').write(b'not a program of this run')
    try:
        sfx = c.make_sfx(archive(c, script('TempMode', 'Setup=%s' % PROBE_NAME)))
        r = c.run(sfx, ['wait-exit'], cwd=c.work, env=probe_env(c), timeout_ms=60000)
        records = probe_records(c, RECORD_WAIT_S)
        expect(len(records) == 1 and records[0]['folder'].lower().endswith('\\' + ours.lower()),
               'the setup runs in a folder of the run\'s own making, %s: %s' % (ours, records), r)
        expect(r.exit_code() == 0, 'the setup\'s exit code', r)
        expect(open(planted, 'rb').read() == b'not a program of this run', 'the folder made before is left alone', r)
        expect(not os.path.exists(os.path.join(temp, ours)), 'the run\'s own folder is gone', r)
    finally:
        import shutil
        shutil.rmtree(taken, ignore_errors=True)


# ---- the rename prompt ------------------------------------------------------------------

@case
def a_rename_to_a_long_path(c):
    sfx, dest = prompt_cases.replace_setup(c, ['a.txt'])
    long_name = 'neu\\' + 'n' * 190 + '.txt'
    steps = ['wait-dialog ' + MAIN_CAPTION, 'click 1'] + prompt_cases.ask(['click %d' % prompt_cases.RENAME]) + [
        'wait-dialog ' + prompt_cases.RENAME_CAPTION, 'set-text %d %s' % (prompt_cases.RENAME_TO, long_name),
        'click 1', 'wait-gone', 'wait-exit']
    r = c.run(sfx, steps, cwd=dest, timeout_ms=90000)
    expect(r.exit_code() == 0, 'the run ends without errors', r)
    written = os.path.join(dest, 'neu', 'n' * 190 + '.txt')
    expect(os.path.exists(written) and open(written, 'rb').read() == b'neu a.txt',
           'written under the whole typed name (%d characters)' % len(long_name), r)


# ---- the Mark of the Web ------------------------------------------------------------------

def zone_files(folder):
    return sorted(f for f in os.listdir(folder) if ':' in f)


@case
def the_mark_of_the_web_is_handed_on(c):
    """Wine keeps "file:stream" as a file of that name, so the stream of a
    downloaded SFX, and the ones the run writes, can be seen."""
    files = {'liesmich.txt': README, 'tool.exe': b'MZ'}
    for number, (comment, mark) in enumerate([(b'', None), (b'', 3), (script('ZoneMark=0'), 3), (b'', 2)]):
        sfx = c.make_sfx(zip_bytes(files, comment=comment), name='setup%d.exe' % number)
        if mark is not None:
            open(sfx + ':Zone.Identifier', 'wb').write(b'[ZoneTransfer]\r\nZoneId=%d\r\n' % mark)
        dest = c.path('ziel%d' % number)
        os.makedirs(dest)
        r = c.run(sfx, ['wait-exit'], args=['-s'], cwd=dest)
        expect(r.exit_code() == 0, 'a clean run', r)
        marked = mark is not None and mark >= 3 and not comment
        expected = sorted(list(files) + ([f + ':Zone.Identifier' for f in files] if marked else []))
        expect(sorted(os.listdir(dest)) == expected, 'run %d: %s' % (number, sorted(os.listdir(dest))), r)
        if marked:
            text_of = open(os.path.join(dest, 'tool.exe:Zone.Identifier'), 'rb').read().decode()
            expect(text_of == '[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=%s\r\n' % win_path(sfx),
                   'the zone and the SFX as referrer: %r' % text_of, r)
