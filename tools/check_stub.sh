#!/usr/bin/env bash
# Checks a built stub and prints its size:
#  - it imports only from DLLs that Windows never looks for in the program's
#    own folder: the known DLLs kernel32, user32, gdi32, advapi32, shell32 and
#    ole32, and comctl32, which the common-controls manifest redirects. Any
#    other import (bcrypt.dll, for one) would be resolved before the
#    program's first instruction, from a downloads folder if one lay there;
#  - its load configuration directory is set (DependentLoadFlags, see
#    app/load_config.cpp);
#  - it holds no byte pair 50 4B ("PK"), so no ZIP record signature can be
#    found in the stub instead of in the appended archive;
#  - it has no static constructors (nothing would run them).
#   check_stub.sh STUB.exe OBJDUMP
set -euo pipefail
stub=$1
objdump=${2:-objdump}
fail=0

headers=$("$objdump" -p "$stub")
dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
for dll in $dlls; do
  case "$dll" in
    kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|ole32.dll|comctl32.dll) ;;
    *) echo "check_stub: $stub imports from $dll" >&2; fail=1 ;;
  esac
done

if ! grep -q -E '^Entry a [0-9a-f]*[1-9a-f][0-9a-f]* [0-9a-f]*[1-9a-f][0-9a-f]* Load Configuration Directory' <<<"$headers"; then
  echo "check_stub: $stub has no load configuration directory" >&2
  fail=1
fi

if LC_ALL=C grep -q -a -F 'PK' "$stub"; then
  offset=$(LC_ALL=C grep -a -b -o -F 'PK' "$stub" | head -1 | cut -d: -f1)
  echo "check_stub: $stub holds the bytes 50 4B at offset $offset" >&2
  fail=1
fi

if "$objdump" -h "$stub" | grep -q -E '\.(ctors|init_array)'; then
  echo "check_stub: $stub has static constructors" >&2
  fail=1
fi

[ $fail = 0 ] || exit 1
echo "stub $(basename "$(dirname "$stub")")/$(basename "$stub"): $(stat -c %s "$stub") bytes, imports: $(echo $dlls)"
