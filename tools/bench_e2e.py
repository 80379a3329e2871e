#!/usr/bin/env python3
"""The whole extraction run, timed: the 64-bit stub under Wine against a floor
program that only creates the files (make bench-e2e).

    bench_e2e.py --mksfx MKSFX --stub SFX64.EXE --floor E2E_FLOOR.EXE --work DIR
                 [--runs N] [--out DIR] [--tiny]

1. The tree of tools/make_e2e_tree.py (made once, below DIR/corpus) is packed
   by mksfx with the given stub: deflated at mksfx's default level, stored,
   and one tiny file for the memory baseline (again only when the tree, the
   stub or mksfx changed).
2. One untimed warm-up round, then N timed rounds. A round runs, one after
   the other: the floor program and the deflated, stored and tiny SFX under
   Wine (the SFX with -s, started in the destination folder: it extracts
   into its current folder), and natively 7-Zip and bsdtar on the deflated
   SFX and cp of the tree. Every run writes into a fresh empty folder on the
   same disk (or below --out: a folder in memory leaves the disk out of the
   figures, and what remains is each program's own work); removing the
   previous output and flushing what is left to disk (sync) happen before
   the clock starts. A run's time is the wall clock
   from starting the process to its end.
3. After the warm-up round and the last round every output tree must equal
   the tree: the same files and folders, bytes and modification times. A
   program that fails, or an output that differs, stops the benchmark.
4. Printed: every run's time, the medians with their spread, the ratios to
   the floor's median, the peak memory of the SFX, and last the line

       e2e: SFX x.xx x floor, stored x.xx x floor, peak +N KiB

Peak memory. `wine64 program.exe` does not hand the program to another
process: the Linux process started for it becomes the Windows process (Wine's
loader and DLLs, then the program). GNU time starts it and reports the
ru_maxrss that wait4() gives when it has ended: the kernel's high-water mark
of its resident set (VmHWM, KiB) over its whole life. The starter has to be a
small program like time: a process keeps that mark across exec, so a child
forked straight from this Python process would begin with Python's resident
set as its mark (every program showed the same 23 MB that way). The figure
includes Wine's own resident pages, about the same for every start of the
stub, so the SFX's peak is set against the tiny SFX's: the difference is what
the run costs beyond starting the stub on a one-file archive. That the figure
follows what the Windows program allocates shows with the floor, which holds
the whole tree in memory: its peak less the tree's size is what a console
program's Wine takes (about 9 MB). GetProcessMemoryInfo, asked by a Windows
launcher, is no better under Wine 8: it reads the child's /proc status while
the child runs (PeakWorkingSetSize is VmHWM) and, once the child has ended,
gives zeros or what it read last.

With --tiny: the tree's tiny form (a few dozen files), for the smoke test.
TZ is UTC for everything, so the DOS times the packer writes are the tree's.
"""
import argparse
import hashlib
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_e2e_tree  # noqa: E402

WINE64 = '/usr/lib/wine/wine64'
GNU_TIME = '/usr/bin/time'
WINE_SESSION = os.path.join(HERE, 'wine-session')
RUN_LIMIT_SECONDS = 900
TINY_NAME = 'liesmich.txt'
TINY_DATA = b'Nur eine kleine Datei.\r\n'
TINY_MTIME = 1704067200   # 2024-01-01 00:00:00 UTC
KIB = 1024


class Failure(Exception):
    pass


# ---- the tree ---------------------------------------------------------------------

class Corpus:
    """The manifest of make_e2e_tree.py: folders and files with sizes and times."""

    def __init__(self, folder):
        self.folder = folder
        self.tree = os.path.join(folder, 'tree')
        self.blob = os.path.join(folder, 'blob.bin')
        self.manifest = os.path.join(folder, 'manifest.txt')
        self.folders = []
        self.files = []   # (path, offset in the blob, size, mtime)
        offset = 0
        with open(self.manifest, encoding='utf-8', newline='\n') as f:
            for line in f:
                fields = line.rstrip('\n').split('\t')
                if fields[0] == 'D':
                    self.folders.append(fields[1])
                else:
                    size, mtime = int(fields[1]), int(fields[2])
                    self.files.append((fields[3], offset, size, mtime))
                    offset += size
        self.size = offset
        self._blob = None
        with open(os.path.join(folder, 'stamp')) as f:
            self.stamp = f.read()
        self.digest = self.stamp.split('corpus ', 1)[1].split('\n', 1)[0]

    def blob_bytes(self):
        """Every file's bytes, read once."""
        if self._blob is None:
            with open(self.blob, 'rb') as f:
                self._blob = memoryview(f.read())
        return self._blob


def listing(root):
    """The files and folders below root, as manifest paths."""
    files, folders = set(), set()
    for folder, subfolders, names in os.walk(root):
        relative = os.path.relpath(folder, root)
        prefix = '' if relative == '.' else relative.replace(os.sep, '/') + '/'
        folders.update(prefix + name for name in subfolders)
        files.update(prefix + name for name in names)
    return files, folders


def compare_tree(dest, files, folders, read, name=lambda path: path):
    """What differs between the tree at dest and the expected one, as a list of
    lines (empty when they are equal). files: [(path, size, mtime)];
    read(path) gives the expected bytes of a file; name(path) the name the
    program writes for it."""
    got_files, got_folders = listing(dest)
    files = [(name(path), size, mtime, path) for path, size, mtime in files]
    folders = [name(path) for path in folders]
    want_files = {path for path, _, _, _ in files}
    problems = []
    for path in sorted(want_files - got_files):
        problems.append('missing file %s' % path)
    for path in sorted(got_files - want_files):
        problems.append('extra file %s' % path)
    for path in sorted(set(folders) - got_folders):
        problems.append('missing folder %s' % path)
    for path in sorted(got_folders - set(folders)):
        problems.append('extra folder %s' % path)
    for path, size, mtime, source in files:
        if path not in got_files:
            continue
        full = os.path.join(dest, *path.split('/'))
        status = os.stat(full)
        if status.st_size != size:
            problems.append('%s: %d bytes, expected %d' % (path, status.st_size, size))
            continue
        with open(full, 'rb') as f:
            if f.read() != read(source):
                problems.append('%s: bytes differ' % path)
        if int(status.st_mtime) != mtime:
            problems.append('%s: modified %s, expected %s' % (
                path, time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(status.st_mtime)),
                time.strftime('%Y-%m-%d %H:%M:%S', time.gmtime(mtime))))
    return problems


def check_corpus_output(dest, corpus, name=lambda path: path):
    blob = corpus.blob_bytes()
    where = {path: (offset, size) for path, offset, size, _ in corpus.files}

    def read(path):
        offset, size = where[path]
        return blob[offset:offset + size]
    return compare_tree(dest, [(p, s, m) for p, _, s, m in corpus.files], corpus.folders, read, name)


def check_7z_output(dest, corpus):
    """7-Zip on Linux writes a name stored without the UTF-8 flag as its raw
    bytes, here code page 850 (-mcp does not change that when extracting);
    everything else as for the others."""
    return check_corpus_output(dest, corpus,
                               lambda path: path.encode('cp850').decode('utf-8', 'surrogateescape'))


def check_tiny_output(dest, _corpus):
    return compare_tree(dest, [(TINY_NAME, len(TINY_DATA), TINY_MTIME)], [], lambda path: TINY_DATA)


# ---- packing ---------------------------------------------------------------------------

def file_hash(path):
    digest = hashlib.sha256()
    with open(path, 'rb') as f:
        for piece in iter(lambda: f.read(1 << 20), b''):
            digest.update(piece)
    return digest.hexdigest()


def pack(args, corpus, folder):
    """The three SFX files below folder, made again only when the tree, the
    stub or mksfx changed; {kind: path}."""
    sfx = {kind: os.path.join(folder, 'setup-%s.exe' % kind) for kind in ('deflated', 'stored', 'tiny')}
    key = 'corpus %s\nstub %s\nmksfx %s\n' % (corpus.digest, file_hash(args.stub), file_hash(args.mksfx))
    stamp = os.path.join(folder, 'stamp')
    if os.path.exists(stamp) and open(stamp).read() == key and all(map(os.path.exists, sfx.values())):
        return sfx
    shutil.rmtree(folder, ignore_errors=True)
    tiny_tree = os.path.join(folder, 'tiny-tree')
    os.makedirs(tiny_tree)
    with open(os.path.join(tiny_tree, TINY_NAME), 'wb') as f:
        f.write(TINY_DATA)
    os.utime(os.path.join(tiny_tree, TINY_NAME), (TINY_MTIME, TINY_MTIME))
    env = dict(os.environ, TZ='UTC0')
    for kind, options, source in (('deflated', [], corpus.tree), ('stored', ['--store'], corpus.tree),
                                  ('tiny', [], tiny_tree)):
        started = time.monotonic()
        proc = subprocess.run([args.mksfx, '-o', sfx[kind], '--stub', args.stub] + options + [source],
                              env=env, capture_output=True, text=True)
        if proc.returncode != 0:
            raise Failure('mksfx failed (%d) on the %s SFX: %s' % (proc.returncode, kind, proc.stderr))
        print('packed: the %s SFX in %.1f s' % (kind, time.monotonic() - started))
    with open(stamp, 'w') as f:
        f.write(key)
    return sfx


# ---- running ---------------------------------------------------------------------------

def wine_environment():
    """The environment of the Wine session (tools/wine-session), started here
    if it is not running yet; the caller stops it."""
    subprocess.run([WINE_SESSION, 'start'], check=True, stdin=subprocess.DEVNULL)
    printed = subprocess.run([WINE_SESSION, 'env'], check=True, capture_output=True, text=True).stdout
    env = dict(os.environ, TZ='UTC0')
    for line in printed.splitlines():
        name, value = line.split('=', 1)
        env[name] = ''.join(shlex.split(value)) if value else ''
    return env


def win_path(path):
    """Wine maps the host's / to drive Z:."""
    return 'Z:' + os.path.abspath(path).replace('/', '\\')


class Program:
    """One contestant: its command line, run in the destination folder."""

    def __init__(self, key, label, command, env, check):
        self.key = key
        self.label = label
        self.command = command   # function of the destination folder
        self.env = env
        self.check = check   # function of the destination folder and the corpus: differences
        self.times = []
        self.peaks = []   # KiB


def run_once(program, dest, log_folder):
    """Runs the program into a fresh, empty dest: (seconds, peak KiB)."""
    shutil.rmtree(dest, ignore_errors=True)
    os.makedirs(dest)
    os.sync()
    peak_file = os.path.join(log_folder, program.key + '.peak')
    # Output goes to files: processes Wine leaves behind would hold a pipe open.
    with open(os.path.join(log_folder, program.key + '.out'), 'wb') as out, \
            open(os.path.join(log_folder, program.key + '.err'), 'wb') as err:
        started = time.perf_counter()
        proc = subprocess.Popen([GNU_TIME, '-f', '%M', '-o', peak_file] + program.command(dest), cwd=dest,
                                env=program.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                start_new_session=True)
        # A blocking wait ends when the process does; one with a timeout
        # polls, with pauses of up to 50 ms, and each time would come out
        # up to that much late. The limit is a timer that kills the run.
        limit = threading.Timer(RUN_LIMIT_SECONDS, os.killpg, (proc.pid, 9))
        limit.start()
        try:
            proc.wait()
        finally:
            limit.cancel()
        seconds = time.perf_counter() - started
    if proc.returncode != 0:
        with open(os.path.join(log_folder, program.key + '.err'), 'rb') as f:
            tail = f.read()[-2000:].decode('utf-8', 'replace')
        raise Failure('%s ended with exit code %d (after %.1f s): %s' % (program.label, proc.returncode,
                                                                         seconds, tail))
    with open(peak_file) as f:
        return seconds, int(f.read().split()[-1])


def run_round(programs, corpus, out_folder, timed, check):
    for program in programs:
        dest = os.path.join(out_folder, program.key)
        seconds, peak = run_once(program, dest, out_folder)
        if timed:
            program.times.append(seconds)
            program.peaks.append(peak)
        if check:
            problems = program.check(dest, corpus)
            if problems:
                raise Failure('%s: the output differs from the tree (%d differences):\n  %s' % (
                    program.label, len(problems), '\n  '.join(problems[:20])))
        shutil.rmtree(dest)


def version(command):
    try:
        out = subprocess.run(command, capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout
    except OSError:
        return '?'
    lines = [line.strip() for line in out.splitlines() if line.strip()]
    return lines[0] if lines else '?'


# ---- report ----------------------------------------------------------------------------

def report(programs, corpus, rounds):
    by_key = {p.key: p for p in programs}
    print()
    print('%-30s %s %9s %17s' % ('seconds per run', ' '.join('%7s' % ('#%d' % (i + 1)) for i in range(rounds)),
                                'median', 'min-max'))
    for p in programs:
        print('%-30s %s %9.2f %8.2f-%-8.2f' % (p.label, ' '.join('%7.2f' % t for t in p.times),
                                               statistics.median(p.times), min(p.times), max(p.times)))
    floor = statistics.median(by_key['floor'].times)
    print()
    # The second ratio pairs each run with the floor's run of the same round,
    # which saw about the same load on the machine.
    print('%-30s %9s %9s %22s' % ('median', 'seconds', 'x floor', 'x floor of its round'))
    for p in programs:
        if p.key == 'tiny':
            continue
        median = statistics.median(p.times)
        paired = statistics.median(t / f for t, f in zip(p.times, by_key['floor'].times))
        print('%-30s %9.2f %9.2f %22.2f' % (p.label, median, median / floor, paired))

    peak = {key: int(statistics.median(by_key[key].peaks)) for key in ('tiny', 'deflated', 'stored', 'floor')}
    print()
    print('peak memory (KiB, median): the resident high-water mark of the process that runs the program')
    print('under wine64, Wine\'s own pages included; the SFX against the SFX of one tiny file')
    print('  %-28s %9d' % (by_key['tiny'].label, peak['tiny']))
    for key in ('deflated', 'stored'):
        print('  %-28s %9d  %+d' % (by_key[key].label, peak[key], peak[key] - peak['tiny']))
    # The floor holds the whole tree: what is left without it is a console
    # program's Wine, so the figure follows what the Windows program allocates.
    print('  %-28s %9d  less the %d KiB tree it holds: %d' % (
        by_key['floor'].label, peak['floor'], corpus.size // KIB, peak['floor'] - corpus.size // KIB))
    ratio = lambda key: statistics.median(by_key[key].times) / floor
    print('e2e: SFX %.2f x floor, stored %.2f x floor, peak %+d KiB' % (
        ratio('deflated'), ratio('stored'), peak['deflated'] - peak['tiny']))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--mksfx', required=True)
    parser.add_argument('--stub', required=True, help='the 64-bit stub')
    parser.add_argument('--floor', required=True, help='e2e_floor.exe')
    parser.add_argument('--work', required=True)
    parser.add_argument('--runs', type=int, default=5)
    parser.add_argument('--out', help='where the outputs go (default WORK/out, on the disk of the tree); a folder '
                        'in memory (tmpfs) takes the disk out of the figures')
    parser.add_argument('--tiny', action='store_true', help='the tree of a few dozen files (smoke test)')
    args = parser.parse_args()
    if args.runs < 1:
        parser.error('--runs must be at least 1')
    for name in ('mksfx', 'stub', 'floor'):
        path = os.path.abspath(getattr(args, name))
        if not os.path.isfile(path):
            parser.error('%s does not exist' % path)
        setattr(args, name, path)
    work = os.path.abspath(args.work)

    started = time.monotonic()
    corpus = Corpus(make_e2e_tree.ensure(os.path.join(work, 'corpus'), args.tiny))
    print('tree: %d files in %d folders, %.1f MB (%.1f s to make or find; corpus %s)' % (
        len(corpus.files), len(corpus.folders), corpus.size / 1e6, time.monotonic() - started,
        corpus.digest[:16]))
    sfx = pack(args, corpus, os.path.join(work, 'sfx-tiny' if args.tiny else 'sfx'))
    print('SFX (mksfx, 64-bit stub): deflated %.2f MB, stored %.2f MB, one tiny file %.2f MB' % tuple(
        os.path.getsize(sfx[kind]) / 1e6 for kind in ('deflated', 'stored', 'tiny')))

    wine_env = wine_environment()
    native_env = dict(os.environ, TZ='UTC0', LC_ALL='C.UTF-8')
    floor_args = [win_path(corpus.blob), win_path(corpus.manifest)]
    programs = [
        Program('floor', 'floor (Wine)', lambda d: [WINE64, args.floor] + floor_args, wine_env,
                check_corpus_output),
        Program('deflated', 'SFX deflated (Wine)', lambda d: [WINE64, sfx['deflated'], '-s'], wine_env,
                check_corpus_output),
        Program('stored', 'SFX stored (Wine)', lambda d: [WINE64, sfx['stored'], '-s'], wine_env,
                check_corpus_output),
        Program('tiny', 'SFX, one tiny file (Wine)', lambda d: [WINE64, sfx['tiny'], '-s'], wine_env,
                check_tiny_output),
        Program('7z', '7z x of the SFX (native)', lambda d: ['7z', 'x', '-y', '-bd', '-o' + d, sfx['deflated']],
                native_env, check_7z_output),
        Program('bsdtar', 'bsdtar -x of the SFX (native)',
                lambda d: ['bsdtar', '--options', 'zip:hdrcharset=CP850', '-xf', sfx['deflated'], '-C', d],
                native_env, check_corpus_output),
        Program('cp', 'cp -r of the tree (native)', lambda d: ['cp', '-r', '--preserve=timestamps', corpus.tree + '/.', d],
                native_env, check_corpus_output),
    ]
    print('%s; %s; %s' % (version([WINE64, '--version']), version(['7z']).split(' : ')[0],
                          ' '.join(version(['bsdtar', '--version']).split()[:5])))
    print('timed rounds: %d, after one untimed warm-up round; a round runs: %s' % (
        args.runs, ', '.join(p.label for p in programs)), flush=True)

    out_folder = os.path.abspath(args.out) if args.out else os.path.join(work, 'out')
    print('outputs in %s' % out_folder)
    shutil.rmtree(out_folder, ignore_errors=True)
    os.makedirs(out_folder)
    run_round(programs, corpus, out_folder, timed=False, check=True)
    print('warm-up round: every output equals the tree (files, folders, bytes, modification times)')
    for number in range(1, args.runs + 1):
        last = number == args.runs
        run_round(programs, corpus, out_folder, timed=True, check=last)
        print('round %d: %s' % (number, '  '.join('%s %.2f' % (p.key, p.times[-1]) for p in programs)),
              flush=True)
    print('last round: every output equals the tree')
    shutil.rmtree(out_folder, ignore_errors=True)
    report(programs, corpus, args.runs)
    return 0


if __name__ == '__main__':
    try:
        sys.exit(main())
    except Failure as failure:
        print('bench_e2e: %s' % failure, file=sys.stderr)
        sys.exit(1)
