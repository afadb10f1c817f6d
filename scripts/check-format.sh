#!/usr/bin/env bash
# Fails when a tracked C++ file differs from the layout .clang-format holds; names each one.
set -uo pipefail
cd "$(dirname "$0")/.."
git ls-files -z '*.cpp' '*.h' '*.cc' '*.hpp' | xargs -0 clang-format --dry-run -Werror
