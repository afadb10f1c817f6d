#!/usr/bin/env bash
# tests/wine/emulator.sh PROGRAM [ARGS...]: how CMake and ctest run a program of the Windows
# builds (the toolchains' CMAKE_CROSSCOMPILING_EMULATOR): Wine in the project's own prefix, with
# code page 936 (tests/wine/env.sh). The prefix is made once; runs started at once wait for it.
# Console programs only: the dialog tests need Wine's desktop and run from tests/wine/run.sh.
here=$(cd "$(dirname "$0")" && pwd)
wine_root=${TDV_WINE_ROOT:-$here/../../build/wine}
mkdir -p "$wine_root"
{
  flock 8
  source "$here/env.sh" >&2 || exit 1
} 8>"$wine_root/prefix.lock"
exec wine "$@"
