#!/usr/bin/env bash
# Opens analysis reports in a real browser (Debian's chromium, headless) and checks what they
# show: on the default market the page asks the network for nothing, the chart library set up
# every chart, and the screenshot has the charts' lines drawn (pixels, not only a file); then
# browse.py reads it as an analyst would (layout at four widths, search, sorting, the CSV
# download, the flags of pairs of different days against the bundle, the market's counts against
# pairs.py's independent count, a planted script refused); the same for one stock's report, a
# market of 50 stocks, one of 5 (an empty list) and a day without trading.
#
#   TESSEL_HOST=PATH          the host to run (default: build/linux/bin/tessel-host)
#   TDV_REPORT_SCREENSHOTS=D  also keep the desktop and phone views in D (docs/screenshots)
#   TDV_REPORT_KEEP=1         keep the work folder and say where it is
#   TDV_REPORT_TIMEOUT=S      seconds allowed for one browser call (default 120)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
host="${TESSEL_HOST:-$root/build/linux/bin/tessel-host}"
limit="${TDV_REPORT_TIMEOUT:-120}"
check=(python3 "$here/check.py")
# Debian's own Python, which has the packages browse.py and pairs.py use (python3-websocket,
# python3-numpy).
debian_python=/usr/bin/python3

fail() { echo "report test FAILED: $*" >&2; exit 1; }
browser="$(command -v chromium || true)"
[ -n "$browser" ] || fail "chromium is not installed (scripts/setup.sh installs it)"
[ -x "$host" ] || fail "no host at $host (build first, or set TESSEL_HOST)"
command -v convert >/dev/null || fail "ImageMagick's convert not found"
"$debian_python" -c 'import numpy, websocket' 2>/dev/null ||
  fail "python3-numpy and python3-websocket are needed (scripts/setup.sh installs them)"

started=$SECONDS
work="$(mktemp -d "${TMPDIR:-/tmp}/tdv-report.XXXXXX")"
if [ "${TDV_REPORT_KEEP:-0}" = 1 ]; then
  trap 'echo "work folder kept: $work"' EXIT
else
  trap 'rm -rf "$work"' EXIT
fi

# The default market, generated on first use into a host folder of this run.
rc=0
"$host" --host-dir "$work/host" analysis --scope all --report "$work/report.html" \
  >"$work/list.txt" 2>"$work/analysis.log" || rc=$?
[ "$rc" = 0 ] || { cat "$work/analysis.log" >&2; fail "tessel-host analysis exited $rc"; }
grep -q "^report " "$work/analysis.log" || { cat "$work/analysis.log" >&2; fail "no report written"; }
if grep -q "tables only" "$work/analysis.log"; then
  cat "$work/analysis.log" >&2
  fail "the report has no charts (the host was built without libjs-chart.js)"
fi

# A new empty profile per call; no sandbox only for root, where chromium refuses to start with it.
flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync --hide-scrollbars --virtual-time-budget=10000)
[ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
url="$(python3 -c 'import pathlib, sys; print(pathlib.Path(sys.argv[1]).as_uri())' "$work/report.html")"
browse() { # NAME ARGS...: one browser call with a profile of its own, bounded in time
  local name="$1" rc=0
  shift
  timeout -k 10 "$limit" "$browser" "${flags[@]}" --user-data-dir="$work/profile-$name" "$@" "$url" \
    >"$work/$name.out" 2>"$work/$name.log" || rc=$?
  [ "$rc" = 0 ] || { tail -n 20 "$work/$name.log" >&2; fail "chromium ($name) exited $rc"; }
}

browse shot --window-size=1400,3200 --screenshot="$work/report.png" --log-net-log="$work/net.json"
[ -s "$work/report.png" ] || fail "chromium wrote no screenshot"
browse dom --dump-dom
"${check[@]}" netlog "$work/net.json"
"${check[@]}" dom "$work/dom.out"
"${check[@]}" pixels "$work/report.png"

# The same market as a bundle, for the independent checks.
"$host" --host-dir "$work/host" market export "$work/bundle" >"$work/export.log" 2>&1 ||
  { cat "$work/export.log" >&2; fail "market export failed"; }
date="$(sed -n 's/^date \([0-9]*\)$/\1/p' "$work/analysis.log" | head -n 1)"
[ -n "$date" ] || fail "the analysis log names no date"
pairs() { "$debian_python" "$here/pairs.py" "$@"; }
browse() { # PAGE BUNDLE COUNTS [ARGS...]
  timeout -k 10 "$((limit * 4))" "$debian_python" "$here/browse.py" "$@" || fail "browse.py $1"
}
pairs "$work/bundle" "$date" >"$work/counts.json"
shots=()
[ -n "${TDV_REPORT_SCREENSHOTS:-}" ] && shots=(--shots "$TDV_REPORT_SCREENSHOTS")
mkdir -p "$work/b-all"
browse "$work/report.html" "$work/bundle" "$work/counts.json" --work "$work/b-all" "${shots[@]}"

# One stock's report: the first stock charted in the whole market's report.
code="$("$debian_python" -c '
import json, sys
page = open(sys.argv[1], encoding="utf-8").read()
data = json.loads(page.split("id=\"report-data\">", 1)[1].split("</script>", 1)[0])
print(data["pairs"][0]["a"]["code"])' "$work/report.html")"
"$host" --host-dir "$work/host" analysis --code "$code" --report "$work/single.html" \
  >/dev/null 2>"$work/single.log" || { cat "$work/single.log" >&2; fail "analysis --code $code"; }
pairs "$work/bundle" "$date" "$code" >"$work/counts-single.json"
mkdir -p "$work/b-single"
browse "$work/single.html" "$work/bundle" "$work/counts-single.json" --work "$work/b-single" \
  --checks layout,flags,counts

# 50 stocks: horizons whose lists are not full are missing, and the page says why.
"$host" --host-dir "$work/small" market generate --stocks 50 >/dev/null 2>&1 || fail "generate 50"
"$host" --host-dir "$work/small" analysis --report "$work/small.html" >/dev/null \
  2>"$work/small.log" || { cat "$work/small.log" >&2; fail "analysis on 50 stocks"; }
"$host" --host-dir "$work/small" market export "$work/small-bundle" >/dev/null 2>&1
small_date="$(sed -n 's/^date \([0-9]*\)$/\1/p' "$work/small.log" | head -n 1)"
pairs "$work/small-bundle" "$small_date" >"$work/counts-small.json"
grep -q 'class="missing-horizon"' "$work/small.html" || fail "50 stocks: no missing horizon explained"
mkdir -p "$work/b-small"
browse "$work/small.html" "$work/small-bundle" "$work/counts-small.json" --work "$work/b-small" \
  --checks layout,counts

# 5 stocks: some pairs pass, no list fills; the empty page says so as the command line does.
"$host" --host-dir "$work/five" market generate --stocks 5 >/dev/null 2>&1 || fail "generate 5"
"$host" --host-dir "$work/five" analysis --report "$work/five.html" >/dev/null \
  2>"$work/five.log" || { cat "$work/five.log" >&2; fail "analysis on 5 stocks"; }
"$host" --host-dir "$work/five" market export "$work/five-bundle" >/dev/null 2>&1
five_note="$(grep '^note: no horizon has 100 pairs of each sign .* (10 pairs)' "$work/five.log" || true)"
[ -n "$five_note" ] ||
  { cat "$work/five.log" >&2; fail "5 stocks: the command line does not say the lists are not full"; }
"$debian_python" -c '
import html, re, sys
page = open(sys.argv[2], encoding="utf-8").read()
items = {html.unescape(t) for t in re.findall(r"<li>(.*?)</li>", page)}
for note in open(sys.argv[1], encoding="utf-8").read().splitlines():
    if note.startswith("note: ") and note not in items:
        sys.exit("5 stocks: the empty page lacks: " + note)' "$work/five.log" "$work/five.html" ||
  fail "5 stocks: the empty page does not carry the command line's notes"
[ "$(grep -o 'class="missing-horizon"' "$work/five.html" | wc -l)" = 4 ] ||
  fail "5 stocks: not every missing horizon is explained"
five_date="$(sed -n 's/^date \([0-9]*\)$/\1/p' "$work/five.log" | head -n 1)"
pairs "$work/five-bundle" "$five_date" >"$work/counts-five.json"
mkdir -p "$work/b-five"
browse "$work/five.html" "$work/five-bundle" "$work/counts-five.json" --work "$work/b-five" \
  --checks layout,counts

# A day without trading: the empty page carries the command line's reason.
holiday="$("$debian_python" -c '
import csv, datetime, sys
days = sorted(int(r[0]) for r in list(csv.reader(open(sys.argv[1], encoding="utf-8-sig")))[1:])
d = datetime.date(days[-1] // 10000, days[-1] // 100 % 100, days[-1] % 100)
while int(d.strftime("%Y%m%d")) in days: d -= datetime.timedelta(days=1)
print(d.strftime("%Y%m%d"))' "$work/bundle/trading_days.csv")"
"$host" --host-dir "$work/host" analysis --date "$holiday" --report "$work/holiday.html" \
  >/dev/null 2>"$work/holiday.log" || { cat "$work/holiday.log" >&2; fail "analysis on $holiday"; }
grep -q "<li>note: no stock has a bar on $holiday: not a trading day?</li>" "$work/holiday.html" ||
  fail "the empty page of $holiday does not say why"
! grep -q "<canvas" "$work/holiday.html" || fail "the empty page of $holiday has charts"
[ "$(grep -c "<script" "$work/holiday.html")" = 2 ] ||
  fail "the page without charts carries more than its data and its own script"
mkdir -p "$work/b-holiday"
browse "$work/holiday.html" "$work/bundle" "$work/counts.json" --work "$work/b-holiday" \
  --checks layout
echo "reports: whole market, $code, 50 stocks, 5 stocks and $holiday read in the browser"
echo "report in $("$browser" --version 2>/dev/null | head -n 1) passed in $((SECONDS - started))s"
