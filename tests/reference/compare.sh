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

check() {   # check NAME EXPECTED ACTUAL
  if cmp -s "$2" "$3"; then
    echo "same: $1"
  else
    echo "DIFFERENT: $1" >&2
    cmp "$2" "$3" >&2 || true
    diff <(iconv -f GBK -t UTF-8 "$2" | tr '\t' '|') <(iconv -f GBK -t UTF-8 "$3" | tr '\t' '|') \
      | head -20 >&2 || true
    fail=1
  fi
}

run_market() {   # run_market NAME GENERATE-ARGS...
  local name=$1; shift
  local dir=$work/$name
  mkdir -p "$dir/host" "$dir/out-host" "$dir/out-oracle"
  "$host" --host-dir "$dir/host" market generate "$@" --bundle "$dir/bundle" >/dev/null 2>&1
  "$host" --host-dir "$dir/host" market import "$dir/bundle" >/dev/null 2>&1
  local last first mid code
  last=$(tail -n 1 "$dir/bundle/trading_days.csv")
  first=$(sed -n 2p "$dir/bundle/trading_days.csv")
  mid=$(( (first + last) / 2 ))
  code=$(grep -m1 -E '^SHHQ6' "$dir/bundle/goods.csv" | cut -d, -f1)
  for date in "$last" "$mid"; do
    "$host" --host-dir "$dir/host" analysis --scope all --date "$date" \
      --save "$dir/out-host/all-$date.xls" >/dev/null 2>&1 || true
    python3 "$here/oracle.py" analysis "$dir/bundle" --scope all --date "$date" \
      --out "$dir/out-oracle/all-$date.xls" 2>/dev/null || true
    check "$name all $date" "$dir/out-oracle/all-$date.xls" "$dir/out-host/all-$date.xls"
    "$host" --host-dir "$dir/host" analysis --scope stock --code "$code" --date "$date" \
      --save "$dir/out-host/one-$date.xls" >/dev/null 2>&1 || true
    python3 "$here/oracle.py" analysis "$dir/bundle" --scope stock --code "$code" --date "$date" \
      --out "$dir/out-oracle/one-$date.xls" 2>/dev/null || true
    check "$name stock $code $date" "$dir/out-oracle/one-$date.xls" "$dir/out-host/one-$date.xls"
    rm -rf "$dir/out-host/e" "$dir/out-oracle/e"
    mkdir -p "$dir/out-host/e" "$dir/out-oracle/e"
    "$host" --host-dir "$dir/host" export --date "$date" --folder "$dir/out-host/e" >/dev/null 2>&1 || true
    python3 "$here/oracle.py" export "$dir/bundle" --date "$date" --folder "$dir/out-oracle/e" >/dev/null
    for f in "$dir"/out-oracle/e/*; do
      check "$name export $date $(basename "$f")" "$f" "$dir/out-host/e/$(basename "$f")"
    done
  done
}

run_market small --stocks 120 --days 60 --seed 7
run_market medium --stocks 400 --days 45 --seed 11
[ "$fail" -eq 0 ] && echo "all files equal"
exit $fail
