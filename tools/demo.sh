#!/usr/bin/env bash
# The main job end to end: mksfx packs examples/demo with a script into an
# SFX, which then runs silently under Wine in a fresh folder and starts the
# example's setup.bat there (it leaves setup-lief.txt behind).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/demo
rm -rf "$out"
mkdir -p "$out/ziel"

build/host/packer/mksfx -o "$out/setup.exe" --title "Quarvo Demo" \
  --text "Das Beispiel enthält eine Datei mit Umlauten im Namen." --silent \
  --setup "setup.bat /demo" examples/demo
build/host/packer/mksfx --list "$out/setup.exe"

echo "demo: running 'setup.exe' under Wine in $out/ziel ..."
status=0
(cd "$out/ziel" && ../../../tools/wine-run ../setup.exe) || status=$?
# The stub does not wait for the setup program (only in TempMode): give it
# a moment before the Wine session ends. A caller with a session of its own
# (the documentation's check, inside make test) keeps it running.
for _ in $(seq 40); do [ -s "$out/ziel/setup-lief.txt" ] && break; sleep 0.5; done
[ -n "${SFX_KEEP_WINE_SESSION:-}" ] || tools/wine-session stop
echo "demo: exit code $status (0 = no errors, 1 = errors, 2 = cancelled)"
echo "demo: extracted into $out/ziel:"
(cd "$out/ziel" && find . -mindepth 1 | sort | sed 's|^\./|  |')
exit $status
