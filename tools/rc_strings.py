#!/usr/bin/env python3
"""Reads the string table of the resource script (code page 1252).

    rc_strings.py sfx.rc OUT.inc   writes a C++ table {id, "text"} for builds
                                   without Windows resources (the tests'
                                   text_by_id), bytes kept in code page 1252

As a module, texts(path) returns {id: text} for the end-to-end tests.
"""
import re
import sys

ENTRY = re.compile(r'^\s*(\d+)\s*,\s*"((?:[^"]|"")*)"\s*$')


def texts(rc_path):
    table = {}
    inside = False
    with open(rc_path, encoding='cp1252') as rc:
        for line in rc:
            stripped = line.strip()
            if stripped == 'STRINGTABLE':
                inside = True
            elif inside and stripped == 'END':
                inside = False
            elif inside:
                m = ENTRY.match(line)
                if m:
                    table[int(m.group(1))] = m.group(2).replace('""', '"').replace('\\n', '\n')
    return table


def c_literal(text):
    out = []
    for byte in text.encode('cp1252'):
        ch = chr(byte)
        if ch in '"\\':
            out.append('\\' + ch)
        elif 32 <= byte < 127:
            out.append(ch)
        else:
            out.append('\\%03o' % byte)   # octal: never swallows a following letter
    return '"' + ''.join(out) + '"'


if __name__ == '__main__':
    table = texts(sys.argv[1])
    with open(sys.argv[2], 'w') as out:
        out.write('// Generated from the resource script by rc_strings.py.\n')
        for number in sorted(table):
            out.write('{%d, %s},\n' % (number, c_literal(table[number])))
