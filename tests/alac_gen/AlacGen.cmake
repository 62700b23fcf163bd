# The frame generator, shared by the generated-frame tests and the
# differential fuzz target (which may be built without the tests).
if(NOT TARGET zelkalac_alac_gen)
  set(ALAC_GEN_DIR ${CMAKE_SOURCE_DIR}/tests/alac_gen)
  add_library(zelkalac_alac_gen STATIC
    ${ALAC_GEN_DIR}/FrameGen.cpp
    ${ALAC_GEN_DIR}/GenConfig.cpp
    ${ALAC_GEN_DIR}/Mp4Wrap.cpp
    ${ALAC_GEN_DIR}/PredictorInverse.cpp
    ${ALAC_GEN_DIR}/ResidualCoder.cpp
    ${ALAC_GEN_DIR}/Signals.cpp)
  target_include_directories(zelkalac_alac_gen PUBLIC ${CMAKE_SOURCE_DIR}/tests)
endif()
