#!/usr/bin/env python3
"""Writes the LZMA and XZ fixtures of the unit tests as a C++ include.

Three sources of streams: liblzma (Python's lzma module) and 7-Zip, as real
writers make them; .xz containers put together field by field here around
LZMA2 data, for the shapes one writer does not make in one file (several
blocks, stated and unstated sizes, header padding, concatenated streams,
every check type); and LZMA data coded symbol by symbol by a small encoder
of this script's own, for what no writer makes on request: streams without
the end marker or with it after the size, lc 8 with lp 4 (which the
decoders refuse, as liblzma does), LZMA2 chunks that
reset the state, the properties or the dictionary in the middle, stored
chunks, and damage (a distance reaching past the dictionary, a marker too
early).

Each fixture is the member data, the member's declared size, its method (14
or 95) and flag bit 1, the output it must give (empty where it must fail),
and the result expected: ok, bad (damaged) or unsupported (a filter or check
the decoders do not read).

usage: make_lzma_fixtures.py OUTPUT.inc
"""
import hashlib
import lzma
import os
import random
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

# ---- A small LZMA encoder -------------------------------------------------


class RangeEncoder:
    def __init__(self):
        self.low = 0
        self.range = 0xFFFFFFFF
        self.cache = 0
        self.cache_size = 1
        self.out = bytearray()

    def _shift_low(self):
        if self.low < 0xFF000000 or self.low >= 1 << 32:
            carry = self.low >> 32
            byte = self.cache
            while True:
                self.out.append((byte + carry) & 0xFF)
                byte = 0xFF
                self.cache_size -= 1
                if self.cache_size == 0:
                    break
            self.cache = (self.low >> 24) & 0xFF
        self.cache_size += 1
        self.low = (self.low & 0x00FFFFFF) << 8

    def _normalize(self):
        while self.range < 1 << 24:
            self.range <<= 8
            self._shift_low()

    def bit(self, probs, index, bit):
        p = probs[index]
        bound = (self.range >> 11) * p
        if bit == 0:
            self.range = bound
            probs[index] = p + ((2048 - p) >> 5)
        else:
            self.low += bound
            self.range -= bound
            probs[index] = p - (p >> 5)
        self._normalize()

    def direct(self, value, count):
        for k in range(count - 1, -1, -1):
            self.range >>= 1
            if (value >> k) & 1:
                self.low += self.range
            self._normalize()

    def finish(self):
        for _ in range(5):
            self._shift_low()
        return bytes(self.out)


AFTER_LITERAL = [0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5]


class LengthProbs:
    def __init__(self):
        self.choice = [1024, 1024]
        self.low = [1024] * (16 << 3)
        self.mid = [1024] * (16 << 3)
        self.high = [1024] * 256


class LzmaEncoder:
    """Codes literals, matches, repeats and the end marker one by one; the
    output so far is kept in self.out (what a decoder gives)."""

    def __init__(self, lc=3, lp=0, pb=2):
        self.out = bytearray()
        self.rc = RangeEncoder()
        self.set_properties(lc, lp, pb)

    def set_properties(self, lc, lp, pb):
        self.lc, self.lp, self.pb = lc, lp, pb
        self.reset_state()

    def reset_state(self):
        self.is_match = [1024] * (12 << 4)
        self.is_rep = [1024] * 12
        self.is_rep_g0 = [1024] * 12
        self.is_rep_g1 = [1024] * 12
        self.is_rep_g2 = [1024] * 12
        self.is_rep0_long = [1024] * (12 << 4)
        self.slot = [[1024] * 64 for _ in range(4)]
        self.special = [1024] * 115
        self.align = [1024] * 16
        self.match_length = LengthProbs()
        self.rep_length = LengthProbs()
        self.literals = [1024] * (0x300 << (self.lc + self.lp))
        self.state = 0
        self.reps = [0, 0, 0, 0]

    def properties_byte(self):
        return (self.pb * 5 + self.lp) * 9 + self.lc

    # The position that selects probabilities: counted from the last
    # dictionary reset.
    def _pos(self):
        return len(self.out) - self.dictionary_start

    dictionary_start = 0

    def _tree(self, probs, base, bits, value):
        node = 1
        for k in range(bits - 1, -1, -1):
            b = (value >> k) & 1
            self.rc.bit(probs, base + node, b)
            node = (node << 1) | b

    def _reverse(self, probs, base, bits, value):
        node = 1
        for k in range(bits):
            b = (value >> k) & 1
            self.rc.bit(probs, base + node, b)
            node = (node << 1) | b

    def _byte_back(self, distance):
        at = len(self.out) - distance
        return self.out[at] if at >= self.dictionary_start else 0

    def literal(self, byte):
        pos = self._pos()
        self.rc.bit(self.is_match, (self.state << 4) + (pos & ((1 << self.pb) - 1)), 0)
        previous = self.out[-1] if pos > 0 else 0
        base = 0x300 * (((pos & ((1 << self.lp) - 1)) << self.lc) + (previous >> (8 - self.lc)))
        if self.state < 7:
            self._tree(self.literals, base, 8, byte)
        else:
            match_byte = self._byte_back(self.reps[0] + 1)
            symbol, same = 1, True
            for k in range(7, -1, -1):
                b = (byte >> k) & 1
                if same:
                    match_bit = (match_byte >> k) & 1
                    self.rc.bit(self.literals, base + 0x100 + (match_bit << 8) + symbol, b)
                    same = match_bit == b
                else:
                    self.rc.bit(self.literals, base + symbol, b)
                symbol = (symbol << 1) | b
        self.out.append(byte)
        self.state = AFTER_LITERAL[self.state]

    def _length(self, probs, length, pos_state):
        if length < 8:
            self.rc.bit(probs.choice, 0, 0)
            self._tree(probs.low, pos_state << 3, 3, length)
        elif length < 16:
            self.rc.bit(probs.choice, 0, 1)
            self.rc.bit(probs.choice, 1, 0)
            self._tree(probs.mid, pos_state << 3, 3, length - 8)
        else:
            self.rc.bit(probs.choice, 0, 1)
            self.rc.bit(probs.choice, 1, 1)
            self._tree(probs.high, 0, 8, length - 16)

    def _distance(self, distance, length):
        if distance < 4:
            slot = distance
        else:
            top = distance.bit_length() - 1
            slot = 2 * top + ((distance >> (top - 1)) & 1)
        self._tree(self.slot[min(length, 3)], 0, 6, slot)
        if slot >= 4:
            low_bits = (slot >> 1) - 1
            base = (2 | (slot & 1)) << low_bits
            rest = distance - base
            if slot < 14:
                self._reverse(self.special, base - slot, low_bits, rest)
            else:
                self.rc.direct(rest >> 4, low_bits - 4)
                self._reverse(self.align, 0, 4, rest & 15)

    def _copy(self, distance, length):
        for _ in range(length):
            self.out.append(self._byte_back(distance))

    def match(self, distance, length):
        pos_state = self._pos() & ((1 << self.pb) - 1)
        self.rc.bit(self.is_match, (self.state << 4) + pos_state, 1)
        self.rc.bit(self.is_rep, self.state, 0)
        self._length(self.match_length, length - 2, pos_state)
        self._distance(distance - 1, length - 2)
        self.reps = [distance - 1] + self.reps[:3]
        self.state = 7 if self.state < 7 else 10
        self._copy(distance, length)

    def rep(self, index, length):
        """A repeat of the index-th last distance; length 1 is the one-byte
        form of the last one."""
        pos_state = self._pos() & ((1 << self.pb) - 1)
        self.rc.bit(self.is_match, (self.state << 4) + pos_state, 1)
        self.rc.bit(self.is_rep, self.state, 1)
        if index == 0:
            self.rc.bit(self.is_rep_g0, self.state, 0)
            self.rc.bit(self.is_rep0_long, (self.state << 4) + pos_state, 0 if length == 1 else 1)
            if length == 1:
                self.state = 9 if self.state < 7 else 11
                self._copy(self.reps[0] + 1, 1)
                return
        else:
            self.rc.bit(self.is_rep_g0, self.state, 1)
            if index == 1:
                self.rc.bit(self.is_rep_g1, self.state, 0)
            else:
                self.rc.bit(self.is_rep_g1, self.state, 1)
                self.rc.bit(self.is_rep_g2, self.state, 0 if index == 2 else 1)
            self.reps.insert(0, self.reps.pop(index))
        self._length(self.rep_length, length - 2, pos_state)
        self.state = 8 if self.state < 7 else 11
        self._copy(self.reps[0] + 1, length)

    def end_marker(self):
        pos_state = self._pos() & ((1 << self.pb) - 1)
        self.rc.bit(self.is_match, (self.state << 4) + pos_state, 1)
        self.rc.bit(self.is_rep, self.state, 0)
        self._length(self.match_length, 0, pos_state)
        self._distance(0xFFFFFFFF, 0)

    def _match_length(self, data, at, distance):
        n = 0
        base = len(self.out) - distance
        while at + n < len(data) and n < 273:
            source = base + n
            byte = self.out[source] if source < len(self.out) else data[at + source - len(self.out)]
            if byte != data[at + n]:
                break
            n += 1
        return n

    def encode(self, data, dictionary):
        """Greedy: a repeat of one of the last four distances, a match found
        through a table of three-byte strings, one byte from the last
        distance, or a literal."""
        at = 0
        table = {}
        while at < len(data):
            here = self._pos()
            best_rep, best_rep_length = 0, 0
            for index, distance in enumerate(self.reps):
                if distance + 1 <= here:
                    n = self._match_length(data, at, distance + 1)
                    if n > best_rep_length:
                        best_rep, best_rep_length = index, n
            best_distance, best_length = 0, 0
            for start in reversed(table.get(bytes(data[at:at + 3]), [])[-8:]):
                d = here - start
                if 1 <= d <= dictionary:
                    n = self._match_length(data, at, d)
                    if n > best_length:
                        best_distance, best_length = d, n
            if best_rep_length >= 2 and best_rep_length + 1 >= best_length:
                self.rep(best_rep, best_rep_length)
                step = best_rep_length
            elif best_length >= 3:
                self.match(best_distance, best_length)
                step = best_length
            elif here > self.reps[0] and self._byte_back(self.reps[0] + 1) == data[at]:
                self.rep(0, 1)
                step = 1
            else:
                self.literal(data[at])
                step = 1
            for k in range(step):
                table.setdefault(bytes(data[at + k:at + k + 3]), []).append(here + k)
            at += step

    def finish(self):
        data = self.rc.finish()
        self.rc = RangeEncoder()
        return data


def zip_lzma(properties_byte, dictionary, stream):
    """The data of a ZIP member of method 14: version 9.20, properties size 5."""
    return bytes([9, 20, 5, 0, properties_byte]) + struct.pack('<I', dictionary) + stream


def own_lzma(data, end_marker, lc=3, lp=0, pb=2, dictionary=1 << 16):
    e = LzmaEncoder(lc, lp, pb)
    e.encode(data, dictionary)
    if end_marker:
        e.end_marker()
    return zip_lzma(e.properties_byte(), dictionary, e.finish())

# ---- LZMA2 chunks ---------------------------------------------------------


def lzma2_dictionary_code(size):
    for code in range(41):
        if code == 40 or ((2 | (code & 1)) << (code // 2 + 11)) >= size:
            return code


class Lzma2Writer:
    """LZMA2 data chunk by chunk over one encoder, whose model and
    dictionary carry over as LZMA2's do."""

    def __init__(self):
        self.e = LzmaEncoder()
        self.out = bytearray()

    def stored(self, data, reset_dictionary):
        if reset_dictionary:
            self.e.dictionary_start = len(self.e.out)
        self.out += bytes([1 if reset_dictionary else 2]) + struct.pack('>H', len(data) - 1) + data
        self.e.out += data

    def lzma(self, data, reset, properties=None, dictionary=1 << 20):
        """reset: 0 nothing, 1 the state, 2 the state and the properties
        (lc, lp, pb), 3 all of it and the dictionary."""
        if reset == 3:
            self.e.dictionary_start = len(self.e.out)
        if reset >= 2:
            self.e.set_properties(*properties)
        elif reset == 1:
            self.e.reset_state()
        self.e.encode(data, dictionary)
        packed = self.e.finish()
        unpacked = len(data) - 1
        header = bytes([0x80 | reset << 5 | unpacked >> 16]) + struct.pack('>HH', unpacked & 0xFFFF, len(packed) - 1)
        if reset >= 2:
            header += bytes([self.e.properties_byte()])
        self.out += header + packed

    def finish(self):
        return bytes(self.out) + b'\x00'

# ---- The .xz container ----------------------------------------------------


def varint(n):
    out = bytearray()
    while n >= 0x80:
        out.append((n & 0x7F) | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def crc64(data):
    table = []
    for n in range(256):
        c = n
        for _ in range(8):
            c = (c >> 1) ^ 0xC96C5795D7870F42 if c & 1 else c >> 1
        table.append(c)
    c = 0xFFFFFFFFFFFFFFFF
    for b in data:
        c = table[(c ^ b) & 0xFF] ^ (c >> 8)
    return c ^ 0xFFFFFFFFFFFFFFFF


CHECK_NONE, CHECK_CRC32, CHECK_CRC64, CHECK_SHA256 = 0, 1, 4, 10
CHECK_SIZES = {0: 0, 1: 4, 2: 4, 4: 8, 10: 32}


def check_of(check, data):
    if check == CHECK_NONE:
        return b''
    if check in (CHECK_CRC32, 2):
        return struct.pack('<I', zlib.crc32(data))
    if check == CHECK_CRC64:
        return struct.pack('<Q', crc64(data))
    return hashlib.sha256(data).digest()


def xz_block(packed, plain, check, filters, state_sizes=(True, True), header_padding=0, flags_extra=0):
    """A block: filters is a list of (id, properties bytes), LZMA2 last;
    packed the filtered data, plain what it decodes to."""
    flags = (len(filters) - 1) | flags_extra
    body = b''
    if state_sizes[0]:
        flags |= 0x40
        body += varint(len(packed))
    if state_sizes[1]:
        flags |= 0x80
        body += varint(len(plain))
    for filter_id, properties in filters:
        body += varint(filter_id) + varint(len(properties)) + properties
    size = 2 + len(body) + 4
    size += (-size) % 4 + 4 * header_padding
    header = bytes([size // 4 - 1, flags]) + body
    header += bytes(size - 4 - len(header))
    header += struct.pack('<I', zlib.crc32(header))
    check_field = check_of(check, plain)
    block = header + packed + bytes((-len(packed)) % 4) + check_field
    return block, len(header) + len(packed) + len(check_field), len(plain)


def xz_stream(blocks, check, records=None):
    """A stream of the blocks; records, where given, stand in the index in
    place of the blocks' own."""
    flags = bytes([0, check])
    out = b'\xFD7zXZ\x00' + flags + struct.pack('<I', zlib.crc32(flags))
    for block, _, _ in blocks:
        out += block
    records = blocks if records is None else records
    index = b'\x00' + varint(len(records))
    for _, unpadded, uncompressed in records:
        index += varint(unpadded) + varint(uncompressed)
    index += bytes((-len(index)) % 4)
    index += struct.pack('<I', zlib.crc32(index))
    backward = struct.pack('<I', len(index) // 4 - 1)
    return out + index + struct.pack('<I', zlib.crc32(backward + flags)) + backward + flags + b'YZ'


def raw_lzma2(data, dictionary=1 << 16, x86=None, preset=6):
    filters = []
    if x86 is not None:
        filters.append({'id': lzma.FILTER_X86, 'start_offset': x86})
    filters.append({'id': lzma.FILTER_LZMA2, 'preset': preset, 'dict_size': dictionary})
    return lzma.compress(data, format=lzma.FORMAT_RAW, filters=filters)


def lzma2_filter(dictionary):
    return (0x21, bytes([lzma2_dictionary_code(dictionary)]))

# ---- Data -----------------------------------------------------------------


def text(size, seed):
    r = random.Random(seed)
    words = ['Datei', 'Ordner', 'Archiv', 'entpacken', 'Setup', 'Programm', 'und', 'der', 'die', 'das',
             'Windows', 'Installation', 'Fehler', 'Zielordner', 'wird', 'nicht', 'gefunden', '\n']
    out = []
    n = 0
    while n < size:
        w = r.choice(words) + ' '
        out.append(w)
        n += len(w)
    return ''.join(out).encode()[:size]


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def x86_code(size, seed):
    """Bytes with many CALL and JMP instructions whose near operands the x86
    converter turns, some opcode bytes in a row, some operands far."""
    r = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        pick = r.random()
        if pick < 0.3:
            out += bytes([r.choice((0xE8, 0xE9))]) + struct.pack('<i', r.randint(-50000, 50000))
        elif pick < 0.35:
            out += bytes([0xE8, 0xE8, 0xE9]) + r.randbytes(4)
        elif pick < 0.4:
            out += bytes([0xE8]) + r.randbytes(3) + bytes([r.choice((0, 0xFF, 0x12))])
        else:
            out += bytes(r.choice((b'\x55\x89\xe5', b'\x8b\x45\x08', b'\xc3', b'\x90', b'\x83\xec\x10')))
    return bytes(out[:size])

# ---- The fixtures -----------------------------------------------------------

fixtures = []   # (name, method, end_marker, declared size, data, plain, expected)


def lzma_fixture(name, data, plain, end_marker, expected='ok', size=None):
    fixtures.append((name, 14, end_marker, len(plain) if size is None else size, data, plain, expected))


def xz_fixture(name, data, plain, expected='ok'):
    fixtures.append((name, 95, False, len(plain), data, plain, expected))


def seven_zip_members(method, data):
    """The data, flags and size of the member 7-Zip writes for data."""
    with tempfile.TemporaryDirectory() as work:
        source = os.path.join(work, 'daten.bin')
        with open(source, 'wb') as f:
            f.write(data)
        archive = os.path.join(work, 'a.zip')
        subprocess.run(['7z', 'a', '-tzip', '-mm=' + method, archive, source], check=True, capture_output=True)
        raw = open(archive, 'rb').read()
        info = zipfile.ZipFile(archive).infolist()[0]
        name_length, extra_length = struct.unpack('<HH', raw[info.header_offset + 26:info.header_offset + 30])
        start = info.header_offset + 30 + name_length + extra_length
        return raw[start:start + info.compress_size], info.flag_bits, info.compress_type


def add_lzma_fixtures():
    plain = text(20000, 1)
    stream = lzma.compress(plain, format=lzma.FORMAT_RAW, filters=[{'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 16}])
    lzma_fixture('liblzma, end marker', zip_lzma(0x5D, 1 << 16, stream), plain, True)
    small = text(8000, 2) + noise(2000, 2) + text(8000, 3)
    stream = lzma.compress(small, format=lzma.FORMAT_RAW,
                           filters=[{'id': lzma.FILTER_LZMA1, 'dict_size': 4096, 'lc': 0, 'lp': 2, 'pb': 0}])
    lzma_fixture('liblzma, 4 KiB dictionary, lc 0 lp 2 pb 0', zip_lzma(2 * 9, 4096, stream), small, True)
    data, flags, method = seven_zip_members('LZMA', text(120000, 4))
    assert method == 14
    lzma_fixture('7-Zip', data, text(120000, 4), (flags & 2) != 0)

    own = text(12000, 5)
    lzma_fixture('no end marker', own_lzma(own, False), own, False)
    lzma_fixture('end marker after the size, flag clear', own_lzma(own, True), own, False)
    lzma_fixture('lc 1 lp 3 pb 4', own_lzma(own[:8000], True, 1, 3, 4), own[:8000], True)
    lzma_fixture('lc 8 lp 4 (refused)', own_lzma(own[:2000], True, 8, 4, 4), b'', True, 'unsupported')
    wraps = text(5000, 6) * 3
    lzma_fixture('4 KiB dictionary that wraps', own_lzma(wraps, True, dictionary=4096), wraps, True)
    lzma_fixture('empty, end marker', own_lzma(b'', True), b'', True)
    lzma_fixture('empty, no end marker', own_lzma(b'', False), b'', False)
    # A 4 GiB dictionary over a tiny member: the window is the member's size.
    lzma_fixture('4 GiB dictionary', own_lzma(own[:3000], True, dictionary=0xFFFFFFFF), own[:3000], True)

    # Damage.
    lzma_fixture('end marker missing', own_lzma(own, False), b'', True, 'bad', len(own))
    e = LzmaEncoder()
    e.encode(own[:1000], 1 << 16)
    e.end_marker()
    lzma_fixture('end marker before the size', zip_lzma(0x5D, 1 << 16, e.finish()), b'', True, 'bad', 2000)
    lzma_fixture('more data than the size', own_lzma(own, False), b'', False, 'bad', len(own) - 100)
    e = LzmaEncoder()
    e.encode(text(6000, 7), 4096)
    e.match(5000, 10)
    lzma_fixture('distance past the dictionary', zip_lzma(0x5D, 4096, e.finish()), b'', False, 'bad', 6010)
    e = LzmaEncoder()
    e.encode(b'abcdef', 4096)
    e.match(7, 3)
    lzma_fixture('distance before the start', zip_lzma(0x5D, 4096, e.finish()), b'', False, 'bad', 9)
    e = LzmaEncoder()
    e.rep(0, 1)
    lzma_fixture('repeat before anything', zip_lzma(0x5D, 4096, e.finish()), b'', False, 'bad', 1)
    good = own_lzma(own[:2000], True)
    lzma_fixture('first range byte not zero', good[:9] + b'\x01' + good[10:], b'', True, 'bad', 2000)
    lzma_fixture('properties size 4', good[:2] + b'\x04' + good[3:], b'', True, 'bad', 2000)
    lzma_fixture('properties byte 225', good[:4] + b'\xE1' + good[5:], b'', True, 'bad', 2000)


def add_sweep_fixtures():
    """Small streams to cut at every length and flip in every byte."""
    lzma_fixture('sweep: LZMA, no end marker', own_lzma(text(2500, 30), False), text(2500, 30), False)
    lzma_fixture('sweep: LZMA, end marker', own_lzma(text(2500, 31), True), text(2500, 31), True)
    parts = [text(1500, 32), x86_code(1200, 33)]
    blocks = [xz_block(raw_lzma2(parts[0], 4096), parts[0], CHECK_CRC64, [lzma2_filter(4096)]),
              xz_block(raw_lzma2(parts[1], 4096, x86=0), parts[1], CHECK_CRC64, [(0x04, b''), lzma2_filter(4096)],
                       (False, False))]
    xz_fixture('sweep: XZ', xz_stream(blocks, CHECK_CRC64), b''.join(parts))


def add_xz_fixtures():
    plain = text(12000, 10)
    for check, name in ((lzma.CHECK_CRC64, 'CRC-64'), (lzma.CHECK_CRC32, 'CRC-32'), (lzma.CHECK_NONE, 'no check'),
                        (lzma.CHECK_SHA256, 'SHA-256')):
        xz_fixture('liblzma, ' + name, lzma.compress(plain, format=lzma.FORMAT_XZ, check=check), plain)
    code = x86_code(30000, 11)
    xz_fixture('liblzma, x86 converter', lzma.compress(
        code, format=lzma.FORMAT_XZ, filters=[{'id': lzma.FILTER_X86}, {'id': lzma.FILTER_LZMA2}]), code)
    xz_fixture('liblzma, x86 converter from 0x1000', lzma.compress(
        code, format=lzma.FORMAT_XZ, filters=[{'id': lzma.FILTER_X86, 'start_offset': 0x1000},
                                              {'id': lzma.FILTER_LZMA2}]), code)
    mixed = text(20000, 12) + noise(70000, 12) + text(20000, 13)
    xz_fixture('liblzma, stored chunks between LZMA ones', lzma.compress(mixed, format=lzma.FORMAT_XZ), mixed)
    xz_fixture('liblzma, empty', lzma.compress(b'', format=lzma.FORMAT_XZ), b'')
    data, flags, method = seven_zip_members('XZ', code)
    assert method == 95
    xz_fixture('7-Zip', data, code)

    # Several blocks in one stream: sizes stated or not, header padding, a
    # dictionary of their own each, one with the converter.
    parts = [text(10000, 14), code[:10000], text(100, 15), noise(3000, 16)]
    blocks = [
        xz_block(raw_lzma2(parts[0], 1 << 16), parts[0], CHECK_CRC64, [lzma2_filter(1 << 16)]),
        xz_block(raw_lzma2(parts[1], 1 << 20, x86=0), parts[1], CHECK_CRC64, [(0x04, b''), lzma2_filter(1 << 20)],
                 (False, False)),
        xz_block(raw_lzma2(parts[2], 4096), parts[2], CHECK_CRC64, [lzma2_filter(4096)], (True, False), 3),
        xz_block(raw_lzma2(parts[3], 8192), parts[3], CHECK_CRC64, [lzma2_filter(8192)], (False, True)),
    ]
    several = xz_stream(blocks, CHECK_CRC64)
    xz_fixture('four blocks', several, b''.join(parts))
    second = lzma.compress(parts[2], format=lzma.FORMAT_XZ, check=lzma.CHECK_SHA256)
    xz_fixture('concatenated streams with padding', several + bytes(8) + second + bytes(4), b''.join(parts) + parts[2])

    # LZMA2 chunks of every kind, by this script's encoder.
    w = Lzma2Writer()
    a, b, c, d = text(6000, 17), text(9000, 18), noise(3000, 19), text(12000, 20)
    w.stored(a[:500], True)
    w.lzma(a[500:], 2, (3, 0, 2))
    w.lzma(b[:4000], 0)
    w.stored(c, False)
    w.lzma(b[4000:], 1)
    w.lzma(d[:8000], 2, (0, 2, 0))
    w.lzma(d[8000:], 3, (4, 0, 4))
    w.stored(c[:100], True)
    w.lzma(a[:3000], 2, (1, 3, 1))
    chunks = w.finish()
    plain = a + b[:4000] + c + b[4000:] + d + c[:100] + a[:3000]
    xz_fixture('LZMA2 resets and stored chunks', xz_stream([xz_block(chunks, plain, CHECK_CRC32,
                                                                       [lzma2_filter(1 << 20)])], CHECK_CRC32), plain)

    # lc + lp above 4, which LZMA data may have (refused there as unsupported),
    # is damage in LZMA2.
    w = Lzma2Writer()
    w.lzma(text(2000, 22), 3, (4, 1, 0))
    xz_fixture('LZMA2 with lc + lp above 4', xz_stream([xz_block(w.finish(), text(2000, 22), CHECK_CRC32,
                                                                 [lzma2_filter(1 << 16)])], CHECK_CRC32), b'', 'bad')

    # Refused as unsupported.
    small = text(3000, 21)
    xz_fixture('delta filter', lzma.compress(small, format=lzma.FORMAT_XZ, filters=[
        {'id': lzma.FILTER_DELTA, 'dist': 4}, {'id': lzma.FILTER_LZMA2}]), b'', 'unsupported')
    xz_fixture('ARM converter', lzma.compress(small, format=lzma.FORMAT_XZ, filters=[
        {'id': lzma.FILTER_ARM}, {'id': lzma.FILTER_LZMA2}]), b'', 'unsupported')
    packed = raw_lzma2(small)
    xz_fixture('check type 2', xz_stream([xz_block(packed, small, 2, [lzma2_filter(1 << 16)])], 2), b'', 'unsupported')
    xz_fixture('reserved block flag', xz_stream([xz_block(packed, small, CHECK_CRC32, [lzma2_filter(1 << 16)],
                                                          flags_extra=0x04)], CHECK_CRC32), b'', 'unsupported')
    xz_fixture('x86 converter twice', xz_stream([xz_block(raw_lzma2(small, x86=0), small, CHECK_CRC32, [
        (0x04, b''), (0x04, b''), lzma2_filter(1 << 16)])], CHECK_CRC32), b'', 'unsupported')

    # Damaged.
    good_block = xz_block(packed, small, CHECK_CRC64, [lzma2_filter(1 << 16)])
    good = xz_stream([good_block], CHECK_CRC64)
    check_end = len(good) - 12 - 12   # before the footer and the index of one record
    xz_fixture('wrong check', good[:check_end - 1] + bytes([good[check_end - 1] ^ 1]) + good[check_end:], b'', 'bad')
    xz_fixture('stated size wrong', xz_stream([xz_block(packed, small + b'x', CHECK_NONE, [lzma2_filter(1 << 16)])],
                                              CHECK_NONE), b'', 'bad')
    block, unpadded, uncompressed = good_block
    xz_fixture('index size wrong', xz_stream([good_block], CHECK_CRC64, [(block, unpadded + 4, uncompressed)]),
               b'', 'bad')
    xz_fixture('index count wrong', xz_stream([good_block], CHECK_CRC64, [good_block, good_block]), b'', 'bad')
    xz_fixture('stream padding of 2', good + bytes(2), b'', 'bad')
    xz_fixture('garbage after the stream', good + b'PK\x03\x04', b'', 'bad')
    xz_fixture('footer flags differ', good[:-4] + b'\x01' + good[-3:], b'', 'bad')


def c_string(data):
    """A C string literal of the bytes (octal escapes of three digits, so
    that no digit after one is taken into it), in lines."""
    lines = []
    for at in range(0, len(data), 64):
        line = ''
        for b in data[at:at + 64]:
            line += chr(b) if 0x20 <= b < 0x7F and chr(b) not in '\\"?' else '\\%03o' % b
        lines.append('    "%s"' % line)
    return '\n'.join(lines) if lines else '    ""'


def main():
    add_lzma_fixtures()
    add_xz_fixtures()
    add_sweep_fixtures()
    out = ['// Written by tests/unit/make_lzma_fixtures.py; do not edit.']
    for n, (name, method, end_marker, size, data, plain, expected) in enumerate(fixtures):
        out.append('const char fixture_data_%d[] =\n%s;' % (n, c_string(data)))
        out.append('const char fixture_plain_%d[] =\n%s;' % (n, c_string(plain)))
    out.append('const LzmaFixture LZMA_FIXTURES[] = {')
    for n, (name, method, end_marker, size, data, plain, expected) in enumerate(fixtures):
        out.append('    {"%s", %d, %s, %d, fixture_data_%d, %d, fixture_plain_%d, %d, WANT_%s},' % (
            name, method, 'true' if end_marker else 'false', size, n, len(data), n, len(plain), expected.upper()))
    out.append('};')
    with open(sys.argv[1], 'w') as f:
        f.write('\n'.join(out) + '\n')


if __name__ == '__main__':
    main()
