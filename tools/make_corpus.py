#!/usr/bin/env python3
"""Writes the inflate benchmark's corpus: a ZIP archive of about 200 MB of
setup-like payload gathered from what this machine has installed.

    make_corpus.py OUT.zip [--megabytes N]

Parts, each with a share of the size (what a part cannot fill passes on to
the next one):

    images/   PNG, JPEG, GIF, BMP, SVG and ICO files under /usr/share      5 %
    man/      manual pages, unpacked from their .gz files                 10 %
    doc/      package documentation under /usr/share/doc: text files,
              .gz files unpacked, nothing binary                          15 %
    win32/    Wine's 32-bit Windows DLLs and EXEs (i386-windows)          35 %
    win64/    Wine's 64-bit Windows DLLs and EXEs (x86_64-windows)        rest

The documentation and manual pages of archivers, compressors and
compression libraries (with their example sources) are left out.

Files are taken in the order of the SHA-1 of their path (spread over the
whole tree, and the same on every run) as long as they fit the part's share;
one file may take at most a quarter of it. Symbolic links are passed over.
Members are deflated at level 6, in name order, all with the same time
stamp, so the same machine always gives the same archive.
"""
import argparse
import gzip
import hashlib
import os
import re
import sys
import zipfile
from pathlib import Path

MB = 1_000_000
STAMP = (2024, 1, 1, 12, 0, 0)
IMAGE_SUFFIXES = {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".svg", ".ico"}
# Packages (folder names under /usr/share/doc) and manual pages (names before
# the first dot) of archivers, compressors and compression libraries.
ARCHIVER_PACKAGES = re.compile(
    r"(zip|unzip|p7zip.*|7zip.*|libarchive.*|zlib.*|libz-mingw.*|libdeflate.*|minizip|libminizip.*|libzip.*"
    r"|gzip|tar|cpio|xz-utils|liblzma.*|bzip2.*|libbz2.*|zstd|libzstd.*|lz4|liblz4.*|brotli|libbrotli.*)")
ARCHIVER_PAGES = re.compile(
    r"(zip\w*|unzip\w*|funzip|7z\w*|p7zip|bsdtar|bsdcpio|bsdcat|libarchive[\w-]*|archive_\w+|mtree|tar|ptar\w*|cpio"
    r"|gzip|gunzip|gzexe|uncompress|zcat|zcmp|zdiff|zegrep|zfgrep|zforce|zgrep|zless|zmore|znew"
    r"|xz\w*|unxz|lzma\w*|unlzma|lz4\w*|unlz4|bzip2\w*|bunzip2|bz\w+|zstd\w*|unzstd|pzstd|brotli"
    r"|libdeflate\w*|zlib\w*|deflate\w*|inflate\w*)")
WINE_32 = Path("/usr/lib/i386-linux-gnu/wine/i386-windows")
WINE_64 = Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")


def regular_files(root):
    """Every regular file below root that is not reached through a link."""
    for folder, subfolders, names in os.walk(root):
        subfolders.sort()
        for name in sorted(names):
            path = Path(folder, name)
            if not path.is_symlink() and path.is_file():
                yield path


def looks_like_text(data):
    return b"\0" not in data[:65536]


def image_files():
    for path in regular_files("/usr/share"):
        if path.suffix.lower() in IMAGE_SUFFIXES:
            yield path, "images/" + str(path.relative_to("/usr/share")), None


def man_pages():
    for path in regular_files("/usr/share/man"):
        if ARCHIVER_PAGES.fullmatch(path.name.split(".")[0]):
            continue
        name = "man/" + str(path.relative_to("/usr/share/man"))
        if path.suffix == ".gz":
            yield path, name[:-3], gzip.decompress
        else:
            yield path, name, None


def documentation():
    for path in regular_files("/usr/share/doc"):
        if path.suffix.lower() in IMAGE_SUFFIXES:
            continue   # pictures belong to images/
        relative = path.relative_to("/usr/share/doc")
        if ARCHIVER_PACKAGES.fullmatch(relative.parts[0]):
            continue
        name = "doc/" + str(relative)
        if path.suffix == ".gz":
            yield path, name[:-3], gzip.decompress
        else:
            yield path, name, None


def windows_binaries(folder, prefix):
    for path in regular_files(folder):
        if path.suffix.lower() in {".dll", ".exe"}:
            yield path, prefix + str(path.relative_to(folder)), None


def read_payload(path, unpack, text_only):
    try:
        data = path.read_bytes()
        if unpack is not None:
            data = unpack(data)
    except (OSError, EOFError, gzip.BadGzipFile):
        return None
    if text_only and not looks_like_text(data):
        return None
    return data


def choose(candidates, budget, text_only):
    """Members of one part: (archive name, bytes) within budget bytes."""
    ordered = sorted(candidates, key=lambda c: hashlib.sha1(str(c[0]).encode()).digest())
    largest = budget // 4
    chosen = []
    used = 0
    for path, name, unpack in ordered:
        if budget - used < 4096:
            break
        if unpack is None:
            size = path.stat().st_size
            if size > largest or used + size > budget:
                continue
        data = read_payload(path, unpack, text_only)
        if data is None or len(data) > largest or used + len(data) > budget:
            continue
        chosen.append((name, data))
        used += len(data)
    return chosen, used


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out", type=Path)
    parser.add_argument("--megabytes", type=int, default=200)
    args = parser.parse_args()
    total = args.megabytes * MB

    parts = [
        ("images", 0.05, image_files(), False),
        ("man", 0.10, man_pages(), True),
        ("doc", 0.15, documentation(), True),
        ("win32", 0.35, windows_binaries(WINE_32, "win32/"), False),
        ("win64", None, windows_binaries(WINE_64, "win64/"), False),
    ]
    members = []
    carried = 0
    used_total = 0
    summary = []
    for label, share, candidates, text_only in parts:
        budget = total - used_total if share is None else int(total * share) + carried
        chosen, used = choose(candidates, budget, text_only)
        carried = budget - used
        used_total += used
        members += chosen
        summary.append((label, len(chosen), used))
    if not members:
        sys.exit("make_corpus: found nothing to pack")

    args.out.parent.mkdir(parents=True, exist_ok=True)
    partial = args.out.with_name(args.out.name + ".part")
    with zipfile.ZipFile(partial, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, data in sorted(members):
            info = zipfile.ZipInfo(name, STAMP)
            info.external_attr = 0o644 << 16
            z.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=6)
    partial.replace(args.out)

    for label, count, used in summary:
        print(f"  {label:7} {count:6} files {used / MB:8.1f} MB")
    print(f"{args.out}: {len(members)} files, {used_total / MB:.1f} MB, "
          f"{args.out.stat().st_size / MB:.1f} MB deflated at level 6")


if __name__ == "__main__":
    main()
