# The generated fixtures (scripts/make-fixtures.sh: real encoder output and
# the PCM each encoder was fed) as outputs of the build, remade when the
# script or its helper changes.
#
# Every test build reads them from ZELKALAC_FIXTURE_DIR (build/fixtures by
# default), but only one build makes them: the one whose folder holds that
# folder (the native build, in build). The others (build/armhf, build/asan,
# ...) only read them, so make test makes them once, and two builds never
# write them at the same time. The build does not see the encoders (ffmpeg,
# libsndfile) nor the music (wesnoth-1.16-music), installed Debian
# packages: after an upgrade of those, delete the folder and build again.
# The committed fixtures/sample.m4a is made by the same script, only when it
# is missing, and is not an output (a clean must never delete it).
cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${ZELKALAC_FIXTURE_DIR}" NORMALIZE ZELKALAC_FIXTURES_IN_THIS_BUILD)
option(ZELKALAC_MAKE_FIXTURES "Make the fixtures in ZELKALAC_FIXTURE_DIR as part of this build"
       ${ZELKALAC_FIXTURES_IN_THIS_BUILD})
if(NOT ZELKALAC_MAKE_FIXTURES)
  return()
endif()

# The script writes everything into a stage folder and moves it into place
# with the four manifests (the MP4, CAF, Matroska and edited files), only
# when every fixture passed its checks; the manifests name every other file,
# so they stand for the whole set.
set(FIXTURE_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/make-fixtures.sh)
add_custom_command(
  OUTPUT ${ZELKALAC_FIXTURE_DIR}/manifest.tsv ${ZELKALAC_FIXTURE_DIR}/caf-manifest.tsv
    ${ZELKALAC_FIXTURE_DIR}/mkv-manifest.tsv ${ZELKALAC_FIXTURE_DIR}/edit-manifest.tsv
  COMMAND ${FIXTURE_SCRIPT} ${ZELKALAC_FIXTURE_DIR}
  DEPENDS ${FIXTURE_SCRIPT} ${CMAKE_SOURCE_DIR}/scripts/fixture_pcm.py
  COMMENT "Making the fixtures in ${ZELKALAC_FIXTURE_DIR}"
  USES_TERMINAL
  VERBATIM)
add_custom_target(fixtures ALL
  DEPENDS ${ZELKALAC_FIXTURE_DIR}/manifest.tsv ${ZELKALAC_FIXTURE_DIR}/caf-manifest.tsv
    ${ZELKALAC_FIXTURE_DIR}/mkv-manifest.tsv ${ZELKALAC_FIXTURE_DIR}/edit-manifest.tsv)
