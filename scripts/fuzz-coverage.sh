#!/usr/bin/env bash
# The map of what the fuzzers never reach: builds every target's replay
# program with clang's source-based coverage, replays each kept corpus
# (fuzz/corpus/NAME) through its target, and prints the coverage of each
# file of src/ (llvm-cov report), then, per file, the lines and branches
# no input reached. The map directs fuzzing and seeds (fuzz/README.md lists
# what no file can reach); it is no figure for the tests to chase.
#
#   COVERAGE_BUILD   build folder (default build/fuzz-coverage)
#   JOBS             parallel compile jobs (default 3)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${COVERAGE_BUILD:-$root/build/fuzz-coverage}
jobs=${JOBS:-3}
llvm_profdata=$(command -v llvm-profdata-14 || command -v llvm-profdata)
llvm_cov=$(command -v llvm-cov-14 || command -v llvm-cov)

flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null

targets=()
for source in "$root"/fuzz/*Fuzz.cpp; do
  stem=$(basename "$source" Fuzz.cpp)
  targets+=("${stem,,}")
done
cmake --build "$build" -j"$jobs" $(for t in "${targets[@]}"; do echo "--target replay_$t"; done) >/dev/null

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
objects=()
for t in "${targets[@]}"; do
  LLVM_PROFILE_FILE="$profiles/$t.profraw" "$build/fuzz/replay_$t" "$root/fuzz/corpus/$t" >/dev/null
  objects+=(-object "$build/fuzz/replay_$t")
done
"$llvm_profdata" merge -sparse "$profiles"/*.profraw -o "$profiles/all.profdata"

# The first -object is the binary, the rest further objects.
objects=("${objects[@]:1}")
cov() { "$llvm_cov" "$1" "${objects[@]}" -instr-profile="$profiles/all.profdata" "${@:2}"; }
cov report -show-region-summary=false "$root/src"
cov export -format=lcov "$root/src" >"$profiles/all.lcov"
echo
echo "Never reached, per file (lines; branches as LINE[.CONDITION]:OUTCOME):"
python3 - "$profiles/all.lcov" "$root/" <<'PY'
import sys
from collections import defaultdict

lcov, root = sys.argv[1], sys.argv[2]
lines, branches = defaultdict(dict), defaultdict(dict)
name = None
for raw in open(lcov):
    raw = raw.strip()
    if raw.startswith("SF:"):
        name = raw[3:].replace(root, "")
    elif raw.startswith("DA:"):
        line, count = raw[3:].split(",")[:2]
        lines[name][int(line)] = lines[name].get(int(line), 0) + int(count)
    elif raw.startswith("BRDA:"):
        line, block, branch, taken = raw[5:].split(",")
        key = (int(line), block, int(branch))
        hit = 0 if taken == "-" else int(taken)
        branches[name][key] = branches[name].get(key, 0) + hit


def ranges(numbers):
    out, start, prev = [], None, None
    for n in sorted(numbers):
        if start is None:
            start = prev = n
        elif n == prev + 1:
            prev = n
        else:
            out.append(f"{start}" if start == prev else f"{start}-{prev}")
            start = prev = n
    if start is not None:
        out.append(f"{start}" if start == prev else f"{start}-{prev}")
    return ", ".join(out)


for name in sorted(set(lines) | set(branches)):
    missed_lines = [n for n, c in lines[name].items() if c == 0]
    # llvm-cov numbers the outcomes of a line's conditions in turn: 0 and 1
    # the first condition's true and false, 2 and 3 the second's, ...; a
    # condition after the first is shown as LINE.N.
    missed_branches = sorted({(line, branch // 2 + 1, "true" if branch % 2 == 0 else "false")
                              for (line, _, branch), c in branches[name].items() if c == 0
                              and line not in missed_lines})
    if not missed_lines and not missed_branches:
        continue
    print(name)
    if missed_lines:
        print("  lines:", ranges(missed_lines))
    if missed_branches:
        print("  branches:", ", ".join(f"{line}{'' if n == 1 else f'.{n}'}:{d}"
                                       for line, n, d in missed_branches))
PY
