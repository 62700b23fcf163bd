#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the fixtures and the
# benchmark need, and only those that are missing. Returns at once when all
# are present. Installing needs root; without it the missing packages are
# listed and the script fails.
#   install-deps.sh              everything make test and make bench need
#   install-deps.sh run          only what building and running alacdec need
#   install-deps.sh armhf-bench  libavcodec and libavformat built for armhf,
#                                the armhf benchmark's peer, and llvm-16 for
#                                its cycle estimates (make bench-armhf)
#   install-deps.sh fuzz         clang, libFuzzer and libavcodec, the
#                                differential fuzz target's second decoder
set -euo pipefail

run_packages=(cmake g++ make ninja-build)
packages=(
  "${run_packages[@]}" python3
  # GoogleTest: built for this machine (the native builds find it), and its
  # source, which the armhf and i386 builds build for their target
  libgtest-dev googletest
  # the installed tree's test builds a program through pkg-config
  pkg-config
  # the installed plug-in's hardening is checked with hardening-check
  devscripts
  # armhf cross build, run under the user-mode emulator
  g++-arm-linux-gnueabihf qemu-user
  # i386 (-m32) sanitizer build; g++-multilib would remove the cross compiler
  libc6-dev-i386 lib32gcc-12-dev lib32stdc++-12-dev lib32asan8 lib32ubsan1
  # libFuzzer and LeakSanitizer
  clang libclang-rt-14-dev
  # ThreadSanitizer (g++)
  libtsan2
  # fixtures: real encoders fed with real music
  ffmpeg sndfile-programs libsndfile1-dev wesnoth-1.16-music
  # Matroska fixtures: mkvmerge laces blocks, mkvinfo shows that it did
  mkvtoolnix
  # benchmark peer and memory checks
  libavcodec-dev libavformat-dev libbenchmark-dev valgrind
  # make format-check and make lint (part of make test; clang-tidy has
  # run-clang-tidy)
  clang-format clang-tidy cppcheck
  # the armhf cycle estimate's checks (make test-tools): llvm-mc and llvm-mca 16
  llvm-16
)

case "${1:-}" in
  run) packages=("${run_packages[@]}") ;;
  # the armhf table's peer, and llvm-mca's pipeline models for its cycles
  armhf-bench) packages=(libavcodec-dev:armhf libavformat-dev:armhf llvm-16) ;;
  fuzz) packages=(cmake ninja-build pkg-config clang libclang-rt-14-dev libavcodec-dev) ;;
esac

# A name without an architecture is this machine's own (or an
# architecture-independent package), even where the armhf one is there too;
# a name with one (libavcodec-dev:armhf) is only that.
native=$(dpkg --print-architecture)
missing=()
for p in "${packages[@]}"; do
  arches="$native|all"
  [[ $p == *:* ]] && arches=${p##*:}
  dpkg-query -W -f='${db:Status-Status} ${Architecture}\n' "$p" 2>/dev/null |
    grep -Eqx "installed ($arches)" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages: ${missing[*]}" >&2
  echo "install-deps: run as root (or: sudo apt-get install ${missing[*]})" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}"
if [[ " ${missing[*]}" == *:armhf* ]] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
  dpkg --add-architecture armhf
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
