#!/usr/bin/env bash
# Builds the fuzz targets with clang into build/fuzz and runs them side by side for a bounded time,
# each on a working copy of its seed corpus. Any crash, hang, leak or sanitizer report fails the
# run; the inputs that caused it are left in build/fuzz/artifacts/. Prints the executions per
# target. The test command runs them for 20 s; longer runs are this script with a larger figure.
#   TDV_FUZZ_SECONDS  seconds per target (default 60)
#   TDV_FUZZ_TARGETS  the targets to run (default: all five)
set -uo pipefail
cd "$(dirname "$0")/../.."
seconds=${TDV_FUZZ_SECONDS:-60}
targets=${TDV_FUZZ_TARGETS:-"flow_block market_bundle dialog_template command_line daily_bars"}
jobs=${TDV_JOBS:-$(nproc)}
cxx=$(command -v clang++ || command -v clang++-14 || true)
cc=$(command -v clang || command -v clang-14 || true)
if [ -z "$cxx" ] || [ -z "$cc" ]; then
  echo "fuzz: clang is not installed (apt-get install clang)" >&2
  exit 1
fi

out=build/fuzz
cmake -S tests/fuzz -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$out.configure.log" 2>&1 \
  || { cat "$out.configure.log" >&2; echo "fuzz: configure failed" >&2; exit 1; }
for t in $targets; do
  cmake --build "$out" -j "$jobs" --target "fuzz_$t" >"$out.build.log" 2>&1 \
    || { tail -50 "$out.build.log" >&2; echo "fuzz: build of $t failed" >&2; exit 1; }
done

mkdir -p "$out/artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=0
summary=""
declare -A pids
echo "fuzz: $targets, ${seconds} s each, side by side" >&2
for t in $targets; do
  work="$out/work/$t"
  mkdir -p "$work"
  "$out/fuzz_$t" "$work" "tests/fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$out/artifacts/$t-" \
    >"$out/$t.log" 2>&1 &
  pids[$t]=$!
done
for t in $targets; do
  work="$out/work/$t" log="$out/$t.log"
  wait "${pids[$t]}"
  rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  peak=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
  corpus=$(find "$work" -type f | wc -l)
  if [ $rc -ne 0 ]; then
    failed=1
    echo "fuzz: $t FAILED (exit $rc); see $log and $out/artifacts/" >&2
    grep -E "ERROR|SUMMARY|runtime error|flow_block:|market_bundle:|dialog_template:|command_line:|daily_bars:" "$log" | head -20 >&2
  fi
  summary+=$(printf '%-16s %12s executions  %6s corpus  %5s MB peak  %s' "$t" "${execs:-?}" \
    "$corpus" "${peak:-?}" "$([ $rc -eq 0 ] && echo ok || echo FAILED)")$'\n'
done
printf '%s' "$summary"
exit $failed
