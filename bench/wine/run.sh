#!/usr/bin/env bash
# bench/wine/run.sh: the dialogs' responsiveness under Wine (tdv_wine_ui_bench.exe): the analysis
# dialog on generated markets of 800 and 5,300 stocks, or with --export the export dialog on the
# default generated market (whole runs, and runs stopped by Escape and by the close box), for the
# 32-bit build (win64 too with --all).
# Needs the linux build (it generates the markets) and the Windows builds; builds what lacks.
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
jobs=${TDV_JOBS:-$(nproc)}
presets=(win32)
export_runs=0
for a in "$@"; do
  case "$a" in
    --all) presets=(win32 win64) ;;
    --export) export_runs=1 ;;
    *) echo "usage: bench/wine/run.sh [--all] [--export]" >&2; exit 2 ;;
  esac
done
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
if [ "$export_runs" -eq 1 ]; then
  bundle=$work/market-default
  if [ ! -f "$bundle/goods.csv" ]; then
    build/linux/bin/tessel-host --host-dir "$work/linux" market generate --bundle "$bundle" \
      >/dev/null 2>"$work/generate.log" || { cat "$work/generate.log"; exit 1; }
  fi
  for p in "${presets[@]}"; do
    echo "== $p, export, default market"
    (cd "$work" && timeout --kill-after=10 900 wine "$root/build/$p/bin/tdv_wine_ui_bench.exe" \
       --export --market-dir "$(winpath "$bundle")" --runs 3 2>"$work/$p-export.err") | tr -d '\r'
  done
  exit 0
fi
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
