# Hardening of everything built after this file is included, as a
# distribution hardens a library that parses untrusted files, so that an
# integrator who takes the project's defaults gets the same plug-in a
# distribution ships:
#   -fstack-protector-strong   a canary in every frame that holds an array
#                              or takes a local's address (__stack_chk_fail
#                              and, on 32-bit ARM, __stack_chk_guard from libc
#                              and the loader)
#   -D_FORTIFY_SOURCE=2        libc calls whose buffer size the compiler knows
#                              are checked (the __*_chk functions); only where
#                              the build optimises, which it needs
#   -fstack-clash-protection   large or variable frames are probed a page at
#                              a time, so none can step over the guard page
#   -fcf-protection            x86 only: indirect branch targets marked (IBT)
#                              and the shadow stack allowed (CET); 32-bit ARM
#                              has no such feature (branch protection, BTI and
#                              PAC, exists only in AArch64), so armhf gets none
#   -z relro -z now            full RELRO: every relocation, the GOT's
#                              included, is resolved at load and then made
#                              read-only
#   -z noexecstack             the stack is never executable, whatever an
#                              object's notes say
#
# The flags go before CMAKE_<LANG>_FLAGS and CMAKE_<LANG>_LINKER_FLAGS, which
# hold what a packager passes (CFLAGS, CXXFLAGS, LDFLAGS, or -D on the
# command line): those come after ours on every command line, so a
# packager's choice (-fno-stack-protector, -D_FORTIFY_SOURCE=3, -z lazy)
# wins. ZELKALAC_HARDENING=OFF leaves every flag as CMake and the packager
# give them (the build before this file, for comparisons).
option(ZELKALAC_HARDENING "Build with stack protector, fortified libc calls, stack clash and control-flow protection, full RELRO and a non-executable stack" ON)
if(NOT ZELKALAC_HARDENING)
  return()
endif()

include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)

# A flag is used only where both compilers take it, so that an older or
# another compiler still builds (tests/package then reports what is lost).
set(zelkalac_hardening_flags "")
set(zelkalac_hardening_candidates -fstack-protector-strong -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  list(APPEND zelkalac_hardening_candidates -fcf-protection)
endif()
foreach(flag ${zelkalac_hardening_candidates})
  string(MAKE_C_IDENTIFIER "ZELKALAC_HAS${flag}" var)
  check_c_compiler_flag(${flag} ${var}_C)
  check_cxx_compiler_flag(${flag} ${var}_CXX)
  if(${var}_C AND ${var}_CXX)
    string(APPEND zelkalac_hardening_flags " ${flag}")
  endif()
endforeach()
string(STRIP "${zelkalac_hardening_flags}" zelkalac_hardening_flags)

# The C flags are also on the link line of the plug-in, which links as C.
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS "${zelkalac_hardening_flags} ${CMAKE_${lang}_FLAGS}")
endforeach()
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS "-Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack ${CMAKE_${kind}_LINKER_FLAGS}")
endforeach()

# _FORTIFY_SOURCE, per configuration, where its flags optimise (the last -O
# is not -O0; CMake's Debug gives none) and neither the packager's flags name
# it (-D or -U: theirs is then the only one, with no redefinition) nor a
# sanitizer runs: the fortified calls are libc's own __*_chk, which the
# sanitizers do not intercept, so a read beyond a buffer through memcpy
# would go unseen there.
get_property(zelkalac_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(zelkalac_multi_config)
  set(zelkalac_configs ${CMAKE_CONFIGURATION_TYPES})
else()
  set(zelkalac_configs ${CMAKE_BUILD_TYPE})
endif()
if(NOT ZELKALAC_SANITIZE)
  foreach(config ${zelkalac_configs})
    string(TOUPPER "${config}" config)
    foreach(lang C CXX)
      set(flags " ${CMAKE_${lang}_FLAGS} ${CMAKE_${lang}_FLAGS_${config}} ")
      string(REGEX MATCHALL " -O[^ ]*" levels "${flags}")
      list(POP_BACK levels level)
      if(level AND NOT level STREQUAL " -O0" AND NOT flags MATCHES " -[DU] ?_FORTIFY_SOURCE")
        set(CMAKE_${lang}_FLAGS_${config} "-D_FORTIFY_SOURCE=2 ${CMAKE_${lang}_FLAGS_${config}}")
      endif()
    endforeach()
  endforeach()
endif()
