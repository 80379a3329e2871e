#!/usr/bin/env bash
# Runs the extraction fuzzer for a bounded time on a corpus folder.
#
#   run_fuzzer.sh [--fresh] FUZZER SEEDS CORPUS WORK SECONDS
#
# The seeds are copied into CORPUS first (files already there are kept;
# --fresh empties CORPUS before). New inputs libFuzzer finds are added to
# CORPUS. WORK receives the log (fuzz.log) and crashing inputs (artifacts/).
# The fuzzer's sandbox lives in a scratch folder, in memory where /dev/shm
# allows (twice the speed of a disk), removed at the end. Ends with a summary
# line: seconds run, executions per second and the corpus size in files.
# Fails when the fuzzer found a crash, a leak, a timeout or an escape from the
# destination folder.
set -euo pipefail

fresh=0
if [[ ${1:-} == --fresh ]]; then
  fresh=1
  shift
fi
if [[ $# -ne 5 ]]; then
  echo "usage: $0 [--fresh] FUZZER SEEDS CORPUS WORK SECONDS" >&2
  exit 2
fi
fuzzer=$1 seeds=$2 corpus=$3 work=$4 seconds=$5

if [[ $fresh -eq 1 ]]; then rm -rf "$corpus"; fi
mkdir -p "$corpus" "$work/artifacts"
cp -n "$seeds"/* "$corpus"/
# Absolute: a harness may change its current folder.
corpus=$(cd "$corpus" && pwd)
work=$(cd "$work" && pwd)
if [[ -d /dev/shm && -w /dev/shm ]]; then
  scratch=$(mktemp -d /dev/shm/sfx-fuzz.XXXXXX)
else
  scratch=$(mktemp -d "$work/scratch.XXXXXX")
fi
trap 'rm -rf -- "$scratch"' EXIT

started=$(date +%s)
status=0
TMPDIR="$scratch" "$fuzzer" "$corpus" \
  -max_total_time="$seconds" -max_len=65536 -timeout=25 -print_final_stats=1 \
  -dict="$(dirname "$0")/zip.dict" \
  -artifact_prefix="$work/artifacts/" >"$work/fuzz.log" 2>&1 || status=$?
ran=$(( $(date +%s) - started ))

execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/fuzz.log" | tail -n 1)
files=$(find "$corpus" -maxdepth 1 -type f | wc -l)
if [[ $status -ne 0 ]]; then
  tail -n 60 "$work/fuzz.log"
  echo "fuzzer failed (exit $status) after ${ran} s; the input is in $work/artifacts/" >&2
fi
echo "fuzzing ran ${ran} s, ${execs:-0} executions ($(( ${execs:-0} / (ran > 0 ? ran : 1) )) per second); corpus $corpus: $files files"
exit "$status"
