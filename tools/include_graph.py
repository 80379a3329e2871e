#!/usr/bin/env python3
"""The include graph of the program's layers, read from the sources.

    include_graph.py [--check] [REPO]

Prints, for every layer, how many quoted includes name each layer. With
--check it also exits 1, naming the lines, when an include climbs out of a
folder with ".." or names a layer that the including layer may not see (the
same table as cmake/layers.cmake)."""
import os
import re
import sys
from collections import Counter

# What each layer may include: its own folder and those below it.
SEES = {
    'platform': {'platform'},
    'codec': {'codec', 'platform'},
    'engine': {'engine', 'codec', 'platform'},
    'script': {'script', 'engine', 'codec', 'platform'},
    'app': {'app', 'res', 'script', 'engine', 'codec', 'platform'},
    'packer': {'packer', 'engine', 'codec', 'platform'},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def main():
    args = sys.argv[1:]
    check = '--check' in args
    args = [a for a in args if a != '--check']
    repo = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    graph = {layer: Counter() for layer in SEES}
    problems = []
    for layer in SEES:
        for folder, _, files in os.walk(os.path.join(repo, layer)):
            for name in sorted(files):
                if not name.endswith(('.cpp', '.h')):
                    continue
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, repo)
                for number, line in enumerate(open(path, encoding='utf-8', errors='replace'), 1):
                    found = INCLUDE.match(line)
                    if not found:
                        continue
                    target = found.group(1)
                    top = target.split('/', 1)[0]
                    graph[layer][top] += 1
                    where = '%s:%d: "%s"' % (relative, number, target)
                    if '..' in target.split('/'):
                        problems.append(where + ' climbs out of its folder')
                    elif '/' in target and top not in SEES[layer]:
                        problems.append(where + ' is a layer %s may not include' % layer)
    for layer, counts in graph.items():
        print('%-8s -> %s' % (layer, ', '.join('%s %d' % (t, n) for t, n in sorted(counts.items()))))
    if check and problems:
        print('\n'.join(problems))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
