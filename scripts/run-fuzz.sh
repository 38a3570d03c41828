#!/bin/bash
# Builds the fuzz entries (tests/fuzz) with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz/ and runs each for SECONDS seconds on
# $TABRINEL_FUZZ_JOBS cores (default 8): $TABRINEL_FUZZ_FORK processes per entry (default
# 1, libFuzzer's -fork), as many entries at a time as the cores allow. $TABRINEL_FUZZ_RUNS,
# when set, also ends an entry after that many runs (of all its processes). Every entry
# starts from its seeds in tests/fuzz/corpus/ENTRY (never written to) and a scratch corpus in
# build-fuzz/runs/ENTRY, kept from run to run, where its log and its findings (crash-,
# leak-, timeout-, oom-) stay; tests/fuzz/ENTRY.options holds flags of its own. Prints runs
# and findings per entry; exits 1 when any entry found something.
#   scripts/run-fuzz.sh SECONDS [ENTRY...]     (ENTRY like caller_input_fuzz; default all)
set -eu
seconds=${1:?usage: run-fuzz.sh SECONDS [ENTRY...]}
shift
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TABRINEL_FUZZ_JOBS:-8}
fork=${TABRINEL_FUZZ_FORK:-1}
runs_cap=${TABRINEL_FUZZ_RUNS:-}
pool=$((jobs / fork))
[ "$pool" -ge 1 ] || pool=1
build=$top/build-fuzz

cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTABRINEL_WERROR=ON -DTABRINEL_TESTS=OFF -DTABRINEL_FUZZ=ON >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null

if [ $# -gt 0 ]; then
  entries="$*"
else
  entries=$(cd "$top/tests/fuzz" && ls *_fuzz.cpp | sed 's/\.cpp$//')
fi

# The entries write their data files over and over in a directory of their own under
# TMPDIR; a RAM disk keeps that off the real disk (whose discards on truncation would
# make the runs I/O-bound).
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export TABRINEL_CONSOLE=none
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_entry() {
  local entry=$1 dir=$build/runs/$1
  local options=() extra=()
  mkdir -p "$dir/corpus" "$dir/findings"
  rm -f "$dir/findings/"*
  [ -f "$top/tests/fuzz/$entry.options" ] && read -r -a options <"$top/tests/fuzz/$entry.options"
  if [ "$fork" -gt 1 ]; then extra+=(-fork="$fork"); fi
  if [ -n "$runs_cap" ]; then extra+=(-runs="$runs_cap"); fi
  # Absolute paths throughout: the entries change into their own directory.
  "$build/fuzz/$entry" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$dir/findings/" "${options[@]}" "${extra[@]}" "$dir/corpus" "$top/tests/fuzz/corpus/$entry" \
    >"$dir/log" 2>&1 || true
}
export -f run_entry
export build top seconds fork runs_cap
printf '%s\n' $entries | xargs -P "$pool" -I{} bash -c 'run_entry {}'

found=0
printf '%-24s %12s %9s  %s\n' entry runs findings log
for entry in $entries; do
  dir=$build/runs/$entry
  # One process prints its total at the end; -fork's parent counts its children's runs
  # in each status line ("#RUNS: cov: ...").
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$dir/log" | tail -1)
  findings=$(find "$dir/findings" -type f | wc -l)
  [ "$findings" -gt 0 ] && found=1
  printf '%-24s %12s %9s  %s\n' "$entry" "${runs:-?}" "$findings" "$dir/log"
done
exit $found
