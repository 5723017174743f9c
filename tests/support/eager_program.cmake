# quorvalene-eager: the program on the eager device (eager_program.cpp), for
# the end-to-end tests and benchmarks that measure or compare both devices.
# Included from tests/e2e and bench/, whichever comes first.
if(NOT TARGET quorvalene-eager)
  add_executable(quorvalene-eager ${PROJECT_SOURCE_DIR}/app/main_linux.cpp
                                  ${CMAKE_CURRENT_LIST_DIR}/eager_program.cpp)
  target_link_libraries(quorvalene-eager PRIVATE qv_winmain qv_app_linux qv_win32_sdl SDL2::SDL2
                                                 d3d9_testing)
  # Beside the program, wherever it was first included from.
  set_target_properties(quorvalene-eager PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/app)
endif()
