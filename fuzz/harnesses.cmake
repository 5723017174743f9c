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
