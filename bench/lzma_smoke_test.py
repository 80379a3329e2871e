#!/usr/bin/env python3
"""Smoke test of bench_lzma on small archives: a corpus written here by
zipfile goes through make_lzma_corpus.py, and each of the four archives it
writes must come through bench_lzma with both decoders' CRC-32 ok, every
member's memory within its bound and the summary line in its form; one CRC-32
changed in the directory must make the program fail. Speed is not judged.

    lzma_smoke_test.py BENCH_PROGRAM MAKE_LZMA_CORPUS WORK_DIR
"""
import random
import re
import subprocess
import sys
import zipfile
from pathlib import Path

SUMMARY = re.compile(r"^(lzma|xz)\+crc32 \(.*\): [0-9]+\.[0-9] MB/s, [0-9]+\.[0-9]{2} x liblzma$", re.M)
MEMORY = re.compile(r"memory, dictionary .*: (\d+) members, .*; (\d+) of (\d+) within")


def main(program, make_corpus, work):
    work = Path(work)
    work.mkdir(parents=True, exist_ok=True)
    rng = random.Random(7)
    words = [bytes(rng.choice(b"abcdefghij") for _ in range(rng.randint(2, 8))) for _ in range(500)]
    text = b" ".join(rng.choice(words) for _ in range(60_000))
    corpus = work / "corpus.zip"
    with zipfile.ZipFile(corpus, "w", zipfile.ZIP_DEFLATED) as z:
        for n in range(25):
            z.writestr("text-%02d.txt" % n, text[n * 1000:n * 1000 + 20_000 + n * 3000])
            z.writestr("noise-%02d.bin" % n, rng.randbytes(2000 + n))
    subprocess.run([sys.executable, make_corpus, str(corpus), str(work / "archives"), "--megabytes", "1"], check=True)
    problems = []
    for name in ("lzma-6.zip", "lzma-9.zip", "xz-6.zip", "xz-9.zip"):
        archive = work / "archives" / name
        result = subprocess.run([program, "--runs", "1", str(archive)], capture_output=True, text=True)
        out = result.stdout
        if result.returncode != 0 or not SUMMARY.search(out) or "CRC ok" not in out:
            problems.append("%s: exit %d\n%s%s" % (name, result.returncode, out, result.stderr))
        for members, within, total in MEMORY.findall(out):
            if within != total:
                problems.append("%s: %s of %s members within their memory bound\n%s" % (name, within, total, out))
        # The first member's CRC-32 in the directory, changed.
        data = bytearray(archive.read_bytes())
        directory = int.from_bytes(data[-6:-2], "little")
        data[directory + 16] ^= 1
        broken = work / ("broken-" + name)
        broken.write_bytes(bytes(data))
        result = subprocess.run([program, "--runs", "1", str(broken)], capture_output=True, text=True)
        if result.returncode != 1 or result.stdout.count("FAILED") != 2:
            problems.append("%s with a wrong CRC-32: exit %d\n%s" % (name, result.returncode, result.stdout))
    print("\n".join(problems) if problems else "bench_lzma smoke test passed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
