#!/usr/bin/env bash
# The armhf benchmark: per file, the guest instructions and the modelled
# branch mispredictions per sample of our decoder and of libavcodec's, both
# built for armhf and run under qemu-arm by armprof, printed as a Markdown
# table. Nothing on armhf can be timed here; the counts are exact and the
# same on every run.
#
# usage: armhf-table.sh COUNT_PROGRAM FILE...
#   COUNT_PROGRAM  the armhf zelkalac_decode_count (bench/DecodeCount.cpp)
#   ARMPROF        armprof.sh to use (default: bench/armprof/armprof.sh)
#   ARMPROF_PLUGIN where its qemu plugin is built once and kept
#   JOBS           llvm-mca and qemu runs at once for the cycle table (default 3)
#
# Both decoders are counted the same way: packets read into memory first,
# then decoded; a run that decodes no packet but does all the same set-up is
# subtracted, so what is left is decoding alone. A sample is one value of one
# channel. Ours is counted twice: on qemu's default CPU, which has NEON, and
# on a Cortex-R5F, which has none, so the portable paths show as well.
# libavcodec picks its own paths on the default CPU.
#
# Ours is also counted as a host plays it (the "as played" row): the
# plug-in in the stand-in host, 16-bit output pulled in 64 KiB requests
# from a stream over the file in memory, less a run that makes and frees
# the stream without pulling. That adds the decode procedure, the host's
# reads and the copy out of the staging buffer of frames that do not fit a
# request whole; libavcodec's figure is its decoding alone, as above.
set -euo pipefail
here=$(dirname "$(readlink -f "$0")")
program=${1:?usage: armhf-table.sh COUNT_PROGRAM FILE...}
shift
armprof=${ARMPROF:-$here/armprof/armprof.sh}
export ARMPROF_PLUGIN=${ARMPROF_PLUGIN:-$(dirname "$(readlink -f "$program")")/armprof.so}
all=4294967295
no_neon=cortex-r5f

# counts CPU DECODER PACKETS FILE: "instructions mispredictions" in total
counts() {
    QEMU_CPU=$1 "$armprof" --top 0 -- "$program" "$2" "$3" "$4" |
        awk '/^armprof /{print $3, $7}'
}

# per_sample CPU DECODER FILE SAMPLES: "instructions mispredictions" per sample
per_sample() {
    read -r full_i full_m < <(counts "$1" "$2" "$all" "$3")
    read -r none_i none_m < <(counts "$1" "$2" 0 "$3")
    awk -v fi="$full_i" -v fm="$full_m" -v ni="$none_i" -v nm="$none_m" -v s="$4" \
        'BEGIN { m = (fm - nm) / s; printf "%.1f %.3f\n", (fi - ni) / s, (m > 0 ? m : 0) }'
}

samples_of() {
    qemu-arm -L /usr/arm-linux-gnueabihf -cpu "$1" "$program" "$2" "$all" "$3"
}

# Where the figures come from: the tree, the compilers, the emulator and the cycle models.
commit=$(git -C "$here/.." rev-parse --short HEAD 2>/dev/null || echo unknown)
[ -z "$(git -C "$here/.." status --porcelain --untracked-files=no 2>/dev/null)" ] || commit="$commit+changes"
echo "Commit $commit; $(arm-linux-gnueabihf-g++ --version | head -1); $(qemu-arm --version | head -1);" \
     "$(${LLVM_MCA:-llvm-mca-16} --version | grep -i 'llvm version' | sed 's/^ *//'); host processor" \
     "$(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')."
echo
echo "Instructions and modelled mispredictions per sample under qemu-arm (armprof): decoding only, and as a host plays."
echo
echo "| file | ours, NEON | ours, no NEON | libavcodec | ratio, NEON | ratio, no NEON | ours mispredicts, NEON / no NEON | libavcodec mispredicts |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
details=()
for file in "$@"; do
    samples=$(samples_of max ours "$file")
    lav_samples=$(samples_of max libavcodec "$file")
    if [ "$samples" != "$lav_samples" ]; then
        echo "armhf-table: $file: ours decoded $samples samples, libavcodec $lav_samples" >&2
        exit 1
    fi
    read -r ours_i ours_m < <(per_sample max ours "$file" "$samples")
    read -r plain_i plain_m < <(per_sample "$no_neon" ours "$file" "$samples")
    read -r lav_i lav_m < <(per_sample max libavcodec "$file" "$samples")
    host_samples=$(samples_of max host "$file")
    if [ "$samples" != "$host_samples" ]; then
        echo "armhf-table: $file: ours decoded $samples samples, the host played $host_samples" >&2
        exit 1
    fi
    read -r host_i host_m < <(per_sample max host "$file" "$samples")
    read -r host_plain_i host_plain_m < <(per_sample "$no_neon" host "$file" "$samples")
    row() {
        awk -v f="$1" -v oi="$2" -v om="$3" -v pi="$4" -v pm="$5" -v li="$lav_i" -v lm="$lav_m" \
            'BEGIN { printf "| %s | %.1f | %.1f | %.1f | %.2f | %.2f | %.3f / %.3f | %.3f |\n",
                     f, oi, pi, li, li / oi, li / pi, om, pm, lm }'
    }
    row "$(basename "$file")" "$ours_i" "$ours_m" "$plain_i" "$plain_m"
    row "$(basename "$file"), as played" "$host_i" "$host_m" "$host_plain_i" "$host_plain_m"
    details+=("$file:$samples")
done

# Where our instructions go, by function (start-up is not subtracted here,
# but none of it runs in these functions).
for entry in "${details[@]}"; do
    file=${entry%:*}
    samples=${entry##*:}
    for cpu in max "$no_neon"; do
        echo
        echo "$(basename "$file"), ours on $([ "$cpu" = max ] && echo "a CPU with NEON" || echo "a Cortex-R5F (no NEON)"), per sample:"
        QEMU_CPU=$cpu "$armprof" --samples "$samples" --top 8 -- "$program" ours "$all" "$file" |
            grep -v '^armprof \|^whole program\|no symbol)'
    done
done

# Cycles behind the counts: each kernel's inner loop in LLVM's pipeline
# models (bench/armhf-cycles.sh).
echo
"$here/armhf-cycles.sh" "$program"

# The whole run in cycles: every block each run executes, in the same
# models (bench/armhf-run-cycles.py), ours as played against libavcodec.
echo
python3 "$here/armhf-run-cycles.py" --symbols "$program" "$@"
