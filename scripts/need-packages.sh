#!/bin/sh
# Installs the Debian packages the build needs ("demo": only what building the door needs;
# otherwise also what the tests and benchmarks need: GoogleTest, libvterm, libfaketime, SQLite
# (the benchmarks' peer), and the real sshd, ssh and systemd-socket-activate the service tests
# start), when any is missing.
# As root it runs apt-get; otherwise it prints the exact command to run.
set -e
packages="build-essential cmake pkg-config"
if [ "${1:-tests}" != demo ]; then
  packages="$packages libgtest-dev libgmock-dev libbenchmark-dev libvterm-dev faketime libsqlite3-dev openssh-server openssh-client systemd"
fi
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends $missing
else
  echo "These packages are missing. Install them with:" >&2
  echo "  sudo apt-get install -y$missing" >&2
  exit 1
fi
