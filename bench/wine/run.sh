#!/usr/bin/env bash
# bench/wine/run.sh: the analysis dialog's responsiveness under Wine (tdv_wine_ui_bench.exe) on
# generated markets of 800 and 5,300 stocks, for the 32-bit build (win64 too with --all).
# Needs the linux build (it generates the markets) and the Windows builds; builds what lacks.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=${TDV_JOBS:-$(nproc)}
presets=(win32)
[ "${1:-}" = --all ] && presets=(win32 win64)
cmake --preset linux >/dev/null && cmake --build build/linux -j "$jobs" --target tessel-host >/dev/null || exit 1
for p in "${presets[@]}"; do
  cmake --preset "$p" >/dev/null &&
    cmake --build "build/$p" -j "$jobs" --target TesselDataVevivud tdv_wine_ui_bench >/dev/null || exit 1
done
source tests/wine/env.sh || exit 1
work=$root/build/wine/ui-bench
mkdir -p "$work"
trap wine_stop_display EXIT
wine_start_display "$work/xvfb.log" || { echo "no Xvfb display" >&2; exit 1; }
winpath() { local p=$1; echo "Z:${p//\//\\}"; }
for stocks in 800 5300; do
  bundle=$work/market-$stocks
  if [ ! -f "$bundle/goods.csv" ]; then
    build/linux/bin/tessel-host --host-dir "$work/linux" market generate --stocks "$stocks" \
      --bundle "$bundle" >/dev/null 2>"$work/generate.log" || { cat "$work/generate.log"; exit 1; }
  fi
  for p in "${presets[@]}"; do
    echo "== $p, $stocks stocks"
    (cd "$work" && timeout --kill-after=10 900 wine "$root/build/$p/bin/tdv_wine_ui_bench.exe" \
       --market-dir "$(winpath "$bundle")" --runs 3 2>"$work/$p-$stocks.err") | tr -d '\r'
  done
done
