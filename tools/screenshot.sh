#!/usr/bin/env bash
# Pictures of the dialogs as Wine draws them under Xvfb: the main dialog with
# a small archive, then the replace, rename and password prompts of a run into
# a folder where a file exists already and an entry is encrypted, and last a
# run with Japanese names, a run under way with its progress bar, and the
# main dialog and the replace question in English. The test driver captures
# each window; the pictures are converted to PNG.
#   screenshot.sh OUT_FOLDER [STUB.exe]
#   -> main-dialog.png prompt-replace.png prompt-rename.png prompt-password.png
#      main-dialog-japanese.png prompt-replace-japanese.png main-dialog-progress.png
#      main-dialog-english.png prompt-replace-english.png
set -euo pipefail
cd "$(dirname "$0")/.."
out=$1
stub=${2:-build/win32/sfx.exe}
work=build/screenshot
rm -rf "$work"
mkdir -p "$work/Programme/Beispiel" "$work/prompts/quelle" "$work/prompts/ziel"
# The work folder is drive S: of the Wine session, so that the pictures show
# short paths of their own (S:\Programme\Beispiel), not the build's.
tools/wine-session start >/dev/null
eval "$(tools/wine-session env)"
work_abs=$(realpath "$work")
ln -sfn "$work_abs" "$WINEPREFIX/dosdevices/s:"
trap 'rm -f "$WINEPREFIX/dosdevices/s:"' EXIT
z() {
  local rel
  rel=$(realpath -m --relative-to="$work_abs" "$1")
  if [ "$rel" = . ]; then echo 'S:'; else echo "S:\\${rel//\//\\}"; fi
}
drive() {   # drive STEPS_FILE FOLDER SFX
  tools/wine-run build/win64/tests/driver.exe --timeout 60000 --steps "$(z "$1")" \
    --cwd "$(z "$2")" -- "$(z "$3")" >"$1.out"
}

python3 tools/pack_folder.py examples/demo "$work/payload.zip"
cat "$stub" "$work/payload.zip" > "$work/setup.exe"
cat > "$work/main.steps" <<STEPS
wait-dialog Quarvo SFX-Archiv
sleep 300
shot $(z "$work")\\main-dialog.bmp
click 2
wait-exit
STEPS
drive "$work/main.steps" "$work/Programme/Beispiel" "$work/setup.exe"

# handbuch.txt, first in the archive, is encrypted; liesmich.txt exists in
# the destination.
p=$work/prompts
printf 'Neue Fassung\r\n' > "$p/quelle/liesmich.txt"
printf 'Alte Fassung\r\n' > "$p/ziel/liesmich.txt"
printf 'Vertraulich\r\n' > "$p/quelle/handbuch.txt"
(cd "$p/quelle" && 7z a -tzip -mm=Copy ../payload.zip liesmich.txt >/dev/null &&
  7z a -tzip -mm=Copy -mem=ZipCrypto -pgeheim ../payload.zip handbuch.txt >/dev/null)
cat "$stub" "$p/payload.zip" > "$p/setup.exe"
{
  echo "wait-dialog Quarvo SFX-Archiv"
  echo "click 1"
  echo "wait-dialog Passwort eingeben"
  echo "type 101 geheim"
  echo "sleep 300"
  echo "shot $(z "$work")\\prompt-password.bmp"
  echo "click 1"
  echo "wait-gone"
  echo "wait-dialog Ersetzung bestätigen"
  echo "sleep 300"
  echo "shot $(z "$work")\\prompt-replace.bmp"
  echo "click 110"
  echo "wait-dialog Umbenennen"
  echo "sleep 300"
  echo "shot $(z "$work")\\prompt-rename.bmp"
  echo "click 2"
  echo "wait-gone"
  echo "wait-dialog Ersetzung bestätigen"
  echo "click 109"
  echo "wait-exit"
} > "$p/prompts.steps"
drive "$p/prompts.steps" "$p/ziel" "$p/setup.exe"

# Japanese names: a script in UTF-8 gives the title and the text, the
# destination folder has a Japanese name, and a file of a Japanese name
# exists there. The replace question shows that name; behind it, the main
# dialog lists the entries so far.
j=$work/japanisch
mkdir -p "$j/quelle/説明書" "$j/インストール先/説明書"
printf '新しい版\r\n' > "$j/quelle/説明書/はじめにお読みください.txt"
printf '古い版\r\n' > "$j/インストール先/説明書/はじめにお読みください.txt"
printf '[設定]\r\n' > "$j/quelle/設定ファイル.ini"
python3 tools/pack_folder.py "$j/quelle" "$j/payload.zip" \
  --comment $'Title=サンプル 2.0 のセットアップ\r\nText=サンプル 2.0 をインストールします。'
cat "$stub" "$j/payload.zip" > "$j/setup.exe"
cat > "$j/steps" <<STEPS
wait-dialog サンプル 2.0 のセットアップ
click 1
wait-dialog Ersetzung bestätigen
sleep 300
shot $(z "$work")\\prompt-replace-japanese.bmp
wait-dialog-ending サンプル 2.0 のセットアップ
shot $(z "$work")\\main-dialog-japanese.bmp
wait-dialog Ersetzung bestätigen
click 108
wait-exit
STEPS
drive "$j/steps" "$j/インストール先" "$j/setup.exe"

# A run under way: a small file, then 384 MB of zeros (deflated to well
# under a megabyte), written long enough for the picture to catch the bar
# and the percentage in the caption part of the way.
g=$work/fortschritt
mkdir -p "$g/ziel"
python3 - "$g/payload.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:
    z.writestr('liesmich.txt', 'Beispiel 2.0\r\n')
    with z.open('daten/beispiel.dat', 'w', force_zip64=True) as member:
        block = bytes(1 << 20)
        for _ in range(384):
            member.write(block)
    z.comment = 'Title=Beispiel 2.0 Setup'.encode('cp850')
PY
cat "$stub" "$g/payload.zip" > "$g/setup.exe"
# Pictures every quarter second, each with the caption as it stood then;
# of those taken during the run (a percentage in the caption), the one
# nearest half way is kept.
# The run may end before the last picture: its steps may fail.
{
  echo "wait-dialog Beispiel 2.0 Setup"
  echo "click 1"
  for i in 1 2 3 4 5 6 7 8; do
    echo "sleep 250"
    echo "shot $(z "$work")\\fortschritt-$i.bmp"
    echo "caption"
  done
  echo "wait-exit"
} > "$g/steps"
drive "$g/steps" "$g/ziel" "$g/setup.exe" || true
picked=$(awk 'function off(p) { return p > 50 ? p - 50 : 50 - p }
  /^shot /{shot=$2}
  /^caption [0-9]+ % - /{if ($2 > 0 && $2 < 100 && (kept == "" || off($2) < off(percent))) {kept=shot; percent=$2}}
  END{if (kept != "") print kept, percent}' "$g/steps.out")
[ -n "$picked" ] || { echo "screenshot: no picture of the run under way" >&2; cat "$g/steps.out" >&2; exit 1; }
echo "screenshot: the run under way at ${picked#* } %"
picked=${picked%% *}
cp "$work/${picked##*\\}" "$work/main-dialog-progress.bmp"

# English: Language=en with an English title, the same replace question as
# above.
e=$work/englisch
mkdir -p "$e/ziel"
printf 'Old version\r\n' > "$e/ziel/readme.txt"
printf 'New version\r\n' > "$e/readme.txt"
(cd "$e" && 7z a -tzip -mm=Copy payload.zip readme.txt >/dev/null)
python3 - "$e/payload.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'a') as z:
    z.comment = ('Language=en\r\nTitle=Beispiel 2.0 Setup\r\nTitle.en=Example 2.0 Setup\r\n'
                 'Text.en=This program installs Example 2.0.').encode('cp850')
PY
cat "$stub" "$e/payload.zip" > "$e/setup.exe"
cat > "$e/steps" <<STEPS
wait-dialog Example 2.0 Setup
sleep 300
shot $(z "$work")\\main-dialog-english.bmp
click 1
wait-dialog Confirm File Replace
sleep 300
shot $(z "$work")\\prompt-replace-english.bmp
click 109
wait-exit
STEPS
drive "$e/steps" "$e/ziel" "$e/setup.exe"
tools/wine-session stop

for name in main-dialog prompt-replace prompt-rename prompt-password main-dialog-japanese prompt-replace-japanese \
    main-dialog-progress main-dialog-english prompt-replace-english; do
  convert "$work/$name.bmp" "$out/$name.png"
  echo "screenshot: $out/$name.png"
done
