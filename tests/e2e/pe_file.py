"""A reader of the parts of a Windows program file the tests look at: its
machine, its sections and its resources (the manifest among them). Written
from the PE format's layout, for programs the build made; anything it does
not understand raises ValueError."""
import struct
import xml.etree.ElementTree as ElementTree

MACHINES = {0x14C: 'x86', 0x8664: 'x64', 0xAA64: 'arm64'}
RESOURCE_DIRECTORY = 2     # the third data directory: the resource table
RT_MANIFEST = 24
MANIFEST_ID = 1            # the manifest the loader reads for a program (CREATEPROCESS_MANIFEST_RESOURCE_ID)
ASM_V3 = '{urn:schemas-microsoft-com:asm.v3}'


class Section:
    def __init__(self, name, rva, virtual_size, raw_offset, raw_size):
        self.name, self.rva, self.virtual_size = name, rva, virtual_size
        self.raw_offset, self.raw_size = raw_offset, raw_size


class PeFile:
    def __init__(self, data):
        self.data = data
        if data[:2] != b'MZ':
            raise ValueError('no MZ header')
        pe, = struct.unpack_from('<I', data, 0x3C)
        if data[pe:pe + 4] != b'PE\0\0':
            raise ValueError('no PE header')
        machine, count, _, _, _, optional_size, _ = struct.unpack_from('<HHIIIHH', data, pe + 4)
        self.machine = MACHINES.get(machine, hex(machine))
        optional = pe + 24
        magic, = struct.unpack_from('<H', data, optional)
        directories = optional + (96 if magic == 0x10B else 112)
        self.directories = [struct.unpack_from('<II', data, directories + 8 * i) for i in range(16)]
        self.sections = []
        for i in range(count):
            at = optional + optional_size + 40 * i
            name = data[at:at + 8].rstrip(b'\0').decode('ascii')
            virtual_size, rva, raw_size, raw_offset = struct.unpack_from('<IIII', data, at + 8)
            self.sections.append(Section(name, rva, virtual_size, raw_offset, raw_size))
        # The program's own bytes: headers and sections; what follows (an
        # archive) is not the program's.
        self.end = max(s.raw_offset + s.raw_size for s in self.sections)

    def section_bytes(self, section):
        return self.data[section.raw_offset:section.raw_offset + section.raw_size]

    def offset(self, rva):
        for s in self.sections:
            if s.rva <= rva < s.rva + max(s.virtual_size, s.raw_size):
                return s.raw_offset + rva - s.rva
        raise ValueError('address %#x lies in no section' % rva)

    def resource_section(self):
        rva, _ = self.directories[RESOURCE_DIRECTORY]
        return next(s for s in self.sections if s.rva <= rva < s.rva + max(s.virtual_size, s.raw_size))

    def resources(self):
        """{(type, name, language): bytes}; a type or name given by a
        string is that string, one given by a number that number."""
        rva, size = self.directories[RESOURCE_DIRECTORY]
        if size == 0:
            return {}
        base = self.offset(rva)
        found = {}

        def label(value):
            if value & 0x80000000:
                at = base + (value & 0x7FFFFFFF)
                length, = struct.unpack_from('<H', self.data, at)
                return self.data[at + 2:at + 2 + 2 * length].decode('utf-16-le')
            return value

        def walk(at, path):
            _, _, _, _, named, numbered = struct.unpack_from('<IIHHHH', self.data, at)
            for i in range(named + numbered):
                name, target = struct.unpack_from('<II', self.data, at + 16 + 8 * i)
                key = path + (label(name),)
                if target & 0x80000000:
                    walk(base + (target & 0x7FFFFFFF), key)
                else:
                    data_rva, data_size, _, _ = struct.unpack_from('<IIII', self.data, base + target)
                    start = self.offset(data_rva)
                    found[key] = self.data[start:start + data_size]

        walk(base, ())
        return found

    def manifest(self):
        """The program's manifest: its text, as the one RT_MANIFEST resource
        with the program's number."""
        manifests = [v for (kind, name, _), v in self.resources().items() if kind == RT_MANIFEST]
        if len(manifests) != 1:
            raise ValueError('%d manifests' % len(manifests))
        named = [v for (kind, name, _), v in self.resources().items() if kind == RT_MANIFEST and name == MANIFEST_ID]
        if not named:
            raise ValueError('the manifest is not resource %d' % MANIFEST_ID)
        return named[0].decode('utf-8')


def execution_level(manifest_text):
    """(level, uiAccess) of the manifest's requestedExecutionLevel, read as XML."""
    root = ElementTree.fromstring(manifest_text.encode('utf-8'))
    levels = root.findall('.//%strustInfo/%ssecurity/%srequestedPrivileges/%srequestedExecutionLevel'
                          % (ASM_V3, ASM_V3, ASM_V3, ASM_V3))
    if len(levels) != 1:
        raise ValueError('%d requestedExecutionLevel elements' % len(levels))
    return levels[0].get('level'), levels[0].get('uiAccess')


def grow_certificate_table(signed, extra):
    """The attack on a signed file: the certificate table grown by `extra`,
    its size in the security directory and the certificate's length grown
    with it, which leaves the signature valid."""
    data = bytearray(signed)
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from('<H', data, optional)[0]
    entry = optional + (96 if magic == 0x10B else 112) + 4 * 8
    table_at, table_size = struct.unpack_from('<II', data, entry)
    if table_at + table_size != len(data):
        raise ValueError('the signed file does not end with its certificate table')
    struct.pack_into('<II', data, entry, table_at, table_size + len(extra))
    length = struct.unpack_from('<I', data, table_at)[0]
    struct.pack_into('<I', data, table_at, length + len(extra))
    return bytes(data) + extra


def read(path):
    with open(path, 'rb') as f:
        return PeFile(f.read())
