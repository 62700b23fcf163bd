#!/usr/bin/env bash
# What the tree mutator buys: runs each container target for SECONDS from
# its kept corpus twice at once, one process built with the tree mutator
# and one with libFuzzer's byte mutation alone (ZELKALAC_FUZZ_TREES=OFF),
# and prints the executions and the coverage (cov, ft) each reached.
#
#   COMPARE_SECONDS   seconds for each pair (default 300)
#   COMPARE_TARGETS   targets (default: stream walk caf)
#   COMPARE_WORK      folder for the two builds' work corpora (default
#                     build/libfuzzer/compare); the tree runs' corpora are
#                     left there for a merge
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${COMPARE_SECONDS:-300}
read -r -a targets <<<"${COMPARE_TARGETS:-stream walk caf}"
work=${COMPARE_WORK:-$root/build/libfuzzer/compare}

configure() {
  cmake -S "$root" -B "$1" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELKALAC_FUZZ=ON -DZELKALAC_FUZZ_TREES="$2" \
    -DZELKALAC_SANITIZE=address,undefined >/dev/null
  cmake --build "$1" -j3 $(for t in "${targets[@]}"; do echo "--target fuzz_$t"; done) >/dev/null
}
configure "$root/build/libfuzzer" ON
configure "$root/build/libfuzzer-bytes" OFF

export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run() {  # build, target, label
  local source dict=
  for source in "$root"/fuzz/*Fuzz.cpp; do
    [ "$(basename "$source" Fuzz.cpp | tr '[:upper:]' '[:lower:]')" = "$2" ] &&
      dict=$(sed -n 's|^// libFuzzer dictionary: *\([^ ]*\) *$|\1|p' "$source" | head -n 1)
  done
  rm -rf "$work/$2-$3"
  mkdir -p "$work/$2-$3"
  "$1/fuzz/fuzz_$2" ${dict:+-dict=$root/fuzz/$dict} -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 "$work/$2-$3" "$root/fuzz/corpus/$2" \
    >"$work/$2-$3.log" 2>&1 || true
}
printf '%-8s %-6s %12s %7s %7s\n' target mutate executions cov ft
for t in "${targets[@]}"; do
  run "$root/build/libfuzzer" "$t" trees &
  run "$root/build/libfuzzer-bytes" "$t" bytes &
  wait
  for m in trees bytes; do
    last=$(grep -E '^#[0-9]+' "$work/$t-$m.log" | tail -n 1)
    printf '%-8s %-6s %12s %7s %7s\n' "$t" "$m" "$(sed -n 's/^#\([0-9]*\).*/\1/p' <<<"$last")" \
      "$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")" "$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")"
  done
done
