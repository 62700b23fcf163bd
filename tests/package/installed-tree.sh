#!/bin/sh
# installed-tree.sh CMAKE BUILD_DIR WORK_DIR CC HOST_LIBRARY FIXTURE SOURCE_PCM
# Installs the build into WORK_DIR/prefix, builds the consumer program
# against the installed tree once through pkg-config and once through
# find_package(zelkalac), and runs each against the stand-in host on a
# 16-bit stereo fixture whose source samples it compares.
set -eu
cmake=$1 build=$2 work=$3 cc=$4 host=$5 fixture=$6 source=$7
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix

rm -rf "$work"
mkdir -p "$work"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log"
# lib, lib64 or lib/<multiarch>, as GNUInstallDirs chose for the prefix.
pc=$(find "$prefix" -name zelkalac.pc | head -n 1)
[ -n "$pc" ] || { echo "installed-tree: zelkalac.pc was not installed" >&2; exit 1; }
libdir=$(dirname "$(dirname "${pc#"$prefix"/}")")
for f in include/zelkalac.h "$libdir/cmake/zelkalac/zelkalacConfig.cmake"; do
  [ -f "$prefix/$f" ] || { echo "installed-tree: $f was not installed" >&2; exit 1; }
done
if find "$prefix" -name 'libzelk.so*' | grep -q .; then
  echo "installed-tree: the stand-in host was installed" >&2
  exit 1
fi

# The host library is the application's own dependency, outside the package.
hostdir=$(dirname "$host")
PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/play-pkgconfig" "$here/consumer/play.c" \
  $(pkg-config --cflags --libs zelkalac) "$host"

"$cmake" -S "$here/consumer" -B "$work/cmake" -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_PREFIX_PATH="$prefix" -DZELK_HOST_LIBRARY="$host" >"$work/configure.log"
"$cmake" --build "$work/cmake" >"$work/build.log"

# Both run with the installed plug-in only: the build folder's copy is not
# on the search path, and the check below makes sure it is the one loaded.
LD_LIBRARY_PATH=$prefix/$libdir:$hostdir
export LD_LIBRARY_PATH
for program in "$work/play-pkgconfig" "$work/cmake/play"; do
  loaded=$(ldd "$program" | sed -n 's/.*libzelkalac[^ ]* => \([^ ]*\).*/\1/p')
  case $loaded in
    "$prefix"/*) ;;
    *) echo "installed-tree: $program loads the plug-in from '$loaded'" >&2; exit 1 ;;
  esac
  "$program" "$fixture" "$source"
done
