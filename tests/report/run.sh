#!/usr/bin/env bash
# Opens the analysis report of the default market in a real browser (Debian's chromium,
# headless) and checks what it shows: the page asks the network for nothing, the chart library
# set up every chart, and the screenshot has the charts' lines drawn (pixels, not only a file).
#
#   TESSEL_HOST=PATH          the host to run (default: build/linux/bin/tessel-host)
#   TDV_REPORT_SCREENSHOT=F   also keep the screenshot as F (docs/screenshots/analysis-report.png)
#   TDV_REPORT_KEEP=1         keep the work folder and say where it is
#   TDV_REPORT_TIMEOUT=S      seconds allowed for one browser call (default 120)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
host="${TESSEL_HOST:-$root/build/linux/bin/tessel-host}"
limit="${TDV_REPORT_TIMEOUT:-120}"
check=(python3 "$here/check.py")

fail() { echo "report test FAILED: $*" >&2; exit 1; }
browser="$(command -v chromium || true)"
if [ -z "$browser" ]; then
  echo "report test skipped: chromium is not installed (scripts/setup.sh installs it)"
  exit 0
fi
[ -x "$host" ] || fail "no host at $host (build first, or set TESSEL_HOST)"
command -v convert >/dev/null || fail "ImageMagick's convert not found"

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

if [ -n "${TDV_REPORT_SCREENSHOT:-}" ]; then
  cp "$work/report.png" "$TDV_REPORT_SCREENSHOT"
  echo "screenshot: $TDV_REPORT_SCREENSHOT"
fi
echo "report in $("$browser" --version 2>/dev/null | head -n 1) passed in $((SECONDS - started))s"
