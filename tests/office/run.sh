#!/usr/bin/env bash
# Opens the plug-in's three files in the office suite's spreadsheet, headless, and checks that
# every line comes back as one row with the right cells and the Chinese texts intact.
#
# The files are plain text in code page 936 whatever their extension, so each is read through
# the text import filter with its separator and character set given explicitly, every column as
# text, and written back as UTF-8 CSV for check.py to compare with the original bytes.
#
#   TESSEL_HOST=PATH       the host to run (default: build/linux/bin/tessel-host)
#   TDV_OFFICE_TIMEOUT=S   seconds allowed for one spreadsheet call (default 90)
#   TDV_OFFICE_KEEP=1      keep the work folder and say where it is
#   TDV_WITH_OFFICE=0      skip, saying so (machines set up without the office suite)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
host="${TESSEL_HOST:-$root/build/linux/bin/tessel-host}"
limit="${TDV_OFFICE_TIMEOUT:-90}"
check=(python3 "$here/check.py")

if [ "${TDV_WITH_OFFICE:-1}" = 0 ]; then
  echo "office test skipped: TDV_WITH_OFFICE=0"
  exit 0
fi
fail() { echo "office test FAILED: $*" >&2; exit 1; }
[ -x "$host" ] || fail "no host at $host (build first, or set TESSEL_HOST)"
soffice="$(command -v soffice)" || fail "soffice not found (scripts/setup.sh installs libreoffice-calc)"
command -v python3 >/dev/null || fail "python3 not found"

started=$SECONDS
work="$(mktemp -d "${TMPDIR:-/tmp}/tdv-office.XXXXXX")"
if [ "${TDV_OFFICE_KEEP:-0}" = 1 ]; then
  trap 'echo "work folder kept: $work"' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi
hostdir="$work/host"
profile="$(python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).as_uri())' "$work/profile")"

# Import options of the text filter: field separator (ASCII code), text delimiter (0x01: the
# files never quote, and a quote at the start of a name must stay a character), character set
# 61 (Windows code page 936; a name such as GBK is not understood and would silently fall back
# to the system's character set), first line 1, then column/format pairs with 2 = text so that
# numbers come back as written. Export: comma, quote, UTF-8 (76), every text cell quoted.
import_options() { # SEPARATOR_CODE CHARSET COLUMNS
  local formats="" c
  for ((c = 1; c <= $3; c++)); do formats+="${formats:+/}$c/2"; done
  echo "Text - txt - csv (StarCalc):$1,1,$2,1,$formats"
}
export_filter='csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true'

# convert OUTDIR SEPARATOR_CODE CHARSET COLUMNS FILE...: one spreadsheet call, bounded in time.
convert() {
  local out="$1" sep="$2" charset="$3" columns="$4" log rc=0
  shift 4
  mkdir -p "$out"
  log="$out.log"
  timeout -k 10 "$limit" "$soffice" -env:UserInstallation="$profile" --headless --norestore \
    --infilter="$(import_options "$sep" "$charset" "$columns")" \
    --convert-to "$export_filter" --outdir "$out" "$@" >"$log" 2>&1 || rc=$?
  if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
    cat "$log" >&2
    fail "soffice took longer than ${limit}s converting $*"
  fi
  local f base
  for f in "$@"; do
    base="$(basename "$f")"
    if [ ! -s "$out/${base%.*}.csv" ]; then
      cat "$log" >&2
      fail "soffice (exit $rc) wrote no $out/${base%.*}.csv"
    fi
  done
}

run_host() { # LOG ARGS...: the host's progress goes to LOG, shown when it fails
  local log="$1"
  shift
  local rc=0
  "$host" --host-dir "$hostdir" "$@" >"$log" 2>&1 || rc=$?
  [ "$rc" = 0 ] || { cat "$log" >&2; fail "tessel-host $* exited $rc"; }
}

echo "== office round trip: $("$soffice" --version 2>/dev/null | head -n 1)"

# The character set token first: the whole code page comes back right with it, and not when
# the same file is read as UTF-8.
"${check[@]}" probe "$work/probe.txt"
cols="$("${check[@]}" columns comma "$work/probe.txt")"
convert "$work/probe936" 44 61 "$cols" "$work/probe.txt"
"${check[@]}" check-probe "$work/probe.txt" "$work/probe936/probe.csv" match
convert "$work/probe-utf8" 44 76 "$cols" "$work/probe.txt"
"${check[@]}" check-probe "$work/probe.txt" "$work/probe-utf8/probe.csv" mismatch

# A small market whose names put commas and a leading quote into the files.
mkdir -p "$hostdir" "$work/export"
run_host "$work/generate.log" market generate --stocks 300 --days 60
run_host "$work/bundle.log" market export "$work/bundle"
code="$("${check[@]}" prepare "$work/bundle")"
run_host "$work/import.log" market import "$work/bundle"
echo "market: 300 stocks, 60 days; one-stock analysis for $code"

run_host "$work/all.log" analysis --scope all --save "$work/all.xls"
run_host "$work/one.log" analysis --scope stock --code "$code" --save "$work/one.xls"
run_host "$work/export.log" export --folder "$work/export"
board=("$work"/export/*_OutPutFile_Board.txt)
stock=("$work"/export/*_OutPutFile_Stock.txt)
[ -f "${board[0]}" ] && [ -f "${stock[0]}" ] || fail "export wrote no board or stock file"

cols="$("${check[@]}" columns tab "$work/all.xls" "$work/one.xls")"
convert "$work/table" 9 61 "$cols" "$work/all.xls" "$work/one.xls"
cols="$("${check[@]}" columns comma "${board[0]}" "${stock[0]}")"
convert "$work/files" 44 61 "$cols" "${board[0]}" "${stock[0]}"

"${check[@]}" check-table "$work/all.xls" "$work/table/all.csv" all
"${check[@]}" check-table "$work/one.xls" "$work/table/one.csv" stock
b="$(basename "${board[0]}" .txt)"
s="$(basename "${stock[0]}" .txt)"
"${check[@]}" check-export "$work/bundle" "${board[0]}" "$work/files/$b.csv" \
  "${stock[0]}" "$work/files/$s.csv"

echo "office round trip passed in $((SECONDS - started))s"
