# 32-bit x86 build on the x86_64 machine: size_t and pointers are 32 bits,
# as on the armhf target, so size arithmetic that wraps only there shows up
# here, under the sanitizers, without an emulator.
#   cmake --preset i386 (build/i386; CMakePresets.json)
# Sanitizers are on unless the cache already says otherwise.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(ZELKALAC_SANITIZE "address,undefined" CACHE STRING "Sanitizers to build with")
# Only 32-bit libraries may be found: the x86_64 ones pkg-config would
# report otherwise cannot be linked here (what needs them is left out).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
# The kernel's headers for x86 serve 32-bit and 64-bit builds alike, but
# Debian keeps them under the x86_64 folder that a -m32 build does not
# search (gcc-multilib would add the link, and conflicts with the armhf
# cross compiler); a private link in the build folder stands in for it.
set(ZELKALAC_I386_INCLUDE "${CMAKE_BINARY_DIR}/i386-include")
if(NOT EXISTS "${ZELKALAC_I386_INCLUDE}/asm")
  file(MAKE_DIRECTORY "${ZELKALAC_I386_INCLUDE}")
  file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm "${ZELKALAC_I386_INCLUDE}/asm" SYMBOLIC)
endif()
string(APPEND CMAKE_C_FLAGS_INIT " -idirafter ${ZELKALAC_I386_INCLUDE}")
string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter ${ZELKALAC_I386_INCLUDE}")
