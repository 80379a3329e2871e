#!/usr/bin/env python3
"""Writes an installer-like tree from what the machine has installed, for the
size benchmark (make bench-size).

    make_installer_tree.py OUT

What a program's installer ships, taken from real files: Windows programs
for x64 and for x86 (Wine's own DLLs and programs, the same modules for
both, their debug information stripped as a release build has none),
documentation and manual pages (uncompressed, as an installer carries them),
fonts, icons, and data tables:

    Programm/x64/        64-bit PE files (Wine's x86_64-windows folder)
    Programm/x86/        the same modules' 32-bit PE files (i386-windows)
    Programm/share/      Wine's data files (code page tables, setup script)
    Programm/fonts/      TrueType and OpenType fonts
    Programm/icons/      icon themes: PNG and SVG pictures, cursors
    Programm/doc/        package documentation: texts, HTML, change logs
    Programm/man/        manual pages, sections 1 to 8

Each part takes files in a fixed order until its share of the tree is full
(modules in the order of their names' SHA-256, the rest in path order), so
that the same machine gives the same tree. Names Windows cannot take are left
out. A different machine (another Wine, other packages) gives a different
tree: the figures go with the tree's line that the benchmark prints.

Output, below OUT:

    tree/          the files and folders
    manifest.txt   "F<TAB>size<TAB>path" per file, "D<TAB>path" per folder
    stamp          the generator's SHA-256, the sources' digest, and the totals

A run whose stamp names this generator and the same sources does nothing.
"""
import argparse
import gzip
import hashlib
import os
import re
import shutil
import subprocess
import sys

MB = 1000 * 1000
WINE64 = '/usr/lib/x86_64-linux-gnu/wine/x86_64-windows'
WINE32 = '/usr/lib/i386-linux-gnu/wine/i386-windows'
STRIP = {WINE64: 'x86_64-w64-mingw32-strip', WINE32: 'i686-w64-mingw32-strip'}
# The programs' share: both architectures' files of a module count.
PROGRAM_BYTES = 150 * MB
# (folder in the tree, source folder, bytes, decompress .gz files, keep a path)
PARTS = [
    ('Programm/share', '/usr/share/wine', 12 * MB, False, lambda path: True),
    ('Programm/fonts', '/usr/share/fonts', 20 * MB, False, lambda path: True),
    ('Programm/icons', '/usr/share/icons', 16 * MB, False, lambda path: True),
    ('Programm/doc', '/usr/share/doc', 30 * MB, True, lambda path: True),
    ('Programm/man', '/usr/share/man', 25 * MB, True, lambda path: re.match(r'man[1-8]/', path) is not None),
]
# What Windows (and so the stub) refuses in a name.
RESERVED = re.compile(r'^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?$', re.IGNORECASE)
BAD_CHARACTERS = set('<>:"\\|?*') | {chr(c) for c in range(32)}


def windows_name(relative):
    """Whether every part of a '/'-separated path is a name Windows takes."""
    if len(relative.encode()) > 200:
        return False
    for part in relative.split('/'):
        if (not part or part[-1] in '. ' or RESERVED.match(part) or BAD_CHARACTERS & set(part)
                or part.strip('. ') == ''):
            return False
    return True


def regular_files(root):
    """Paths below root, relative and '/'-separated, of regular files (no
    links), in byte order."""
    found = []
    for folder, folders, names in os.walk(root):
        folders[:] = [f for f in folders if not os.path.islink(os.path.join(folder, f))]
        for name in names:
            full = os.path.join(folder, name)
            if os.path.isfile(full) and not os.path.islink(full):
                found.append(os.path.relpath(full, root).replace(os.sep, '/'))
    return sorted(found, key=lambda p: p.encode())


def plan():
    """[(tree path, source path, how)] with how 'strip WINEDIR', 'gunzip' or
    'copy', and the digest of the sources' names, sizes and times."""
    chosen = []
    both = sorted(set(os.listdir(WINE64)) & set(os.listdir(WINE32)),
                  key=lambda n: hashlib.sha256(n.encode()).hexdigest())
    total = 0
    for name in both:
        pair = [os.path.join(WINE64, name), os.path.join(WINE32, name)]
        # Stripped, a module is about a third of its size on disk.
        size = sum(os.path.getsize(p) for p in pair) // 3
        if total + size > PROGRAM_BYTES or not windows_name(name):
            continue
        total += size
        chosen.append(('Programm/x64/' + name, pair[0], 'strip'))
        chosen.append(('Programm/x86/' + name, pair[1], 'strip'))
    for folder, source, budget, gunzip, keep in PARTS:
        used = 0
        for relative in regular_files(source):
            full = os.path.join(source, relative)
            unpack = gunzip and relative.endswith('.gz')
            target = folder + '/' + (relative[:-3] if unpack else relative)
            if not keep(relative) or not windows_name(target):
                continue
            size = os.path.getsize(full) * (4 if unpack else 1)   # about what gunzip gives
            if used + size > budget:
                continue
            used += size
            chosen.append((target, full, 'gunzip' if unpack else 'copy'))
    digest = hashlib.sha256()
    for target, full, how in chosen:
        status = os.stat(full)
        digest.update(('%s\t%s\t%s\t%d\t%d\n' % (target, full, how, status.st_size, status.st_mtime)).encode())
    # Two sources that become the same name (a.gz beside a): the first stays.
    seen = set()
    unique = []
    for item in chosen:
        key = item[0].lower()
        if key not in seen:
            seen.add(key)
            unique.append(item)
    return unique, digest.hexdigest()


def make(out, chosen):
    tree = os.path.join(out, 'tree')
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(tree)
    manifest = []
    folders = set()
    total = 0
    for target, source, how in chosen:
        path = os.path.join(tree, *target.split('/'))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        parts = target.split('/')
        folders.update('/'.join(parts[:i]) for i in range(1, len(parts)))
        if how == 'strip':
            # The PE header's time stamp from the source file's time, so that
            # stripping again gives the same bytes.
            env = dict(os.environ, SOURCE_DATE_EPOCH=str(int(os.stat(source).st_mtime)))
            r = subprocess.run([STRIP[os.path.dirname(source)], '--strip-debug', '-o', path, source],
                               capture_output=True, env=env)
            if r.returncode != 0:   # not a PE file strip knows: as it is
                shutil.copyfile(source, path)
        elif how == 'gunzip':
            try:
                with gzip.open(source, 'rb') as f:
                    data = f.read()
            except (OSError, EOFError):
                data = open(source, 'rb').read()
            with open(path, 'wb') as f:
                f.write(data)
        else:
            shutil.copyfile(source, path)
        mtime = int(os.stat(source).st_mtime)
        os.utime(path, (mtime, mtime))
        size = os.path.getsize(path)
        total += size
        manifest.append('F\t%d\t%s\n' % (size, target))
    manifest = ['D\t%s\n' % f for f in sorted(folders)] + manifest
    with open(os.path.join(out, 'manifest.txt'), 'w', encoding='utf-8', newline='\n') as f:
        f.write(''.join(manifest))
    return len(chosen), len(folders), total


def generator_hash():
    with open(os.path.abspath(__file__), 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def ensure(out):
    """Makes the tree below out unless its stamp names this generator and the
    same sources; returns the stamp's last line: files, folders, bytes."""
    for folder in (WINE64, WINE32):
        if not os.path.isdir(folder):
            raise SystemExit('make_installer_tree: %s is missing (Wine\'s Windows DLLs)' % folder)
    chosen, digest = plan()
    stamp = os.path.join(out, 'stamp')
    head = 'generator %s\nsources %s\n' % (generator_hash(), digest)
    if os.path.exists(stamp):
        with open(stamp) as f:
            text = f.read()
        if text.startswith(head):
            return text[len(head):].strip()
    files, folders, size = make(out, chosen)
    line = '%d files, %d folders, %d bytes' % (files, folders, size)
    with open(stamp, 'w') as f:
        f.write(head + line + '\n')
    return line


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('out')
    args = parser.parse_args()
    print(ensure(args.out))


if __name__ == '__main__':
    sys.exit(main())
