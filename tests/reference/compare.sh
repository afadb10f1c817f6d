#!/usr/bin/env bash
# Runs tessel-host and the independent oracle on the same generated markets and compares the
# files they write byte for byte: the analysis table in both scopes and the two export files.
# usage: compare.sh TESSEL_HOST
set -euo pipefail
host=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/tdv-oracle-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0

check() {   # check NAME EXPECTED ACTUAL (both missing counts as equal)
  if [ ! -e "$2" ] && [ ! -e "$3" ]; then
    echo "same: $1 (no file)"
  elif cmp -s "$2" "$3"; then
    echo "same: $1"
  else
    echo "DIFFERENT: $1" >&2
    cmp "$2" "$3" >&2 || true
    diff <(iconv -f GBK -t UTF-8 "$2" | tr '\t' '|') <(iconv -f GBK -t UTF-8 "$3" | tr '\t' '|') \
      | head -20 >&2 || true
    fail=1
  fi
}

quiet() {   # quiet LOG COMMAND...: runs a step; on failure shows what it said and stops
  local log=$1; shift
  if ! "$@" >"$log" 2>&1; then
    echo "FAILED: $*" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

run_market() {   # run_market NAME [--edge [EDGE-ARGS...] --] GENERATE-ARGS...
  local name=$1; shift
  local dir=$work/$name
  local edge=()
  if [ "${1:-}" = --edge ]; then
    shift
    while [ "$1" != -- ]; do
      if [ "$1" = --calendar ]; then edge+=(--calendar "$dir/cases"); else edge+=("$1"); fi
      shift
    done
    shift
    edge=(--edge "${edge[@]}")
  fi
  mkdir -p "$dir/host" "$dir/out-host" "$dir/out-oracle"
  if [ ${#edge[@]} -gt 0 ]; then
    quiet "$dir/generate.log" "$host" --host-dir "$dir/host" market generate "$@" \
      --bundle "$dir/generated"
    quiet "$dir/edge.log" python3 "$here/edge_market.py" "$dir/generated" "$dir/bundle" "${edge[@]:1}"
  else
    quiet "$dir/generate.log" "$host" --host-dir "$dir/host" market generate "$@" --bundle "$dir/bundle"
  fi
  quiet "$dir/import.log" "$host" --host-dir "$dir/host" market import "$dir/bundle"
  local last mid gap code
  last=$(tail -n +2 "$dir/bundle/trading_days.csv" | sort -n | tail -n 1)
  mid=$(tail -n +2 "$dir/bundle/trading_days.csv" | sort -n | awk '{ d[n++] = $1 } END { print d[int(n / 2)] }')
  # the first calendar day after mid that is not a trading day (a weekend or a holiday)
  gap=$(python3 -c '
import datetime, sys
days = set(open(sys.argv[1]).read().split()[1:])
d = datetime.datetime.strptime(sys.argv[2], "%Y%m%d")
while d.strftime("%Y%m%d") in days:
    d += datetime.timedelta(days=1)
print(d.strftime("%Y%m%d"))' "$dir/bundle/trading_days.csv" "$mid")
  # the stock with the longest history, so that the single-stock runs have results (the last
  # step reads all it is given: a reader that stops early would fail sort with SIGPIPE, and
  # pipefail would end the script without a word)
  code=$(awk -F, '$1 ~ /^(SHHQ6|SZHQ00|SZHQ30)/ { n[$1]++ } END { for (c in n) print n[c], c }' \
    "$dir/bundle/bars.csv" | sort -k1,1nr -k2 | awk 'NR == 1 { print $2 }')
  # a market made to disagree with its trading-day list names its own dates and codes as well
  local dates=("$last" "$mid" "$gap") codes=("$code")
  if [ -f "$dir/cases" ]; then
    dates+=($(awk '$1 == "date" { print $2 }' "$dir/cases"))
    codes+=($(awk '$1 == "code" { print $2 }' "$dir/cases"))
  fi
  dates=($(printf '%s\n' "${dates[@]}" | awk '!seen[$0]++'))
  for date in "${dates[@]}"; do
    "$host" --host-dir "$dir/host" analysis --scope all --date "$date" \
      --save "$dir/out-host/all-$date.xls" >/dev/null 2>>"$work/runs.log" || true
    python3 "$here/oracle.py" analysis "$dir/bundle" --scope all --date "$date" \
      --out "$dir/out-oracle/all-$date.xls" 2>/dev/null || true
    check "$name all $date" "$dir/out-oracle/all-$date.xls" "$dir/out-host/all-$date.xls"
    for c in "${codes[@]}"; do
      "$host" --host-dir "$dir/host" analysis --scope stock --code "$c" --date "$date" \
        --save "$dir/out-host/one-$c-$date.xls" >/dev/null 2>>"$work/runs.log" || true
      python3 "$here/oracle.py" analysis "$dir/bundle" --scope stock --code "$c" --date "$date" \
        --out "$dir/out-oracle/one-$c-$date.xls" 2>/dev/null || true
      check "$name stock $c $date" "$dir/out-oracle/one-$c-$date.xls" "$dir/out-host/one-$c-$date.xls"
    done
    rm -rf "$dir/out-host/e" "$dir/out-oracle/e"
    mkdir -p "$dir/out-host/e" "$dir/out-oracle/e"
    "$host" --host-dir "$dir/host" export --date "$date" --folder "$dir/out-host/e" >/dev/null 2>>"$work/runs.log" || true
    python3 "$here/oracle.py" export "$dir/bundle" --date "$date" --folder "$dir/out-oracle/e" >/dev/null
    for f in "$dir"/out-oracle/e/* "$dir"/out-host/e/*; do
      [ -e "$f" ] || continue
      check "$name export $date $(basename "$f")" "$dir/out-oracle/e/$(basename "$f")" \
        "$dir/out-host/e/$(basename "$f")"
    done
  done
}

run_market small --stocks 120 --days 60 --seed 7
run_market medium --stocks 400 --days 80 --seed 11
run_market edge --edge -- --stocks 150 --days 60 --seed 3
run_market edge-bare --edge --no-item --drop-index SZHQ399106 -- --stocks 150 --days 60 --seed 5
run_market edge-days --edge --calendar -- --stocks 150 --days 60 --seed 9
if [ "$fail" -eq 0 ]; then echo "all files equal"; else tail -n 40 "$work/runs.log" >&2; fi
exit $fail
