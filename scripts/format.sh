#!/usr/bin/env bash
# format.sh [--check] [JOBS]
# Formats every C and C++ file of the tree with the .clang-format nearest to
# it (make format). With --check it changes nothing and fails, naming the
# files that differ and what to run (make format-check, part of make test).
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
if [ "${1:-}" = --check ]; then
  check=1
  shift
fi
jobs=${1:-$(nproc)}

command -v clang-format >/dev/null || {
  echo "format: clang-format is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
}

# The files git knows, or, where this tree is not a checkout of its own (an
# unpacked archive, perhaps inside another checkout), the same folders' files.
if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ]; then
  mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(find bench fuzz include src tests tools zelk -type f \
                         \( -name '*.c' -o -name '*.cpp' -o -name '*.h' \) | sort)
fi

if [ $check -eq 0 ]; then
  printf '%s\0' "${files[@]}" | xargs -0 -n 16 -P "$jobs" clang-format -i
  exit 0
fi

# One clang-format per file: its status says whether that file differs.
differ=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$jobs" sh -c 'clang-format --dry-run --Werror --ferror-limit=1 "$0" >/dev/null 2>&1 || echo "$0"' |
  sort)
if [ -n "$differ" ]; then
  count=$(echo "$differ" | wc -l)
  echo "format-check: $count of ${#files[@]} files differ from .clang-format:" >&2
  echo "$differ" | head -n 20 | sed 's/^/  /' >&2
  [ "$count" -le 20 ] || echo "  ... and $((count - 20)) more" >&2
  echo "format-check: run 'make format' to reformat them, then review and commit the result" >&2
  exit 1
fi
echo "format-check: ${#files[@]} files as .clang-format lays them out"
