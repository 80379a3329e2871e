#!/usr/bin/env python3
"""Smoke test of bench_inflate on small archives written here by zipfile.

    smoke_test.py BENCH_PROGRAM WORK_DIR

A good archive (a stub-like prefix in front, an archive comment, members of
every kind of deflate output plus a stored member the program must pass
over) has to come through with every decoder's CRC-32 ok and the summary
line in its form. The same archive with one CRC-32 in the central directory
changed has to make every decoder report that member, and the program fail.
Speed is not judged.
"""
import io
import random
import re
import struct
import subprocess
import sys
import zipfile
from pathlib import Path

SUMMARY = re.compile(r"^inflate\+crc32: [0-9]+\.[0-9] MB/s, [0-9]+\.[0-9]{2} x zlib, [0-9]+\.[0-9]{2} x libdeflate$")
DECODERS = ("codec inflate", "zlib ", "libdeflate ")
BROKEN_MEMBER = "data/text-9.txt"


def payloads():
    rng = random.Random(20240601)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(3000)]
    text = b"".join(rng.choice(words) + (b"\n" if rng.random() < 0.08 else b" ") for _ in range(200_000))
    noise = rng.randbytes(600_000)   # incompressible: stored blocks
    runs = b"".join(bytes([rng.randrange(256)]) * rng.randint(1, 3000) for _ in range(900))
    return {
        "data/text-1.txt": (text, 1),
        "data/text-6.txt": (text[:700_000], 6),
        BROKEN_MEMBER: (text[300_000:], 9),
        "data/noise.bin": (noise, 6),
        "data/runs.bin": (runs, 6),
        "data/mixed.bin": (text[:50_000] + noise[:50_000] + runs[:50_000], 6),
        "small.txt": (b"setup payload\n", 6),   # a fixed-code block
        "empty.txt": (b"", 6),
    }


def write_archive(path, prefix):
    """The archive behind prefix, its offsets counted from its own start as
    when a ZIP file is appended to a stub."""
    zipped = io.BytesIO()
    with zipfile.ZipFile(zipped, "w") as z:
        z.comment = b"smoke archive"
        for name, (data, level) in payloads().items():
            z.writestr(zipfile.ZipInfo(name, (2024, 6, 1, 12, 0, 0)), data,
                       compress_type=zipfile.ZIP_DEFLATED, compresslevel=level)
        z.writestr(zipfile.ZipInfo("stored.bin", (2024, 6, 1, 12, 0, 0)), b"stored " * 1000,
                   compress_type=zipfile.ZIP_STORED)
    path.write_bytes(prefix + zipped.getvalue())


def break_central_crc(source, target, name):
    data = bytearray(source.read_bytes())
    end = data.rfind(b"PK\x05\x06")
    directory_size = struct.unpack_from("<I", data, end + 12)[0]
    pos = end - directory_size
    while pos < end:
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, pos + 28)
        if data[pos + 46:pos + 46 + name_length].decode() == name:
            data[pos + 16] ^= 0x01
            target.write_bytes(data)
            return
        pos += 46 + name_length + extra_length + comment_length
    raise SystemExit(f"no central header for {name}")


def run(program, archive):
    done = subprocess.run([program, "--runs", "1", str(archive)], capture_output=True, text=True, timeout=60)
    print(done.stdout, end="")
    print(done.stderr, end="", file=sys.stderr)
    return done.returncode, done.stdout.splitlines()


def decoder_lines(lines):
    found = {}
    for prefix in DECODERS:
        matching = [line for line in lines if line.startswith(prefix)]
        if len(matching) != 1:
            raise SystemExit(f"expected one line for {prefix.strip()}, got {matching}")
        found[prefix] = matching[0]
    return found


def main():
    program, work = sys.argv[1], Path(sys.argv[2])
    work.mkdir(parents=True, exist_ok=True)
    good = work / "smoke.zip"
    bad = work / "smoke-bad-crc.zip"
    write_archive(good, b"MZ" + bytes(4094))
    break_central_crc(good, bad, BROKEN_MEMBER)
    failures = []

    status, lines = run(program, good)
    members = len(payloads())
    if not any(f"4096 bytes in front, {members + 1} entries, {members} deflated (1 others skipped)" in line
               for line in lines):
        failures.append("good archive: member count line missing or wrong")
    for prefix, line in decoder_lines(lines).items():
        if not line.endswith("CRC ok"):
            failures.append(f"good archive: {prefix.strip()} did not pass: {line}")
    if status != 0:
        failures.append(f"good archive: exit status {status}")
    if not lines or not SUMMARY.match(lines[-1]):
        failures.append(f"good archive: last line is not the summary: {lines[-1:] }")

    status, lines = run(program, bad)
    for prefix, line in decoder_lines(lines).items():
        if f"FAILED on 1 of {members} members, first {BROKEN_MEMBER}: CRC-32 " not in line:
            failures.append(f"changed CRC: {prefix.strip()} did not report it: {line}")
    if status != 1:
        failures.append(f"changed CRC: exit status {status}, expected 1")
    if lines and SUMMARY.match(lines[-1]):
        failures.append("changed CRC: figures printed although a check failed")

    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
