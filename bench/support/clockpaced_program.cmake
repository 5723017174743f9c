# quorvalene-clockpaced: the program with the pacing of a fixed refresh grid
# (clockpaced_program.cpp), for the benchmarks that measure both pacings.
if(NOT TARGET quorvalene-clockpaced)
  add_executable(quorvalene-clockpaced ${PROJECT_SOURCE_DIR}/app/main_linux.cpp
                                       ${CMAKE_CURRENT_LIST_DIR}/clockpaced_program.cpp)
  target_link_libraries(quorvalene-clockpaced PRIVATE qv_winmain qv_app_linux qv_win32_sdl SDL2::SDL2
                                                      d3d9_testing)
  set_target_properties(quorvalene-clockpaced PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
endif()
