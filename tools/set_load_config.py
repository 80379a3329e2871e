#!/usr/bin/env python3
"""Points a PE file's load configuration directory at its load configuration
record, which the linker leaves unset: the record's address comes from the
link map, its size from the record itself.

    set_load_config.py PROGRAM.exe LINK.map

The record is the one the PE format names _load_config_used (the link map
gives its C name, for 32-bit x86 too). Prints the directory and the
record's DependentLoadFlags; fails when the symbol, its section or a sound
record is missing, or when the directory names another record already. The
header's checksum is computed afresh.
"""
import re
import struct
import sys

SYMBOL = '_load_config_used'
LOAD_CONFIG_ENTRY = 10
PE32, PE32_PLUS = 0x10B, 0x20B
# Where DependentLoadFlags lies in the record, by optional-header kind.
DEPENDENT_LOAD_FLAGS_AT = {PE32: 0x36, PE32_PLUS: 0x4E}


def fail(message):
    sys.exit('set_load_config: ' + message)


def pe_checksum(data, checksum_at):
    """The PE header's checksum: the file's 16-bit words added with their
    carries folded back in, the checksum field left out, plus the file's
    length."""
    total = 0
    padded = bytes(data) + b'\0' * (len(data) % 2)
    for (word,) in struct.iter_unpack('<H', padded):
        total += word
    for at in (checksum_at, checksum_at + 2):
        total -= struct.unpack_from('<H', data, at)[0]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def symbol_address(map_text, symbol):
    found = re.findall(r'^\s+0x([0-9a-fA-F]+)\s+' + re.escape(symbol) + r'\s*$', map_text, re.M)
    if len(found) != 1:
        fail('the link map names %s %d times' % (symbol, len(found)))
    return int(found[0], 16)


def main():
    program, link_map = sys.argv[1:3]
    data = bytearray(open(program, 'rb').read())
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    if data[pe:pe + 4] != b'PE\0\0':
        fail('%s is no PE file' % program)
    sections, optional_size = struct.unpack_from('<H12xH', data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from('<H', data, optional)[0]
    if magic not in DEPENDENT_LOAD_FLAGS_AT:
        fail('unknown optional header kind %#x' % magic)
    image_base = (struct.unpack_from('<I', data, optional + 28)[0] if magic == PE32
                  else struct.unpack_from('<Q', data, optional + 24)[0])
    directories_at = optional + (96 if magic == PE32 else 112)
    directory_count = struct.unpack_from('<I', data, directories_at - 4)[0]
    if directory_count <= LOAD_CONFIG_ENTRY:
        fail('the header has no load configuration entry')
    entry = directories_at + 8 * LOAD_CONFIG_ENTRY

    rva = symbol_address(open(link_map, encoding='utf-8', errors='replace').read(), SYMBOL) - image_base
    table = optional + optional_size
    for n in range(sections):
        size, address, raw_size, raw_at = struct.unpack_from('<IIII', data, table + 40 * n + 8)
        if address <= rva < address + min(size, raw_size):
            at = raw_at + rva - address
            break
    else:
        fail('%s lies in no section with file data' % SYMBOL)
    record_size = struct.unpack_from('<I', data, at)[0]
    flags_at = DEPENDENT_LOAD_FLAGS_AT[magic]
    if not flags_at + 2 <= record_size <= 0x200 or at + record_size > len(data):
        fail('the record at %#x says it is %d bytes long' % (rva, record_size))
    flags = struct.unpack_from('<H', data, at + flags_at)[0]

    before = struct.unpack_from('<II', data, entry)
    if before not in ((0, 0), (rva, record_size)):
        fail('the load configuration directory names %#x (%d bytes) already' % before)
    struct.pack_into('<II', data, entry, rva, record_size)
    checksum_at = optional + 64
    struct.pack_into('<I', data, checksum_at, pe_checksum(data, checksum_at))
    with open(program, 'r+b') as out:
        out.write(data)
    print('load configuration of %s: RVA %#x, %d bytes, DependentLoadFlags %#x' % (program, rva, record_size, flags))


if __name__ == '__main__':
    main()
