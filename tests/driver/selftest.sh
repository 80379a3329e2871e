#!/usr/bin/env bash
# Self-test of the end-to-end test driver: runs driver.exe against the
# fixture dialog program and checks every line the driver prints, its exit
# code and the screenshots it writes. Builds nothing. This file is UTF-8, as
# the driver's arguments, step files and output are.
#
# usage: selftest.sh DRIVER_EXE FIXTURE_EXE [RUNNER...]
#   RUNNER is the command that runs a Windows program, e.g.
#   /usr/lib/wine/wine64 (with WINEPREFIX and DISPLAY set by the caller);
#   leave it out on Windows.
# Exits 0 when all cases pass, 1 when one fails, 2 on bad usage.

set -u

if [ $# -lt 2 ]; then
    echo "usage: $0 DRIVER_EXE FIXTURE_EXE [RUNNER...]" >&2
    exit 2
fi

absolute() { (cd "$(dirname "$1")" && echo "$(pwd)/$(basename "$1")"); }
DRIVER=$(absolute "$1")
FIXTURE=$(absolute "$2")
shift 2
RUNNER=("$@")
for f in "$DRIVER" "$FIXTURE"; do
    [ -f "$f" ] || { echo "selftest: no such file: $f" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/driver-selftest.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# Blanks in the program name and in the folder test the driver's quoting.
PROGRAM="probe dialog.exe"
cp "$FIXTURE" "$WORK/$PROGRAM"
mkdir "$WORK/arbeits ordner"
cd "$WORK" || exit 2

FAILED=0
fail() {
    echo "FAIL $CASE: $*"
    echo "  --- stdout"; sed 's/^/  | /' "$CASE.out"
    echo "  --- stderr"; sed 's/^/  | /' "$CASE.err"
    FAILED=1
}

# run NAME EXPECTED_RC DRIVER_ARGS... -- runs the driver in $WORK.
run() {
    CASE=$1
    local want_rc=$2
    shift 2
    echo "case $CASE"
    "${RUNNER[@]}" "$DRIVER" "$@" > "$CASE.out" 2> "$CASE.err"
    local rc=$?
    [ "$rc" -eq "$want_rc" ] || fail "exit code $rc, expected $want_rc"
}

# Does line $1 match expected line $2? "{any}" in $2 stands for any text
# (used for parts that depend on the machine, like a full path).
line_matches() {
    local actual=$1 expected=$2
    case "$expected" in
        *"{any}"*)
            local prefix=${expected%%"{any}"*} suffix=${expected#*"{any}"}
            [ ${#actual} -ge $((${#prefix} + ${#suffix})) ] &&
                [ "${actual:0:${#prefix}}" == "$prefix" ] &&
                [ "${actual:${#actual}-${#suffix}}" == "$suffix" ]
            ;;
        *) [ "$actual" == "$expected" ] ;;
    esac
}

# expect_exactly LINE... -- the case printed exactly these lines.
expect_exactly() {
    local -a actual
    mapfile -t actual < "$CASE.out"
    if [ ${#actual[@]} -ne $# ]; then
        fail "printed ${#actual[@]} lines, expected $#:$(printf '\n  > %s' "$@")"
        return
    fi
    local i=0 expected
    for expected in "$@"; do
        if ! line_matches "${actual[$i]}" "$expected"; then
            fail "line $((i + 1)) is '${actual[$i]}', expected '$expected'"
            return
        fi
        i=$((i + 1))
    done
}

# expect_line LINE -- the case printed this line somewhere.
expect_line() {
    local line
    while IFS= read -r line; do
        line_matches "$line" "$1" && return
    done < "$CASE.out"
    fail "no line '$1'"
}

# A 24-bit BMP whose size matches its header and whose pixels are not all
# one colour (a failed capture leaves a blank picture).
check_bmp() {
    local file=$1
    [ -s "$file" ] || { fail "no picture $file"; return; }
    local -a h
    h=($(od -An -v -tu1 -N54 "$file"))
    local magic="${h[0]} ${h[1]}"
    local size=$((h[2] + h[3] * 256 + h[4] * 65536 + h[5] * 16777216))
    local width=$((h[18] + h[19] * 256 + h[20] * 65536))
    local height=$((h[22] + h[23] * 256 + h[24] * 65536))
    local bits=${h[28]}
    [ "$magic" == "66 77" ] || { fail "$file does not start with BM"; return; }
    [ "$bits" -eq 24 ] || { fail "$file has $bits bits per pixel"; return; }
    [ "$size" -eq "$(wc -c < "$file")" ] || { fail "$file size mismatch"; return; }
    local stride=$(((width * 3 + 3) / 4 * 4))
    [ "$size" -eq $((54 + stride * height)) ] ||
        { fail "$file: ${width}x$height does not fit its size"; return; }
    [ "$width" -ge 100 ] && [ "$height" -ge 50 ] ||
        { fail "$file is only ${width}x$height"; return; }
    local colours
    colours=$(tail -c +55 "$file" | od -An -v -tx1 | tr -s ' ' '\n' | sort -u | wc -l)
    [ "$colours" -gt 4 ] || fail "$file looks blank"
}

# --- The main path: every step that reads or operates the dialog. --------
# The step file uses CR LF, a comment and a blank line; the last step comes
# from --step to show that both sources are run in order.
printf '%s\r\n' \
    "# Probe-Dialog bedienen" \
    "wait-dialog Probe" \
    "list 103" \
    "" \
    "text 102" \
    "text 104" \
    "text 106" \
    "enabled 105" \
    "enabled 1" \
    'set-text 101 C:\Ziel Ordner\a b' \
    "text 101" \
    "shot probe.bmp" \
    "click 1" \
    "wait-msgbox" > main.steps
run main 0 --cwd "arbeits ordner" --steps main.steps --step wait-exit \
    -- "$PROGRAM" -x "a b"
expect_exactly \
    "seen #32770|Probe" \
    "dialog Probe" \
    "list-count 4" \
    "list 0 erste.txt" \
    'list 1 Ordner\\zweite.txt' \
    "list 2 Größe.txt" \
    "list 3 日本.txt" \
    "text 102 -x a b" \
    'text 104 {any}\\arbeits ordner' \
    'text 106 {any}\\probe dialog.exe' \
    "enabled 105 0" \
    "enabled 1 1" \
    'text 101 C:\\Ziel Ordner\\a b' \
    "shot probe.bmp" \
    "seen #32770|Fehler" \
    'msgbox Fehler|Zeile eins\nZeile zwei' \
    "exit 7"
check_bmp probe.bmp

# --- Typing into a field, Escape, and waiting for the dialog to close. ---
printf '%s\r\n' "wait-dialog Probe" "type 101 Grüße 1" "text 101" key-escape wait-gone \
    wait-exit > keys.steps
run keys 0 --steps keys.steps -- "$PROGRAM"
expect_exactly "seen #32770|Probe" "dialog Probe" "text 101 Grüße 1" "gone Probe" "exit 8"

# --- The caption, a progress bar and the list of controls, with the dialog
# found by the end of its caption. Control places depend on the font: one
# line is checked for their form.
run controls 0 --cwd "arbeits ordner" --step "wait-dialog-ending robe" --step caption --step "progress 107" \
    --step controls --step key-escape --step wait-exit -- "$PROGRAM" -x "a b"
expect_exactly "seen #32770|Probe" "dialog Probe" "caption Probe" "progress 107 50 200" \
    "control 102 Static {any} -x a b" "control 104 Static {any}\\\\arbeits ordner" "control 103 ListBox {any}" \
    "control 101 Edit {any}" "control 106 Static {any}\\\\$PROGRAM" "control 107 msctls_progress32 {any}" \
    "control 105 Button {any} Weiter" "control 1 Button {any} Entpacken" "exit 8"
grep -qE '^control 1 Button [0-9]+,[0-9]+,[0-9]+,[0-9]+ Entpacken$' controls.out ||
    fail "no place x,y,width,height on the button's line"

# --- Names and texts outside code page 1252. -----------------------------
# The program under a name with a fullwidth letter and under a Japanese one,
# in a folder with a Cyrillic name and with such an argument: the driver must
# start it by its real name (the fixture shows the file it runs from) and
# hand on the folder and the argument unchanged.
mkdir "Ordner ж"
for name in "ｓetup.exe" "日本.exe"; do
    cp "$FIXTURE" "$WORK/$name"
    run "name-$name" 0 --cwd "Ordner ж" --step "wait-dialog Probe" \
        --step "text 106" --step "text 104" --step "text 102" --step key-escape \
        --step wait-exit -- "$name" -x "Ärger ж"
    expect_exactly "seen #32770|Probe" "dialog Probe" "text 106 {any}\\\\$name" \
        'text 104 {any}\\Ordner ж' "text 102 -x Ärger ж" "exit 8"
done

# The variant -r shows a Cyrillic caption and message box, read back exactly
# with the Japanese list line; typed and set texts outside the code page (a
# character beyond the first 64K among them) come back unchanged. The step
# file has a non-ANSI name and starts with a byte order mark, as Windows
# editors write it; the picture goes to a non-ANSI name.
STEPS="texte ж.steps"
printf '\xef\xbb\xbf' > "$STEPS"
printf '%s\r\n' \
    "wait-dialog-ending оба" \
    "caption" \
    "list 103" \
    "type 101 Grüße ж日本😀" \
    "text 101" \
    'set-text 101 Ж:\日本\ｓ' \
    "text 101" \
    "shot bild ж.bmp" \
    "click 1" \
    "wait-msgbox" \
    "wait-exit" >> "$STEPS"
run unicode-texts 0 --steps "$STEPS" -- "$PROGRAM" -r
expect_exactly \
    "seen #32770|Проба" \
    "dialog Проба" \
    "caption Проба" \
    "list-count 4" \
    "list 0 erste.txt" \
    'list 1 Ordner\\zweite.txt' \
    "list 2 Größe.txt" \
    "list 3 日本.txt" \
    "text 101 Grüße ж日本😀" \
    'text 101 Ж:\\日本\\ｓ' \
    "shot bild ж.bmp" \
    "seen #32770|Ошибка" \
    'msgbox Ошибка|Файл «日本.txt»\nfehlt' \
    "exit 7"
check_bmp "bild ж.bmp"

# --- Listing windows; a program left running is reported and stopped. ----
run windows 0 --step "wait-dialog Probe" --step "sleep 50" --step windows \
    -- "$PROGRAM"
expect_line "window #32770|Probe|1"
expect_line "still-running"

# --- A run that shows no window: no "seen" line at all. ------------------
run quiet 0 --step wait-exit -- "$PROGRAM" -q
expect_exactly "exit 5"

# --- Failing steps: an error line and exit code 2. -----------------------
run ended-early 2 --step "wait-dialog Probe" -- "$PROGRAM" -q
expect_exactly "error wait-dialog Probe{any}"

# The fixture ends with code 9 if the greyed-out button gets pressed.
run disabled-click 2 --step "wait-dialog Probe" --step "click 105" \
    --step wait-exit -- "$PROGRAM"
expect_exactly "seen #32770|Probe" "dialog Probe" "error click 105{any}"

run missing-control 2 --step "wait-dialog Probe" --step "text 999" \
    -- "$PROGRAM"
expect_exactly "seen #32770|Probe" "dialog Probe" "error text 999{any}"

# The steps begin when the program is ready for input, which is when the
# fixture shows its dialog; with -q it shows none, so no "seen" line races
# with the error.
run no-dialog-yet 2 --step "text 101" -- "$PROGRAM" -q
expect_exactly "error text 101: no current dialog{any}"

run no-program 2 --step wait-exit -- "gibt es nicht.exe"
expect_exactly "error start{any}"

# --- The time limit: "timeout", exit code 3, well before the default. It
# counts from when the program is ready for input, so its start, however
# slow, cannot use it up before the dialog is there. -----------------------
START=$(date +%s)
run timeout 3 --timeout 5000 --step "wait-dialog Nichtda" -- "$PROGRAM"
expect_exactly "seen #32770|Probe" "timeout"
[ $(($(date +%s) - START)) -lt 25 ] || fail "took far longer than 5 s"

run msgbox-timeout 3 --timeout 5000 --step "wait-dialog Probe" \
    --step wait-msgbox -- "$PROGRAM"
expect_exactly "seen #32770|Probe" "dialog Probe" "timeout"

# The fixture's variant -d spends 3 s before its dialog without taking
# input, longer than the whole limit: counted from the start, the limit
# would run out before the dialog.
run slow-start 3 --timeout 2000 --step "wait-dialog Probe" \
    --step wait-msgbox -- "$PROGRAM" -d
expect_exactly "seen #32770|Probe" "dialog Probe" "timeout"

# The start has a limit of its own: a program that does not get ready
# within it ends the run the same way.
run start-timeout 3 --start-timeout 1000 --step "wait-dialog Probe" \
    -- "$PROGRAM" -d
expect_exactly "timeout"

# --- Bad usage: exit code 1, nothing on stdout, a reason on stderr. ------
# A step file in code page 1252 is refused, not half understood.
printf 'wait-dialog Gr\xf6\xdfe\r\n' > ansi.steps
USAGE_CASES=(
    "no-separator|--step wait-exit x.exe"
    "no-program|--step wait-exit --"
    "unknown-option|--bogus -- x.exe"
    "unknown-step|--step frobnicate -- x.exe"
    "bad-id|--step text abc -- x.exe"
    "id-too-big|--step text 70000 -- x.exe"
    "no-caption|--step wait-dialog -- x.exe"
    "no-ending|--step wait-dialog-ending -- x.exe"
    "progress-no-id|--step progress -- x.exe"
    "sleep-no-time|--step sleep -- x.exe"
    "zero-timeout|--timeout 0 -- x.exe"
    "zero-start-timeout|--start-timeout 0 -- x.exe"
    "steps-not-utf8|--steps ansi.steps -- x.exe"
    "no-steps-file|--steps gibt-es-nicht.txt -- x.exe"
)
for entry in "${USAGE_CASES[@]}"; do
    name=usage-${entry%%|*}
    IFS='|' read -r _ argline <<< "$entry"
    # Split the argument line at blanks; none of these cases needs quoting.
    read -r -a args <<< "$argline"
    run "$name" 1 "${args[@]}"
    [ -s "$name.out" ] && fail "printed to stdout"
    grep -q "usage:" "$name.err" || fail "no usage text on stderr"
done
# A step taking no argument must reject one (blank inside a single --step).
run usage-wait-exit-argument 1 --step "wait-exit 5" -- x.exe
run usage-caption-argument 1 --step "caption x" -- x.exe
run usage-controls-argument 1 --step "controls 1" -- x.exe

if [ "$FAILED" -ne 0 ]; then
    echo "driver self-test FAILED"
    exit 1
fi
echo "driver self-test passed"
