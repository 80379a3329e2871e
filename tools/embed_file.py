#!/usr/bin/env python3
"""Writes a C++ source that holds a file's bytes as an array.

    embed_file.py INPUT OUTPUT.cpp ARRAY_NAME SIZE_NAME
"""
import sys


def main():
    source, target, array, size = sys.argv[1:5]
    data = open(source, 'rb').read()
    lines = ['// Generated from %s by tools/embed_file.py; not to be edited.' % source.rsplit('/', 1)[-1],
             '#include <stddef.h>', '',
             'extern const unsigned char %s[];' % array, 'extern const size_t %s;' % size, '',
             'const unsigned char %s[] = {' % array]
    for i in range(0, len(data), 16):
        lines.append('  ' + ', '.join('0x%02x' % b for b in data[i:i + 16]) + ',')
    lines += ['};', 'const size_t %s = %d;' % (size, len(data)), '']
    with open(target, 'w') as out:
        out.write('\n'.join(lines))


if __name__ == '__main__':
    main()
