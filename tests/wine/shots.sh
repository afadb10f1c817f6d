#!/usr/bin/env bash
# tests/wine/shots.sh: screenshots of both dialogs as the 32-bit Windows build shows them under
# Wine (idle, during a run, with results), into docs/screenshots/. Runs the dialog tests with
# TDV_SHOT_DIR set: at each state the test holds the dialog on screen and writes NAME.ready
# with the window's rectangle; this script photographs that rectangle and answers NAME.done.
# Needs the win32 and linux builds (tests/wine/run.sh makes them).
set -uo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
out=${1:-$root/docs/screenshots}
shots=(analysis-idle analysis-running analysis-results analysis-fit export-idle export-running export-done
       export-failed)

exe=$root/build/win32/bin/tdv_wine_dialog_tests.exe
linux_host=$root/build/linux/bin/tessel-host
for f in "$exe" "$linux_host"; do
  [ -x "$f" ] || { echo "missing $f: run tests/wine/run.sh first" >&2; exit 2; }
done
command -v import >/dev/null || { echo "imagemagick's import is missing" >&2; exit 2; }

source tests/wine/env.sh || exit 1
work=$root/build/wine/shots
rm -rf "$work"
mkdir -p "$work/handshake" "$out"
trap wine_stop_display EXIT
wine_start_display "$work/xvfb.log" || { echo "no Xvfb display" >&2; exit 1; }

# A market large enough for results in every horizon.
"$linux_host" --host-dir "$work/linux" market generate --stocks 600 --days 60 --bundle "$work/bundle" \
  >/dev/null 2>"$work/generate.log" || { cat "$work/generate.log" >&2; exit 1; }

winpath() { local p=$1; echo "Z:${p//\//\\}"; }
(cd "$work" && TDV_SHOT_DIR=$(winpath "$work/handshake") timeout --kill-after=10 300 \
   wine "$exe" --market-dir "$(winpath "$work/bundle")" >"$work/tests.out" 2>"$work/tests.err") &
tests_pid=$!

# Each picture as the tests offer it (a picture of a run under way is left out when the run ended
# first); the tests wait for the answer.
failed=0
taken=" "
while kill -0 "$tests_pid" 2>/dev/null; do
  for ready in "$work"/handshake/*.ready; do
    [ -f "$ready" ] || continue
    name=$(basename "$ready" .ready)
    # Let the last drawing reach the screen.
    sleep 0.5
    geometry=$(tr -d '\r\n' <"$ready")
    if import -window root -crop "$geometry" +repage "$out/$name.png"; then
      echo "ok: $out/$name.png ($geometry)"
      taken+="$name "
    else
      echo "FAILED: $name: import" >&2
      failed=1
    fi
    mv "$ready" "$ready.taken"
    touch "$work/handshake/$name.done"
  done
  sleep 0.1
done
for name in "${shots[@]}"; do
  case "$taken" in
    *" $name "*) ;;
    *) case "$name" in
         *-running) echo "note: $name: the run ended before its picture; the old one stays" ;;
         *) echo "FAILED: $name: the dialog was not held for its picture" >&2; failed=1 ;;
       esac ;;
  esac
done
wait "$tests_pid"
rc=$?
grep -E '^\[( +OK|  FAILED|  PASSED) ' "$work/tests.out"
[ "$rc" -eq 0 ] || { echo "FAILED: the dialog tests (status $rc)" >&2; failed=1; }
exit $failed
