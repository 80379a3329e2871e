#!/usr/bin/env python3
"""Smoke test of the whole-run benchmark (tools/bench_e2e.py) on the tiny tree.

    smoke_test.py --mksfx MKSFX --stub SFX64.EXE --floor E2E_FLOOR.EXE --work DIR

The benchmark runs end to end for one round: it packs the tiny tree, runs
the floor program and the SFX under Wine and the native peers, and fails
unless every output equals the tree (names, bytes, modification times). Its
summary line must have its form. Then the tree comparison it relies on is
shown damaged copies of the tree and has to name each fault. Times are not
judged.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(REPO, 'tools'))
import bench_e2e  # noqa: E402

SUMMARY = re.compile(r'^e2e: SFX [0-9]+\.[0-9]{2} x floor, stored [0-9]+\.[0-9]{2} x floor, peak [+-][0-9]+ KiB$')


def damage_byte(tree, corpus):
    path, _, size, mtime = corpus.files[-1]
    full = os.path.join(tree, *path.split('/'))
    with open(full, 'r+b') as f:
        f.seek(size // 2)
        byte = f.read(1)
        f.seek(size // 2)
        f.write(bytes([byte[0] ^ 1]))
    os.utime(full, (mtime, mtime))
    return path + ': bytes differ'


def damage_time(tree, corpus):
    path, _, _, mtime = corpus.files[0]
    os.utime(os.path.join(tree, *path.split('/')), (mtime + 2, mtime + 2))
    return path + ': modified'


def damage_length(tree, corpus):
    path, _, size, mtime = corpus.files[1]
    full = os.path.join(tree, *path.split('/'))
    os.truncate(full, size - 1)
    os.utime(full, (mtime, mtime))
    return '%s: %d bytes, expected %d' % (path, size - 1, size)


def remove_file(tree, corpus):
    path = corpus.files[2][0]
    os.remove(os.path.join(tree, *path.split('/')))
    return 'missing file ' + path


def add_file(tree, corpus):
    with open(os.path.join(tree, 'zusätzlich.txt'), 'wb') as f:
        f.write(b'x')
    return 'extra file zusätzlich.txt'


def remove_empty_folder(tree, corpus):
    empty = [f for f in corpus.folders if not any(p.startswith(f + '/') for p in corpus.folders + [
        path for path, _, _, _ in corpus.files])]
    os.rmdir(os.path.join(tree, *empty[0].split('/')))
    return 'missing folder ' + empty[0]


DAMAGES = [damage_byte, damage_time, damage_length, remove_file, add_file, remove_empty_folder]


def check_comparison(corpus, work):
    """Every damage to a copy of the tree is named; the undamaged copy passes."""
    failures = []
    copy = os.path.join(work, 'copy')
    shutil.rmtree(copy, ignore_errors=True)
    shutil.copytree(corpus.tree, copy)
    problems = bench_e2e.check_corpus_output(copy, corpus)
    if problems:
        failures.append('an exact copy of the tree is reported different: %s' % problems)
    for damage in DAMAGES:
        shutil.rmtree(copy)
        shutil.copytree(corpus.tree, copy)
        expected = damage(copy, corpus)
        problems = bench_e2e.check_corpus_output(copy, corpus)
        if not any(p.startswith(expected) for p in problems):
            failures.append('%s: expected "%s...", got %s' % (damage.__name__, expected, problems))
    shutil.rmtree(copy)
    return failures


def main():
    parser = argparse.ArgumentParser()
    for option in ('--mksfx', '--stub', '--floor', '--work'):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    log = os.path.join(args.work, 'bench_e2e.log')
    with open(log, 'wb') as out:
        status = subprocess.run([sys.executable, os.path.join(REPO, 'tools', 'bench_e2e.py'), '--tiny',
                                 '--runs', '1', '--mksfx', args.mksfx, '--stub', args.stub, '--floor',
                                 args.floor, '--work', args.work],
                                stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL).returncode
    output = open(log, encoding='utf-8', errors='replace').read()
    print(output)
    failures = []
    if status != 0:
        failures.append('bench_e2e.py exits with %d' % status)
    lines = output.strip().splitlines()
    if not lines or not SUMMARY.match(lines[-1]):
        failures.append('the last line is not the summary: %r' % (lines[-1] if lines else ''))
    for checked in ('warm-up round: every output equals the tree', 'last round: every output equals the tree'):
        if checked not in output:
            failures.append('missing: %s' % checked)

    corpus = bench_e2e.Corpus(os.path.join(args.work, 'corpus', 'tiny'))
    failures += check_comparison(corpus, args.work)
    for failure in failures:
        print('FAILED: %s' % failure)
    if not failures:
        print('passed: the benchmark ran on %d files, every output equals the tree; %d damages caught' % (
            len(corpus.files), len(DAMAGES)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
