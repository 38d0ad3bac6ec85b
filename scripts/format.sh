#!/usr/bin/env bash
# Formats the native sources by the tree's .clang-format. With --check it changes
# nothing and fails on the first file that differs, as the test command runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.cpp' '*.cc' '*.c' '*.h')
else
  mapfile -t files < <(find src backend tests tools -name node_modules -prune -o \
    \( -name '*.cpp' -o -name '*.cc' -o -name '*.c' -o -name '*.h' \) -print)
fi

if [ "${1:-}" = "--check" ]; then
  clang-format --dry-run -Werror "${files[@]}"
else
  clang-format -i "${files[@]}"
fi
