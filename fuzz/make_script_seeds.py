#!/usr/bin/env python3
"""Seeds for fuzz_script: program files whose tail the stub parses before it
extracts anything. Each seed is a whole file: PE headers (a small made-up
set, or a real stub when one is given), an archive with a script as its
comment, and for the signed ones a certificate table behind it.

    make_script_seeds.py OUT_DIR [STUB]

With STUB and osslsigncode on the machine, a real stub is also signed with a
throwaway certificate made on the spot, and the attacks on it are seeded: a
second archive inside the certificate table and one behind it."""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

SCRIPTS = [
    'Title=Beispiel\r\nText=Hallo %USERNAME%\r\nPath=Beispiel\\2.0\r\nSetup=setup.exe /q\r\nSilent=1',
    'TempMode=Installieren?@Beispiel\r\nOverwrite=2\r\nDelete=alt.dll\r\nDelete=..\\draussen.txt\r\nZoneMark=0',
    'Path=.\\ziel\r\nDelete=COM1\r\nDelete=unter\\datei.txt\r\nTitle=\x84\x94\x81',
]


def zip_with(comment, members=(('liesmich.txt', b'Hallo\r\n'),)):
    out = io.BytesIO()
    with zipfile.ZipFile(out, 'w') as archive:
        for name, data in members:
            archive.writestr(name, data)
        archive.comment = comment
    return out.getvalue()


def pe_headers(table_at=0, table_size=0, size=1024):
    """DOS header, PE signature, COFF header and a PE32 optional header whose
    security directory names the certificate table."""
    out = bytearray(size)
    out[0:2] = b'MZ'
    struct.pack_into('<I', out, 0x3C, 0x40)
    out[0x40:0x44] = b'PE\0\0'
    struct.pack_into('<H', out, 0x40 + 4 + 16, 96 + 16 * 8)   # SizeOfOptionalHeader
    optional = 0x40 + 24
    struct.pack_into('<H', out, optional, 0x10B)
    struct.pack_into('<I', out, optional + 92, 16)            # NumberOfRvaAndSizes
    struct.pack_into('<II', out, optional + 96 + 4 * 8, table_at, table_size)
    return bytes(out)


def signed(archive, table):
    body = b'\x90' * 2000 + archive
    end = 1024 + len(body)
    padding = (8 - end % 8) % 8
    return pe_headers(end + padding, len(table)) + body + b'\0' * padding + table


def certificate_table(extra=b''):
    # WIN_CERTIFICATE: length, revision 2.0, type PKCS#7, then the blob.
    blob = b'\x30\x82' + b'\x5a' * 600 + extra
    return struct.pack('<IHH', 8 + len(blob), 0x0200, 0x0002) + blob


def grow_table(signed_file, extra):
    """The attack: the certificate table grown by `extra`, its size in the
    security directory and the certificate's length grown with it."""
    data = bytearray(signed_file)
    pe = struct.unpack_from('<I', data, 0x3C)[0]
    optional = pe + 24
    magic = struct.unpack_from('<H', data, optional)[0]
    entry = optional + (96 if magic == 0x10B else 112) + 4 * 8
    table_at, table_size = struct.unpack_from('<II', data, entry)
    struct.pack_into('<II', data, entry, table_at, table_size + len(extra))
    length = struct.unpack_from('<I', data, table_at)[0]
    struct.pack_into('<I', data, table_at, length + len(extra))
    return bytes(data[:table_at + table_size]) + extra + bytes(data[table_at + table_size:])


def main():
    out, stub = sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None
    os.makedirs(out, exist_ok=True)
    planted = zip_with(b'Setup=setup.bat\r\nDelete=liesmich.txt', (('setup.bat', b'boese'),))
    seeds = {}
    for number, script in enumerate(SCRIPTS):
        archive = zip_with(script.encode('cp850', errors='replace') if isinstance(script, str) else script)
        seeds['unsigned-%d' % number] = pe_headers() + b'\x90' * 2000 + archive
        seeds['signed-%d' % number] = signed(archive, certificate_table())
    seeds['signed-inside'] = grow_table(seeds['signed-0'], planted)
    seeds['signed-behind'] = seeds['signed-0'] + planted
    seeds['member-is-a-zip'] = pe_headers() + zip_with(b'', (('liesmich.txt', b'x'), ('inner.zip', planted)))
    # A script in UTF-8 behind the byte-order mark.
    bom = '\ufeffTitle=日本語\r\nPath=%TEMP%\\Ελληνικά\r\nDelete=..\\ж.txt\r\nTempMode=Фраза?@Титул'.encode()
    seeds['utf8-script'] = pe_headers() + b'\x90' * 2000 + zip_with(bom)

    if stub and os.path.exists(stub) and shutil.which('osslsigncode') and shutil.which('openssl'):
        work = tempfile.mkdtemp()
        try:
            unsigned = os.path.join(work, 'unsigned.exe')
            with open(unsigned, 'wb') as f:
                f.write(open(stub, 'rb').read() + zip_with(SCRIPTS[0].encode('cp850')))
            key, cert, real = (os.path.join(work, n) for n in ('key.pem', 'cert.pem', 'signed.exe'))
            quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
            subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-keyout', key,
                            '-out', cert, '-days', '2', '-subj', '/CN=Seed'], **quiet)
            subprocess.run(['osslsigncode', 'sign', '-certs', cert, '-key', key, '-in', unsigned,
                            '-out', real], **quiet)
            seeds['real-unsigned'] = open(unsigned, 'rb').read()
            seeds['real-signed'] = open(real, 'rb').read()
            seeds['real-signed-inside'] = grow_table(seeds['real-signed'], planted)
            seeds['real-signed-behind'] = seeds['real-signed'] + planted
        finally:
            shutil.rmtree(work, ignore_errors=True)

    for name, data in seeds.items():
        with open(os.path.join(out, name + '.exe'), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
