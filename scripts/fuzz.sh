#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers), runs them all at once for FUZZ_SECONDS, merges what they found
# of new coverage into the kept corpora, and prints per target the
# executions, the coverage reached (libFuzzer's cov: and ft:), what the merge
# added and every finding; exits non-zero when any target found something.
#
# Each target runs in libFuzzer's fork mode: the inputs run in child
# processes, and a crash, leak, timeout or out-of-memory input is written
# out and the run goes on, so one finding does not hide the others behind it
# for the rest of a long run.
#
#   FUZZ_SECONDS      seconds for the run (default 60)
#   FUZZ_JOBS         child processes in all at a time (default: every core),
#                     shared evenly among the targets, at least 1 each
#   FUZZ_JOBS_NAME    child processes of target NAME, in place of its share
#   FUZZ_TARGETS      targets to run (default: every fuzz/NameFuzz.cpp)
#   FUZZ_MERGE        1 (default): add the inputs that reach new coverage to
#                     fuzz/corpus/NAME; 0: leave the kept corpora alone
#   FUZZ_BUILD        build folder (default build/libfuzzer, the fuzz preset's);
#                     gen is built in FUZZ_BUILD-gen (the fuzz-gen preset)
#   FUZZ_MODE         fork (default), or jobs: libFuzzer's -jobs/-workers, one
#                     long process a job sharing the work corpus, without fork
#                     mode's restarts and reloads; a finding ends its job, so
#                     a long campaign runs here and a short check in fork mode
#
# A target is a fuzz/NameFuzz.cpp file (named by its stem in lower case) with
# its seeds in fuzz/corpus/NAME/; a line "// libFuzzer dictionary: FILE" in
# the source names a dictionary in fuzz/.
#
# A run works in $FUZZ_BUILD/fuzz-corpus/NAME, kept between runs. The merge
# (libFuzzer's -merge=1) then copies into fuzz/corpus/NAME only those inputs
# that reach code the kept corpus does not, the smallest first, so the kept
# corpus, which every test build replays, grows by a minimal set. A crash, leak, timeout
# or out-of-memory input is written to $FUZZ_BUILD/fuzz-findings/NAME/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD:-$root/build/libfuzzer}
seconds=${FUZZ_SECONDS:-60}
total_jobs=${FUZZ_JOBS:-$(nproc)}
merge=${FUZZ_MERGE:-1}
mode=${FUZZ_MODE:-fork}
case $mode in fork | jobs) ;; *) echo "fuzz: FUZZ_MODE is fork or jobs" >&2; exit 1 ;; esac

all_targets() {
  local source stem
  for source in "$root"/fuzz/*Fuzz.cpp; do
    stem=$(basename "$source" Fuzz.cpp)
    echo "${stem,,}"
  done
}
targets=${FUZZ_TARGETS:-$(all_targets | tr '\n' ' ')}
read -r -a targets <<<"$targets"
[ ${#targets[@]} -gt 0 ] || { echo "fuzz: no targets" >&2; exit 1; }

source_of() {
  local source
  for source in "$root"/fuzz/*Fuzz.cpp; do
    [ "$(basename "$source" Fuzz.cpp | tr '[:upper:]' '[:lower:]')" = "$1" ] && { echo "$source"; return; }
  done
  echo "fuzz: no target $1 (fuzz/*Fuzz.cpp)" >&2
  return 1
}

dict_for() {
  local dict
  dict=$(sed -n 's|^// libFuzzer dictionary: *\([^ ]*\) *$|\1|p' "$(source_of "$1")" | head -n 1)
  [ -n "$dict" ] && echo "-dict=$root/fuzz/$dict"
  return 0
}

# Every target gets jobs / targets child processes, the first ones one more
# while the remainder lasts, unless FUZZ_JOBS_NAME says otherwise.
jobs_for() {
  local index=$1 t=$2 n=${#targets[@]} share override
  share=$((total_jobs / n + (index < total_jobs % n ? 1 : 0)))
  [ "$share" -ge 1 ] || share=1
  override="FUZZ_JOBS_$t"
  echo "${!override:-$share}"
}

for t in "${targets[@]}"; do
  source_of "$t" >/dev/null
  [ -d "$root/fuzz/corpus/$t" ] || { echo "fuzz: no seeds in fuzz/corpus/$t" >&2; exit 1; }
done

# The differential target's inputs are valid frames whose output it checks
# exactly; it runs with UBSan but without ASan, at 1.6 times the inputs a
# second (clang links no UBSan runtime beside LeakSanitizer's alone, so
# leaks are left to the others too). Every test build replays its kept
# corpus, the ASan build with its leak check included, and the frame and
# stream targets run the same decoder and stream under ASan on damaged
# frames and files.
bin_of() {
  if [ "$1" = gen ]; then echo "$build-gen/fuzz/fuzz_gen"; else echo "$build/fuzz/fuzz_$1"; fi
}

# The fuzz presets (CMakePresets.json) in the folders asked for.
build_targets=()
for t in "${targets[@]}"; do [ "$t" = gen ] || build_targets+=("fuzz_$t"); done
if [ ${#build_targets[@]} -gt 0 ]; then
  cmake -S "$root" --preset fuzz -B "$build" >/dev/null
  cmake --build "$build" --target "${build_targets[@]}" >/dev/null
fi
if [[ " ${targets[*]} " == *" gen "* ]]; then
  cmake -S "$root" --preset fuzz-gen -B "$build-gen" >/dev/null
  cmake --build "$build-gen" --target fuzz_gen >/dev/null
fi

# Leaks are findings too; the stand-in host keeps nothing between inputs.
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
limits=(-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024)

run_target() {
  local t=$1 jobs=$2 work=$build/fuzz-corpus/$1 findings=$build/fuzz-findings/$1 logs=$build/fuzz-logs/$1
  mkdir -p "$work" "$findings"
  if [ "$mode" = jobs ]; then
    # Each job writes fuzz-JOB.log in the folder it starts in.
    rm -rf "$logs" && mkdir -p "$logs"
    # shellcheck disable=SC2046  # the dictionary option is one word or none
    (cd "$logs" && "$(bin_of "$t")" $(dict_for "$t") -max_total_time="$seconds" "${limits[@]}" \
      -jobs="$jobs" -workers="$jobs" -print_final_stats=1 -artifact_prefix="$findings/" \
      "$work" "$root/fuzz/corpus/$t" >"$build/fuzz-$t.log" 2>&1)
    return
  fi
  # shellcheck disable=SC2046  # the dictionary option is one word or none
  "$(bin_of "$t")" $(dict_for "$t") -max_total_time="$seconds" "${limits[@]}" \
    -fork="$jobs" -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" "$root/fuzz/corpus/$t" \
    >"$build/fuzz-$t.log" 2>&1
}

# Jobs mode: the executions of every job's final figures, and the coverage
# of the job that reached the most; fork mode: the parent's last status line,
# which counts the executions of every child so far. Prints "execs seconds
# cov ft corpus".
summarise() {
  local t=$1 log=$build/fuzz-$1.log last
  if [ "$mode" = jobs ]; then
    local execs
    execs=$(cat "$build/fuzz-logs/$t"/fuzz-*.log 2>/dev/null |
      sed -n 's/^stat::number_of_executed_units: *\([0-9]*\)/\1/p' | awk '{s += $1} END {print s + 0}')
    last=$(for f in "$build/fuzz-logs/$t"/fuzz-*.log; do grep -E '^#[0-9]+' "$f" | tail -n 1; done 2>/dev/null |
      sort -t: -k2 -n | tail -n 1)
    echo "$execs $seconds $(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) corp: \([0-9]*\).*/\1 \2 \3/p' <<<"$last")"
    return
  fi
  last=$(grep -E '^#[0-9]+' "$log" | tail -n 1 || true)
  echo "$(sed -n 's/^#\([0-9]*\):\{0,1\} .*/\1/p' <<<"$last") $(sed -n 's/.* time: \([0-9]*\)s.*/\1/p' <<<"$last")" \
    "$(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) corp: \([0-9]*\).*/\1 \2 \3/p' <<<"$last")"
}

mkdir -p "$build"
stamp=$build/fuzz-run-start
touch "$stamp"
pids=()
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  jobs=$(jobs_for "$i" "$t")
  echo "fuzz: $t with $jobs jobs for ${seconds}s (log: $build/fuzz-$t.log)"
  run_target "$t" "$jobs" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

merge_target() {
  local t=$1 log=$build/fuzz-$1-merge.log
  # Edges only (-use_counters=0): the work corpus keeps an input for each
  # new hit count of an edge, which made ten times as many files; the kept
  # corpus needs one input for each edge reached.
  "$(bin_of "$t")" -merge=1 -use_counters=0 "${limits[@]}" "$root/fuzz/corpus/$t" "$build/fuzz-corpus/$t" \
    >"$log" 2>&1 || { echo "fuzz: the merge of $t failed (log: $log)" >&2; return 1; }
  sed -n 's/^MERGE-OUTER: \([0-9]*\) new files.*/\1/p' "$log" | tail -n 1
}

printf '%-8s %5s %8s %12s %9s %7s %7s %7s %6s %s\n' \
  target jobs seconds executions exec/s cov ft corpus kept+ findings
sum=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log=$build/fuzz-$t.log
  read -r execs took cov ft corp <<<"$(summarise "$t")" || true
  rate='?'
  [ -n "$execs" ] && [ -n "$took" ] && [ "$took" -gt 0 ] && rate=$((execs / took))
  sum=$((sum + ${execs:-0}))
  added=-
  [ "$merge" = 1 ] && { added=$(merge_target "$t") || status=1; }
  found=$(find "$build/fuzz-findings/$t" -type f -newer "$stamp" | wc -l)
  printf '%-8s %5s %8s %12s %9s %7s %7s %7s %6s %s\n' "$t" "$(jobs_for "$i" "$t")" \
    "${took:-$seconds}" "${execs:-?}" "$rate" "${cov:-?}" "${ft:-?}" "${corp:-?}" "${added:-?}" "$found"
  if [ "$found" -ne 0 ]; then
    status=1
    find "$build/fuzz-findings/$t" -type f -newer "$stamp" -printf '  %p\n'
    cat "$log" "$build/fuzz-logs/$t"/fuzz-*.log 2>/dev/null |
      grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|fuzz invariant)' | sort | uniq -c |
      head -n 10 | sed 's/^/  /'
  fi
done
echo "fuzz: $sum executions in all"
exit $status
