#!/usr/bin/env bash
# The main job end to end: pack examples/demo into a ZIP, append it to the
# shipping 32-bit stub, run the result silently under Wine in a fresh folder
# and show what happened.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/demo
rm -rf "$out"
mkdir -p "$out/ziel"

python3 tools/pack_folder.py examples/demo "$out/payload.zip"
cat build/win32/sfx.exe "$out/payload.zip" > "$out/setup.exe"
echo "demo: $out/setup.exe = stub ($(stat -c %s build/win32/sfx.exe) bytes) + archive ($(stat -c %s "$out/payload.zip") bytes)"

echo "demo: running 'setup.exe -s' under Wine in $out/ziel ..."
status=0
(cd "$out/ziel" && ../../../tools/wine-run ../setup.exe -s) || status=$?
tools/wine-session stop
echo "demo: exit code $status (0 = no errors, 1 = errors, 2 = cancelled)"

count=$(find "$out/ziel" -mindepth 1 | wc -l)
if [ "$count" -eq 0 ]; then
  echo "demo: nothing was extracted: the stub finds its archive but has no extraction engine yet."
else
  echo "demo: extracted into $out/ziel:"
  (cd "$out/ziel" && find . -mindepth 1 | sort | sed 's|^\./|  |')
fi
exit $status
