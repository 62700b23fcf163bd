#!/usr/bin/env bash
# lint.sh BUILD [ARMHF_BUILD] [JOBS]
# Static analysis of src/, tools/ and zelk/ (make lint, part of make test):
# clang-tidy with the checks of .clang-tidy over the translation units of
# BUILD's compile_commands.json, and the NEON kernels over ARMHF_BUILD's;
# then cppcheck over the native ones. Every finding fails the run.
#
# A translation unit clang-tidy found clean is not analysed again until
# something it reads changes: its key is the hash of its preprocessed text
# with comments (so NOLINT lines count), its command, the .clang-tidy files
# and the tool's version. cppcheck keeps its own results in BUILD/lint.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
armhf=${2:-}
jobs=${3:-$(nproc)}
work=$build/lint
mkdir -p "$work/tidy-clean" "$work/cppcheck"

for tool in clang-tidy cppcheck python3; do
  command -v $tool >/dev/null || {
    echo "lint: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done
[ -f "$build/compile_commands.json" ] || {
  echo "lint: no $build/compile_commands.json (configure the build first)" >&2
  exit 1
}

# The units to analyse, one line each: database folder, file, extra
# arguments, the compiler's folder and command. clang does not take GCC's '#pragma GCC target("fpu=neon")', so
# the NEON files get NEON from the command line; nor does it probe frames on 32-bit ARM, so GCC's
# -fstack-clash-protection there would be an unused argument, which the command's -Werror makes an error.
python3 - "$root" "$build" "$armhf" >"$work/units" <<'EOF'
import json, os, sys
root, build, armhf = sys.argv[1:]
def entries(folder):
    path = os.path.join(folder, "compile_commands.json")
    return json.load(open(path)) if folder and os.path.exists(path) else []
def ours(entry, folders):
    return any(entry["file"].startswith(os.path.join(root, f) + "/") for f in folders)
native = [e for e in entries(build) if ours(e, ("src", "tools", "zelk"))]
json.dump(native, open(os.path.join(build, "lint", "compile_commands.json"), "w"), indent=1)
for e in native:
    print(build, e["file"], "-", e["directory"], e["command"], sep="\t")
for e in entries(armhf):
    if ours(e, ("src/alac/arm",)):
        print(armhf, e["file"], "-mfpu=neon -Wno-unused-command-line-argument", e["directory"], e["command"], sep="\t")
EOF

config_hash=$( (clang-tidy --version; find "$root" -name .clang-tidy -not -path "$root/build/*" | sort | xargs cat) |
  sha256sum | cut -c1-64)
export config_hash work

# One unit: clean (from the cache or now) or its findings in $work/out.*.
tidy_one() {
  local db=$1 file=$2 extra=$3 directory=$4 command=$5
  local out; out=$work/out.$(echo "$file" | tr / _)
  # The compiler's own command, preprocessing only, comments kept.
  local pre
  pre=$(cd "$directory" && eval "$(echo "$command" | sed -E 's/ -o [^ ]+//; s/ -c / -E -C /')" 2>/dev/null |
        sha256sum | cut -c1-64)
  local key; key=$(printf '%s\n' "$config_hash" "$command" "$extra" "$pre" | sha256sum | cut -c1-64)
  if [ -f "$work/tidy-clean/$key" ]; then rm -f "$out"; return 0; fi
  local args=(-p "$db" --quiet)
  local arg
  if [ "$extra" != - ]; then for arg in $extra; do args+=("--extra-arg=$arg"); done; fi
  if clang-tidy "${args[@]}" "$file" >"$out" 2>"$out.err" && ! grep -q ': \(warning\|error\):' "$out"; then
    touch "$work/tidy-clean/$key"
    rm -f "$out" "$out.err"
  else
    cat "$out.err" >>"$out"; rm -f "$out.err"
  fi
}
export -f tidy_one

rm -f "$work"/out.*
units=$(wc -l <"$work/units")
tr '\t' '\n' <"$work/units" | xargs -d '\n' -n 5 -P "$jobs" bash -c 'tidy_one "$@"' _
status=0
if compgen -G "$work/out.*" >/dev/null; then
  grep -h ': \(warning\|error\):' "$work"/out.* | sed "s|^$root/||" | sort -u >&2 || true
  echo "lint: clang-tidy found the above in $(ls "$work"/out.* | wc -l) of $units files (details: $work/out.*)" >&2
  status=1
fi

# cppcheck: warnings, performance and portability (its style family is
# taste, and clang-tidy's analyzer finds the dead stores better).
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
