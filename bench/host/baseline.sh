#!/bin/bash
# Builds the host and module of an earlier git revision (default 13bca77: the host that loads
# the whole market at start) into build/baseline-REV/, for tessel_host_bench --baseline.
#   bash bench/host/baseline.sh [REV]      prints the path of the built tessel-host
set -euo pipefail
rev=${1:-13bca77}
root=$(git -C "$(dirname "$0")" rev-parse --show-toplevel)
out="$root/build/baseline-$rev"
if [ ! -x "$out/build/bin/tessel-host" ]; then
  rm -rf "$out"
  mkdir -p "$out/src"
  git -C "$root" archive "$rev" | tar -x -C "$out/src"
  cmake -S "$out/src" -B "$out/build" -DCMAKE_BUILD_TYPE=Release -DTDV_TESTS=OFF -DTDV_BENCH=OFF \
    >"$out/configure.log"
  cmake --build "$out/build" -j4 --target tessel-host TesselDataVevivud >"$out/build.log"
fi
echo "$out/build/bin/tessel-host"
