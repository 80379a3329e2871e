#!/usr/bin/env python3
"""Sizes on an installer-like tree (make bench-size): mksfx at level 9 and
with --best against 7-Zip's ZIP writer with per-member LZMA.

    bench_size.py --mksfx MKSFX --stub SFX.EXE --work DIR [--methods]

1. The tree of tools/make_installer_tree.py (made once, below DIR/corpus):
   Windows programs for x64 and x86, documentation, manual pages, fonts,
   icons and data files, from what the machine has installed.
2. Packed by mksfx with the given stub at its default level (deflate,
   level 9) and with --best (with --methods also with --method lzma and
   --method xz), and by `7z a -tzip -mm=LZMA -mx=9`. The outputs are kept
   and made again only when the tree, the stub, mksfx or 7-Zip changed.
3. Printed: each output's bytes (an SFX's without its stub: the archive, as
   7-Zip's), the ratio to mksfx at level 9 and the time it took to write;
   then the same per part of the tree; last the line

       size: --best x.xx x level 9 (at most 0.85), 7-Zip's LZMA ZIP x.xx x level 9

mksfx compresses on one thread; 7-Zip on as many as the machine has.
"""
import argparse
import collections
import json
import os
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import make_installer_tree  # noqa: E402
from bench_e2e import file_hash  # noqa: E402

GOAL = 0.85


def seven_zip_version():
    out = subprocess.run(['7z'], capture_output=True, text=True).stdout
    return next((line.strip() for line in out.splitlines() if line.strip()), '?')


def part_of(name):
    """The part of the tree a member belongs to: its first two name parts."""
    return '/'.join(name.split('/')[:2])


def member_sizes(archive):
    """{part: packed bytes} of an archive's members (an SFX's too: zipfile
    finds the archive behind the stub)."""
    sizes = collections.Counter()
    with zipfile.ZipFile(archive) as z:
        for info in z.infolist():
            sizes[part_of(info.filename)] += info.compress_size
    return sizes


def produce(args, tree, work, contestants):
    """Writes each contestant's output below work unless the one there was
    made from the same inputs; {key: (path, seconds)}."""
    results_file = os.path.join(work, 'results.json')
    try:
        with open(results_file) as f:
            results = json.load(f)
    except (OSError, ValueError):
        results = {}
    for key, label, inputs, command in contestants:
        path = os.path.join(work, key + ('.zip' if key == '7z' else '.exe'))
        known = results.get(key)
        if known and known['inputs'] == inputs and os.path.exists(path):
            continue
        if os.path.exists(path):
            os.remove(path)
        started = time.monotonic()
        proc = subprocess.run(command(path), cwd=tree, capture_output=True, text=True, env=dict(os.environ, TZ='UTC0'))
        seconds = time.monotonic() - started
        if proc.returncode != 0:
            raise SystemExit('bench_size: %s failed (%d): %s' % (label, proc.returncode, proc.stderr[-2000:]))
        results[key] = {'inputs': inputs, 'seconds': seconds}
        with open(results_file, 'w') as f:
            json.dump(results, f, indent=1)
        print('packed: %s in %.0f s' % (label, seconds), flush=True)
    return {key: (os.path.join(work, key + ('.zip' if key == '7z' else '.exe')), results[key]['seconds'])
            for key, _, _, _ in contestants}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--mksfx', required=True)
    parser.add_argument('--stub', required=True, help='the stub the SFX files carry')
    parser.add_argument('--work', required=True)
    parser.add_argument('--methods', action='store_true', help='also --method lzma and --method xz')
    args = parser.parse_args()
    for name in ('mksfx', 'stub'):
        path = os.path.abspath(getattr(args, name))
        if not os.path.isfile(path):
            parser.error('%s does not exist' % path)
        setattr(args, name, path)
    work = os.path.abspath(args.work)
    corpus = os.path.join(work, 'corpus')
    started = time.monotonic()
    line = make_installer_tree.ensure(corpus)
    tree = os.path.join(corpus, 'tree')
    with open(os.path.join(corpus, 'stamp')) as f:
        sources = f.read().split('\n')[1]
    print('tree: %s (%.0f s to make or find)' % (line, time.monotonic() - started))

    raw = collections.Counter()
    with open(os.path.join(corpus, 'manifest.txt'), encoding='utf-8') as f:
        for entry in f:
            fields = entry.rstrip('\n').split('\t')
            if fields[0] == 'F':
                raw[part_of(fields[2])] += int(fields[1])
    tool = '%s\nstub %s\nmksfx %s' % (sources, file_hash(args.stub), file_hash(args.mksfx))
    mksfx = lambda options: lambda out: [args.mksfx, '-o', out, '--stub', args.stub] + options + [tree]
    contestants = [
        ('level9', 'mksfx (deflate, level 9)', tool + ' level9', mksfx([])),
        ('best', 'mksfx --best', tool + ' best', mksfx(['--best'])),
    ]
    if args.methods:
        contestants += [
            ('lzma', 'mksfx --method lzma', tool + ' lzma', mksfx(['--method', 'lzma'])),
            ('xz', 'mksfx --method xz', tool + ' xz', mksfx(['--method', 'xz'])),
        ]
    contestants.append(('7z', '7z a -tzip -mm=LZMA -mx=9', sources + '\n' + seven_zip_version(),
                        lambda out: ['7z', 'a', '-tzip', '-mm=LZMA', '-mx=9', '-bd', out, 'Programm']))
    outputs = produce(args, tree, work, contestants)

    stub_size = os.path.getsize(args.stub)
    archive_bytes = {key: os.path.getsize(path) - (0 if key == '7z' else stub_size)
                     for key, (path, _) in outputs.items()}
    base = archive_bytes['level9']
    print('%s; stub %d bytes, not counted' % (seven_zip_version(), stub_size))
    print()
    print('%-28s %13s %11s %9s' % ('archive', 'bytes', 'x level 9', 'seconds'))
    print('%-28s %13d' % ('the files themselves', sum(raw.values())))
    for key, label, _, _ in contestants:
        print('%-28s %13d %11.3f %9.0f' % (label, archive_bytes[key], archive_bytes[key] / base, outputs[key][1]))

    parts = {key: member_sizes(path) for key, (path, _) in outputs.items()}
    print()
    keys = [key for key, _, _, _ in contestants]
    print('%-20s %11s ' % ('part (MB)', 'files') + ' '.join('%9s' % k for k in keys) + '   best/level9')
    for part in sorted(raw):
        print('%-20s %11.2f ' % (part, raw[part] / 1e6) + ' '.join('%9.2f' % (parts[k][part] / 1e6) for k in keys) +
              '   %.3f' % (parts['best'][part] / parts['level9'][part]))
    best = archive_bytes['best'] / base
    print()
    print('size: --best %.3f x level 9 (at most %.2f), 7-Zip\'s LZMA ZIP %.3f x level 9' % (
        best, GOAL, archive_bytes['7z'] / base))
    return 0 if best <= GOAL else 1


if __name__ == '__main__':
    sys.exit(main())
