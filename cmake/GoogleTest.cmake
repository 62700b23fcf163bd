# GoogleTest for the test suites: GTest::gtest and GTest::gtest_main.
#
# Where the system provides GoogleTest built for this build's target, it is
# taken from there (Debian's libgtest-dev installs GTestConfig.cmake and its
# libraries for the machine's own architecture: the native builds). The
# cross builds find none: Debian's libraries are x86-64 code, which neither
# the armhf build nor the 32-bit x86 (-m32) build can link (the linker
# refuses them as incompatible), and Debian has no GoogleTest for the armhf
# cross sysroot. There GoogleTest is built for the target from its source,
# Debian's googletest package (ZELKALAC_GTEST_SOURCE_DIR), with the build's
# own compiler, flags and sanitizers.
#
# Included before the project's warning options, so that GoogleTest built
# from source never gets them; its headers come in as SYSTEM either way (an
# imported target's include folders are system ones), so they warn nowhere.
find_package(GTest QUIET)
if(GTest_FOUND)
  message(STATUS "GoogleTest: the system's (${GTest_DIR})")
  return()
endif()

find_path(ZELKALAC_GTEST_SOURCE_DIR NAMES googletest/CMakeLists.txt
          PATHS /usr/src/googletest NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
          DOC "GoogleTest's source tree, built for the target where no GoogleTest for it is installed")
if(NOT ZELKALAC_GTEST_SOURCE_DIR)
  message(FATAL_ERROR "No GoogleTest for this target, and no GoogleTest source to build it from: "
          "install Debian's googletest package (scripts/install-deps.sh) or set ZELKALAC_GTEST_SOURCE_DIR")
endif()
message(STATUS "GoogleTest: built for the target from ${ZELKALAC_GTEST_SOURCE_DIR}")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(${ZELKALAC_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
