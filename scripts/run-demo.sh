#!/bin/sh
# Builds the door and starts it in local mode (sysop fast logon) in a demo directory that
# holds the sample configuration, layout, help file and a few records.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/need-packages.sh" demo
cmake -S "$top" -B "$top/build" -DTABRINEL_TESTS=OFF >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target tabrinel
demo="$top/build/demo"
if [ ! -d "$demo" ]; then
  mkdir -p "$demo"
  cp "$top"/demo/tabrinel.ctl "$top"/demo/TABRINEL.CFG "$top"/demo/DATABASE.LAY "$top"/demo/DATABASE.HLP "$demo"/
  cp "$top"/demo/sample/DATABASE.DTA "$top"/demo/sample/DATABASE.IDX "$demo"/
fi
cd "$demo"
exec "$top/build/tabrinel" /S
