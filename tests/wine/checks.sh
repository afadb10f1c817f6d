# tests/wine/checks.sh: sourced by the Wine test scripts (run.sh, package.sh). The checks they
# print, counted in $failures, and a bounded build of targets of a preset with its log in $work
# (the caller sets work and jobs).
failures=0
ok() { echo "ok: $*"; }
bad() { echo "FAILED: $*"; failures=$((failures + 1)); }
check() {   # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}
show_log() { echo "---- $1 (last lines)"; tail -n 25 "$1" 2>/dev/null | sed 's/^/    /'; echo "----"; }

build() {   # build PRESET TARGET...
  local preset=$1; shift
  cmake --preset "$preset" >"$work/configure-$preset.log" 2>&1 ||
    { show_log "$work/configure-$preset.log"; return 1; }
  cmake --build "build/$preset" -j "$jobs" --target "$@" >"$work/build-$preset.log" 2>&1 ||
    { show_log "$work/build-$preset.log"; return 1; }
}
