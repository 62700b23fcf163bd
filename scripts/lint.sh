#!/usr/bin/env bash
# lint.sh BUILD [ARMHF_BUILD] [JOBS]
# Static analysis of src/, tools/ and zelk/ (make lint, part of make test):
# clang-tidy with the checks of .clang-tidy (run-clang-tidy) over the
# translation units of BUILD's compile_commands.json, and over the NEON
# kernels in ARMHF_BUILD's; then cppcheck over the native ones. Every
# finding fails the run.
#
# Every run analyses every unit: a full run takes 15 to 18 s with JOBS=3
# (63 units), so nothing is cached. cppcheck keeps its own results in
# BUILD/lint/cppcheck (its build folder), and analyses again only what changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
armhf=${2:-}
jobs=${3:-$(nproc)}
work=$build/lint
mkdir -p "$work/cppcheck"

for tool in run-clang-tidy clang-tidy cppcheck python3; do
  command -v $tool >/dev/null || {
    echo "lint: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done
for db in "$build" ${armhf:+"$armhf"}; do
  [ -f "$db/compile_commands.json" ] || {
    echo "lint: no $db/compile_commands.json (configure that build first)" >&2
    exit 1
  }
done

# Our own units (run-clang-tidy takes a pattern of their paths).
ours="^${root//./\\.}/(src|tools|zelk)/"
status=0
# run-clang-tidy prints each command and clang-tidy's count of the warnings
# it left out (system headers); only the findings are shown.
tidy() {
  local log=$1
  shift
  run-clang-tidy -quiet -j "$jobs" "$@" >"$log" 2>&1 && return 0
  local found
  found=$(sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -A3 ': \(warning\|error\):' |
          grep -v -e ' generated\.$' -e '^clang-tidy' -e '^--$' | sed "s|$root/||" || true)
  if [ -n "$found" ]; then echo "$found" >&2; else cat "$log" >&2; fi
  echo "lint: clang-tidy found the above (all of its output: $log)" >&2
  status=1
}
# count DB PATTERN: the units of DB whose path matches.
count() {
  python3 -c 'import json, re, sys; print(sum(1 for e in json.load(open(sys.argv[1])) if re.search(sys.argv[2], e["file"])))' \
    "$1/compile_commands.json" "$2"
}
units=$(count "$build" "$ours")
tidy "$work/clang-tidy.out" -p "$build" "$ours"
# clang does not take GCC's '#pragma GCC target("fpu=neon")', so the NEON
# kernels get NEON from the command line.
if [ -n "$armhf" ]; then
  neon="^${root//./\\.}/src/alac/arm/"
  units=$((units + $(count "$armhf" "$neon")))
  tidy "$work/clang-tidy-armhf.out" -p "$armhf" -extra-arg=-mfpu=neon "$neon"
fi

# cppcheck: warnings, performance and portability (its style family is
# taste, and clang-tidy's analyzer finds the dead stores better), over a
# copy of the native database holding our own units only.
python3 - "$build/compile_commands.json" "$ours" "$work/compile_commands.json" <<'EOF'
import json, re, sys
source, pattern, copy = sys.argv[1:]
json.dump([e for e in json.load(open(source)) if re.search(pattern, e["file"])], open(copy, "w"), indent=1)
EOF
if ! cppcheck --project="$work/compile_commands.json" --cppcheck-build-dir="$work/cppcheck" \
     --enable=warning,performance,portability --inline-suppr --error-exitcode=1 -q -j "$jobs" \
     --template='{file}:{line}: {severity}: {message} [{id}]' 2>"$work/cppcheck.out"; then
  sed "s|^$root/||" "$work/cppcheck.out" >&2
  echo "lint: cppcheck found the above" >&2
  status=1
fi

if [ $status -ne 0 ]; then
  echo "lint: fix each finding, or suppress it at its line with the reason:" \
       "'// NOLINT(check): why' or NOLINTNEXTLINE for clang-tidy, '// cppcheck-suppress id' for cppcheck;" \
       "then run 'make lint' again" >&2
  exit 1
fi
echo "lint: clang-tidy and cppcheck found nothing in $units files"
