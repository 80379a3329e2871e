#!/usr/bin/env python3
"""Reads the texts of one language's resource script (code page 1252):
res/german.rc or res/english.rc.

    rc_strings.py LANGUAGE.rc OUT.inc   writes a C++ table {id, "text"} for
                                        builds without Windows resources (the
                                        tests' text_by_id), bytes kept in
                                        code page 1252

As a module, texts(path) returns the string table as {id: text}, and
dialogs(path) the dialog templates as {name: Dialog}, for the end-to-end
tests.
"""
import collections
import os
import re
import sys

ENTRY = re.compile(r'^\s*(\d+)\s*,\s*"((?:[^"]|"")*)"\s*$')
QUOTED = r'"((?:[^"]|"")*)"'
DIALOG = re.compile(r'^(\w+)\s+DIALOG\b')
CAPTION = re.compile(r'^CAPTION\s+' + QUOTED + r'\s*$')
# KIND "text", ID, x, y, w, h[, style]  and  CONTROL "text", ID, "class", style, x, y, w, h
CONTROL = re.compile(r'^(CONTROL)\s+' + QUOTED + r'\s*,\s*([-\w]+)\s*,\s*"[^"]*"\s*,[^,]*,\s*(-?\d+)\s*,'
                     r'\s*(-?\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*$')
ITEM = re.compile(r'^([A-Z]+)\s+' + QUOTED + r'\s*,\s*([-\w]+)\s*,\s*(-?\d+)\s*,\s*(-?\d+)\s*,'
                  r'\s*(\d+)\s*,\s*(\d+)\s*(?:,.*)?$')
ITEM_WITHOUT_TEXT = re.compile(r'^(EDITTEXT)\s+([-\w]+)\s*,\s*(-?\d+)\s*,\s*(-?\d+)\s*,\s*(\d+)\s*,\s*(\d+)\s*(?:,.*)?$')

Control = collections.namedtuple('Control', 'kind text id x y width height')
Dialog = collections.namedtuple('Dialog', 'caption controls')


def unquote(text):
    return text.replace('""', '"').replace('\\n', '\n')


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
                    table[int(m.group(1))] = unquote(m.group(2))
    return table


def identifiers(header_path):
    """The numbers resource.h names, and the system's own IDOK and IDCANCEL."""
    names = {'IDOK': 1, 'IDCANCEL': 2}
    with open(header_path, encoding='utf-8') as header:
        for line in header:
            m = re.match(r'#define\s+(\w+)\s+(\d+)', line)
            if m:
                names[m.group(1)] = int(m.group(2))
    return names


def dialogs(rc_path):
    """Every dialog template: its caption and its controls in template order,
    each with its kind, text, number (-1 for none) and place in dialog units."""
    names = identifiers(os.path.join(os.path.dirname(rc_path), 'resource.h'))
    found = {}
    name = caption = None
    controls = []
    with open(rc_path, encoding='cp1252') as rc:
        for line in rc:
            stripped = line.strip()
            m = DIALOG.match(stripped)
            if m:
                name, caption, controls = m.group(1), None, []
                continue
            if name is None:
                continue
            m = CAPTION.match(stripped)
            if m:
                caption = unquote(m.group(1))
            elif stripped == 'END':
                found[name] = Dialog(caption, controls)
                name = None
            else:
                m = CONTROL.match(stripped) or ITEM.match(stripped)
                if m:
                    kind, text, ident = m.group(1), unquote(m.group(2)), m.group(3)
                    place = [int(v) for v in m.groups()[3:7]]
                else:
                    m = ITEM_WITHOUT_TEXT.match(stripped)
                    if not m:
                        continue
                    kind, text, ident = m.group(1), '', m.group(2)
                    place = [int(v) for v in m.groups()[2:6]]
                number = int(ident) if re.fullmatch(r'-?\d+', ident) else names[ident]
                controls.append(Control(kind, text, number, *place))
    return found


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
