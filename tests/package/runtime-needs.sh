#!/bin/sh
# runtime-needs.sh READELF NM PLUGIN
# The plug-in needs libc (libm allowed) and the host library, nothing else:
# no C++ runtime, no libgcc_s. Also lists any C++ runtime symbol it still
# imports, the usual way one creeps in. On 32-bit ARM the dynamic loader is
# named too: the stack protector's guard value there is __stack_chk_guard,
# a variable the loader defines (x86 keeps it beside the thread pointer),
# and the loader is in every process already. The other imports the
# hardening brings are libc's: __stack_chk_fail, and the __*_chk
# functions of _FORTIFY_SOURCE where a call is fortified.
set -eu
readelf=$1 nm=$2 plugin=$3

needed=$("$readelf" -d "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
status=0
for lib in $needed; do
  case $lib in
    libc.so.6|libm.so.6|libzelk.so|ld-linux-armhf.so.3) ;;
    *) echo "runtime-needs: $plugin needs $lib" >&2; status=1 ;;
  esac
done
case " $(echo $needed) " in
  *" libzelk.so "*) ;;
  *) echo "runtime-needs: $plugin does not name the host library (needs: $(echo $needed))" >&2; status=1 ;;
esac

# Mangled names (operator new/delete, std::), static guards, exception
# support and the personality routines all come from the C++ runtime or the
# unwinder; __cxa_finalize and __cxa_atexit are libc's.
cxx=$("$nm" -D --undefined-only "$plugin" | awk '{print $NF}' |
      grep -E '^(_Z|__cxa_|__gxx_|_Unwind_|__aeabi_unwind)' | grep -vE '^__cxa_(finalize|atexit)' || true)
if [ -n "$cxx" ]; then
  echo "runtime-needs: $plugin imports C++ runtime symbols:" >&2
  echo "$cxx" >&2
  status=1
fi
[ $status -eq 0 ] && echo "runtime-needs: $plugin needs only: $(echo $needed)"
exit $status
