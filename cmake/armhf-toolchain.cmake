# Cross build for the stated platform: 32-bit ARM with hardware float.
#   cmake --preset armhf (build/armhf; CMakePresets.json)
# ctest then runs every test binary, and gtest's test discovery, under the
# user-mode emulator with the cross sysroot as its library root.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
# Everything here is built by this one compiler, so GCC 7.1's change to how
# some aggregates are passed (a note on every std::vector use) is no concern.
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The sysroot's own libraries come first: where armhf packages of the
# Debian archive are installed too (libc6:armhf, for the benchmark's
# libavcodec), the loader would otherwise pair the sysroot's ld.so with the
# archive's libc.so.6 of another build, and the first pthread_create of a
# program crashes.
set(CMAKE_CROSSCOMPILING_EMULATOR "qemu-arm;-L;/usr/arm-linux-gnueabihf;-E;LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib")

# pkg-config must see the target's libraries only, never the build
# machine's (whose headers would be mixed into an ARM compile).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/arm-linux-gnueabihf/lib/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
