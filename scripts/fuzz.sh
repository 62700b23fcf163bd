#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) and runs each one for FUZZ_SECONDS, all at once. Prints, per
# target, the executions, the coverage reached (libFuzzer's cov: and ft:)
# and every finding; exits non-zero when any target found something.
#
# Each target runs in libFuzzer's fork mode: the inputs run in child
# processes, and a crash, leak, timeout or out-of-memory input is written
# out and the run goes on, so one finding does not hide the others behind it
# for the rest of a long run.
#
#   FUZZ_SECONDS   seconds per target (default 60)
#   FUZZ_TARGETS   targets to run (default "stream frame walk gen")
#   FUZZ_JOBS      child processes per target at a time (default 1)
#   FUZZ_BUILD     build folder (default build-fuzz beside this script's tree)
#
# New inputs that reach new code collect in $FUZZ_BUILD/fuzz-corpus/TARGET
# and are kept between runs; the committed seeds stay in fuzz/corpus/TARGET.
# A crash, leak or timeout is written to $FUZZ_BUILD/fuzz-findings/TARGET/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
targets=${FUZZ_TARGETS:-"stream frame walk gen"}
jobs=${FUZZ_JOBS:-1}

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELKALAC_FUZZ=ON -DZELKALAC_SANITIZE=address,undefined >/dev/null
build_targets=()
for t in $targets; do build_targets+=("fuzz_$t"); done
cmake --build "$build" --target "${build_targets[@]}" >/dev/null

dict_for() {
  case $1 in
    stream|walk) echo "-dict=$root/fuzz/mp4.dict" ;;
    *) echo "" ;;
  esac
}

run_target() {
  local t=$1 work=$build/fuzz-corpus/$1 findings=$build/fuzz-findings/$1
  mkdir -p "$work" "$findings"
  # Leaks are findings too; the stand-in host keeps nothing between inputs.
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/fuzz/fuzz_$t" $(dict_for "$t") -max_total_time="$seconds" -timeout=10 \
      -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
      -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" "$root/fuzz/corpus/$t" \
      >"$build/fuzz-$t.log" 2>&1
}

pids=()
for t in $targets; do
  run_target "$t" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

printf '%-8s %8s %12s %8s %8s %8s %s\n' target seconds executions cov ft corpus findings
for t in $targets; do
  log=$build/fuzz-$t.log
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  corp=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$last")
  # Fork mode's status lines count the executions of every child so far.
  execs=$(sed -n 's/^#\([0-9]*\):\{0,1\} .*/\1/p' <<<"$last")
  found=$(find "$build/fuzz-findings/$t" -type f | wc -l)
  printf '%-8s %8s %12s %8s %8s %8s %s\n' "$t" "$seconds" "${execs:-?}" "${cov:-?}" "${ft:-?}" \
    "${corp:-?}" "$found"
  if [ "$found" -ne 0 ]; then
    status=1
    find "$build/fuzz-findings/$t" -type f -printf '  %p\n'
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -n 5 | sed 's/^/  /'
  fi
done
exit $status
