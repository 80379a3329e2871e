#!/usr/bin/env bash
# A picture of the main dialog as Wine draws it under Xvfb: packs a small
# archive, starts the stub with it, lets the test driver capture the dialog
# window, and converts the picture to PNG.
#   screenshot.sh OUT.png [STUB.exe]
set -euo pipefail
cd "$(dirname "$0")/.."
png=$1
stub=${2:-build/win32/sfx.exe}
work=build/screenshot
rm -rf "$work"
mkdir -p "$work/Programme/Beispiel"

python3 tools/pack_folder.py examples/demo "$work/payload.zip"
cat "$stub" "$work/payload.zip" > "$work/setup.exe"
z() { echo "Z:$(realpath "$1" | tr / '\\')"; }
cat > "$work/steps.txt" <<STEPS
wait-dialog Quarvo SFX-Archiv
sleep 300
shot $(z "$work")\\dialog.bmp
click 2
wait-exit
STEPS
tools/wine-run build/win64/tests/driver.exe --timeout 60000 --steps "$(z "$work/steps.txt")" \
  --cwd "$(z "$work/Programme/Beispiel")" -- "$(z "$work/setup.exe")" >"$work/driver.out"
tools/wine-session stop
convert "$work/dialog.bmp" "$png"
echo "screenshot: $png"
