#!/usr/bin/env python3
"""Packs a folder into a ZIP archive with Python's zipfile.

    pack_folder.py FOLDER OUT.zip [--comment TEXT]

Names are stored relative to the folder with forward slashes; non-ASCII names
are flagged UTF-8 by zipfile itself. Files are deflated. The comment is
written in code page 850, or in UTF-8 behind the byte-order mark when it has
characters that code page lacks.
"""
import argparse
import os
import zipfile


def pack(folder, out, comment=b''):
    with zipfile.ZipFile(out, 'w', compression=zipfile.ZIP_DEFLATED) as archive:
        for root, dirs, files in os.walk(folder):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                archive.write(path, os.path.relpath(path, folder).replace(os.sep, '/'))
        archive.comment = comment


if __name__ == '__main__':
    parser = argparse.ArgumentParser()
    parser.add_argument('folder')
    parser.add_argument('out')
    parser.add_argument('--comment', default='')
    args = parser.parse_args()
    try:
        comment = args.comment.encode('cp850')
    except UnicodeEncodeError:
        comment = ('\ufeff' + args.comment).encode('utf-8')
    pack(args.folder, args.out, comment)
