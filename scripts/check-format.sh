#!/usr/bin/env bash
# Fails when a C++ source of the project differs from the layout .clang-format holds; names each
# one. Walks the tree rather than asking git, so that sources unpacked from an archive are checked
# too; build trees are left out.
set -uo pipefail
cd "$(dirname "$0")/.."
find . \( -path ./build -o -path ./.git \) -prune -o -type f \
  \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.hpp' \) -print0 \
  | sort -z | xargs -0 clang-format --dry-run -Werror
