# The fuzz harnesses as a plain library: the libFuzzer targets (fuzz/) and
# the corpus replay test (tests/reliability) both link it.
set(_qv_fuzz_dir ${CMAKE_CURRENT_LIST_DIR})
include(${_qv_fuzz_dir}/../tests/support/app_driver.cmake)
add_library(qv_fuzz_harnesses STATIC
  ${_qv_fuzz_dir}/message_stream_harness.cpp
  ${_qv_fuzz_dir}/raster_harness.cpp
  ${_qv_fuzz_dir}/device_harness.cpp
  ${_qv_fuzz_dir}/script_parser_harness.cpp)
target_include_directories(qv_fuzz_harnesses PUBLIC ${_qv_fuzz_dir})
target_link_libraries(qv_fuzz_harnesses PUBLIC qv_scene qv_d3d9 qv_raster qv_win32 qv_replay_script qv_app_driver)

# The targets (targets.txt), as the global property QV_FUZZ_TARGETS
# ("name:harness" items) for fuzz/, and as fuzz_targets.inc, one
# QV_FUZZ_TARGET(name, harness) a line, for the corpus test.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_qv_fuzz_dir}/targets.txt)
file(STRINGS ${_qv_fuzz_dir}/targets.txt _qv_fuzz_lines REGEX "^[a-z]")
set(_qv_fuzz_pairs "")
set(_qv_fuzz_inc "")
foreach(line IN LISTS _qv_fuzz_lines)
  if(NOT line MATCHES "^([a-z_]+) +([A-Za-z]+)$")
    message(FATAL_ERROR "fuzz/targets.txt: not `name Harness`: ${line}")
  endif()
  list(APPEND _qv_fuzz_pairs "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
  string(APPEND _qv_fuzz_inc "QV_FUZZ_TARGET(${CMAKE_MATCH_1}, ${CMAKE_MATCH_2})\n")
endforeach()
set_property(GLOBAL PROPERTY QV_FUZZ_TARGETS ${_qv_fuzz_pairs})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/generated/fuzz_targets.inc CONTENT "${_qv_fuzz_inc}")
target_include_directories(qv_fuzz_harnesses PUBLIC ${CMAKE_BINARY_DIR}/fuzz/generated)
