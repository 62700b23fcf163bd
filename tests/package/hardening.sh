#!/bin/sh
# hardening.sh READELF CC CMAKE BUILD_DIR WORK_DIR ALACDEC HARDENING_CHECK
# The installed plug-in (the build installed into WORK_DIR/prefix) and
# alacdec carry the hardening of cmake/Hardening.cmake, read from the files
# with readelf on every target:
#   - full RELRO: a GNU_RELRO segment and immediate binding (BIND_NOW in
#     FLAGS, or NOW in FLAGS_1);
#   - a GNU_STACK segment that is not executable;
#   - the stack protector: __stack_chk_fail imported;
#   - fortified libc calls: some __*_chk imported by alacdec, whose calls
#     into buffers of known size (fprintf, snprintf) are the fortifiable
#     kind. The plug-in has no such call: every buffer it copies into is
#     allocated at run time, so GCC keeps its memcpy, memmove and memset
#     plain at any _FORTIFY_SOURCE level; a __*_chk it imports is listed;
#   - every unit GCC compiled (DW_AT_producer, where there is debug
#     information) built with -fstack-protector-strong and
#     -fstack-clash-protection, and on x86 -fcf-protection: a large frame
#     shows no probes in the code when there is none to probe;
# and, natively (HARDENING_CHECK given, not "-"), Debian's hardening-check
# passes on both. Its control-flow test reads the x86 feature property,
# which the linker sets only when every object linked has it; Debian 12's
# C library start files (crti.o) do not, so no library linked there can
# have it, and the test is left to the producer check above until the
# start files carry the property.
set -eu
readelf=$1 cc=$2 cmake=$3 build=$4 work=$5 alacdec=$6 check=$7

rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$work/prefix" >"$work/install.log"
plugin=$(find "$work/prefix" -type f -name 'libzelkalac.so.*.*.*' | head -n 1)
[ -n "$plugin" ] || { echo "hardening: the plug-in was not installed" >&2; exit 1; }

status=0
fail() { echo "hardening: $1" >&2; status=1; }

imports() { "$readelf" --dyn-syms -W "$1" | awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }'; }

# The target's C library names its fortified functions: __NAME_chk.
libc=$("$cc" -print-file-name=libc.so.6)
fortified=$("$readelf" --dyn-syms -W "$libc" | awk '{ sub(/@.*/, "", $8); print $8 }' |
            grep -E '^__.+_chk$' | sort -u)
[ -n "$fortified" ] || fail "no __*_chk functions found in $libc"

case $("$readelf" -h "$plugin" | sed -n 's/^ *Machine: *//p') in
  *X86-64*|*80386*) x86=1 ;;
  *) x86=0 ;;
esac

for file in "$plugin" "$alacdec"; do
  name=$(basename "$file")
  segments=$("$readelf" -lW "$file")
  echo "$segments" | grep -q 'GNU_RELRO' || fail "$name has no GNU_RELRO segment"
  stack=$(echo "$segments" | awk '$1 == "GNU_STACK" { print $(NF - 1) }')
  case $stack in
    "") fail "$name has no GNU_STACK segment (its stack would be executable)" ;;
    *E*) fail "$name has an executable stack (GNU_STACK $stack)" ;;
  esac
  "$readelf" -dW "$file" | grep -Eq '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*[ :]NOW' ||
    fail "$name is not bound at load (no BIND_NOW or FLAGS_1 NOW)"

  names=$(imports "$file" | sort -u)
  echo "$names" | grep -qx '__stack_chk_fail' || fail "$name does not import __stack_chk_fail"
  chk=$(echo "$names" | grep -Fx "$fortified" | tr '\n' ' ' || true)
  if [ "$file" = "$alacdec" ] && [ -z "$chk" ]; then
    fail "$name imports no fortified (__*_chk) function"
  fi
  echo "hardening: $name imports fortified: ${chk:-none}"

  # One line per unit; the flags GCC records are those that change code.
  producers=$("$readelf" --debug-dump=info --dwarf-depth=1 "$file" 2>/dev/null |
              sed -n 's/.*DW_AT_producer.*: \(GNU .*\)/\1/p' | sort -u)
  if [ -z "$producers" ]; then
    echo "hardening: $name has no units with debug information; compile flags not read"
  fi
  flags="-fstack-protector-strong -fstack-clash-protection"
  [ $x86 -eq 1 ] && flags="$flags -fcf-protection"
  for flag in $flags; do
    missing=$(echo "$producers" | grep -v -e "$flag" || true)
    [ -z "$missing" ] || fail "$name has units built without $flag: $(echo "$missing" | head -n 1)"
  done
done

if [ "$check" != "-" ]; then
  [ -x "$check" ] || { echo "hardening: hardening-check (devscripts) is missing: $check" >&2; exit 1; }
  cf=""
  crti=$("$cc" -print-file-name=crti.o)
  if [ $x86 -eq 1 ] && ! "$readelf" -n "$crti" | grep -q 'x86 feature: IBT, SHSTK'; then
    cf=--nocfprotection
    echo "hardening: $crti has no IBT/SHSTK property; hardening-check $cf"
  fi
  "$check" $cf --nofortify "$plugin" || fail "hardening-check fails on the installed plug-in"
  "$check" $cf "$alacdec" || fail "hardening-check fails on alacdec"
fi
[ $status -eq 0 ] && echo "hardening: $(basename "$plugin") and $(basename "$alacdec") are hardened"
exit $status
