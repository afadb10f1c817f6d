#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the Linux module, host and tests (plain, with
# AddressSanitizer + UndefinedBehaviorSanitizer, with ThreadSanitizer), opens the analysis report
# in a headless browser, builds the 32-bit and 64-bit Windows DLLs, runs the Windows tests under
# Wine, the spreadsheet import of the files, and bounded fuzzing. Build trees in build/<preset>
# are reused.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${TDV_JOBS:-$(nproc)}
bash scripts/setup.sh || exit 2

failed=0
passed=0
stage() {   # stage NAME COMMAND...: runs one stage, counts it
  local name=$1; shift
  echo "=== $name" >&2
  local t0=$SECONDS
  if "$@"; then
    passed=$((passed + 1)); echo "=== $name: ok ($((SECONDS - t0)) s)" >&2
  else
    failed=$((failed + 1)); echo "=== $name: FAILED ($((SECONDS - t0)) s)" >&2
  fi
}

build() {   # build PRESET
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j "$jobs"
}

check_exports() {   # the one export of every module build
  local ok=0
  nm -D --defined-only build/linux/bin/TesselDataVevivud.eve | awk '{print $3}' | grep -v '^_' \
    | grep -vx 'DllGetPluginObject2017' && ok=1
  nm -D --defined-only build/linux/bin/TesselDataVevivud.eve | grep -q ' DllGetPluginObject2017$' || ok=1
  for p in win32 win64; do
    local names
    names=$(x86_64-w64-mingw32-objdump -p build/$p/bin/TesselDataVevivud.eve \
      | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | awk '/^[[:space:]]*\[ *[0-9]+\]/ {print $3}')
    [ "$names" = "DllGetPluginObject2017" ] || { echo "$p exports: $names" >&2; ok=1; }
  done
  return $ok
}

stage "format" scripts/check-format.sh
stage "linux build" build linux
# No test is run twice: a test that fails once has failed (a race that fires in one run of two is
# a race). The Wine run reruns only the steps that wait on Wine's desktop (tests/wine/run.sh).
stage "linux tests" ctest --preset linux -j "$jobs"
if [ -x tests/report/run.sh ]; then
  stage "report in a browser" tests/report/run.sh
fi
stage "asan+ubsan build" build linux-asan
stage "asan+ubsan tests" ctest --preset linux-asan -j "$jobs"
stage "tsan build" build linux-tsan
stage "tsan tests" env TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --preset linux-tsan -j "$jobs"
stage "win32 build" build win32
stage "win64 build" build win64
stage "module exports" check_exports
if [ -x tests/wine/run.sh ]; then
  stage "wine tests" tests/wine/run.sh
fi
if [ -x tests/wine/package.sh ]; then
  stage "release packages" tests/wine/package.sh
fi
if [ -x tests/office/run.sh ]; then
  stage "spreadsheet import" tests/office/run.sh
fi
if [ -x tests/fuzz/run.sh ]; then
  stage "fuzz" env TDV_FUZZ_SECONDS="${TDV_FUZZ_SECONDS:-20}" tests/fuzz/run.sh
fi

echo "stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
