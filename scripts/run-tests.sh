#!/bin/sh
# Builds the door and its tests with warnings as errors and runs every test; then does the
# same under AddressSanitizer and UndefinedBehaviorSanitizer.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/need-packages.sh"
jobs=$(nproc)
# The tests wait on the clock (pauses, time-outs, the door's own timers), not on the CPU: eight
# at a time however few the cores.
test_jobs=$(( jobs > 8 ? jobs : 8 ))

cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABRINEL_WERROR=ON -DTABRINEL_TESTS=ON
cmake --build "$top/build" -j"$jobs"
(cd "$top/build" && ctest --output-on-failure -j"$test_jobs")

cmake -S "$top" -B "$top/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DTABRINEL_WERROR=ON -DTABRINEL_TESTS=ON -DTABRINEL_SANITIZE=ON
cmake --build "$top/build-sanitize" -j"$jobs"
(cd "$top/build-sanitize" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j"$test_jobs")

# The fuzz entries are built wherever clang is, and each is given its seeds once (the past
# findings among them); scripts/run-fuzz.sh is what fuzzes.
if command -v clang++ >/dev/null 2>&1; then
  cmake -S "$top" -B "$top/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABRINEL_WERROR=ON -DTABRINEL_TESTS=OFF -DTABRINEL_FUZZ=ON
  cmake --build "$top/build-fuzz" -j"$jobs"
  for entry in "$top"/build-fuzz/fuzz/*_fuzz; do
    name=$(basename "$entry")
    TABRINEL_CONSOLE=none ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$entry" -runs=0 "$top/tests/fuzz/corpus/$name" >"$top/build-fuzz/$name.seeds.log" 2>&1 ||
      { cat "$top/build-fuzz/$name.seeds.log"; echo "$name: a seed fails" >&2; exit 1; }
    echo "$name: seeds pass"
  done
fi
