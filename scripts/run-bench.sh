#!/bin/sh
# Builds the benchmarks and prints the record store's figures and the end-to-end table
# (10,000, 100,000 and 1,000,000 records unless sizes are given). With --before PROGRAM the
# end-to-end table shows that build of tabrinel beside this one, on the same databases.
# Needs about 7 GB free under /tmp for a million records; sqlite3 is used when installed.
#
#   scripts/run-bench.sh [--before OLD_TABRINEL] [records ...]
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
before=""
if [ "$1" = "--before" ]; then
  before="--before $2"
  shift 2
fi
cmake -S "$top" -B "$top/build-bench" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABRINEL_WERROR=ON -DTABRINEL_TESTS=ON \
  -DTABRINEL_BENCHMARKS=ON >/dev/null
cmake --build "$top/build-bench" -j8 --target tabrinel database_bench door_bench >/dev/null
cd /tmp
echo "== the record store (bench/database_bench)"
"$top/build-bench/bench/database_bench" "$@"
echo
echo "== end to end (bench/door_bench)"
# shellcheck disable=SC2086
"$top/build-bench/bench/door_bench" $before "$@"
