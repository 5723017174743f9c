# The driver that tests, benchmarks and fuzz targets run the program's
# application object with (app_driver.h). Included from each of them, so
# a build without the tests still has it.
if(NOT TARGET qv_app_driver)
  add_library(qv_app_driver STATIC ${CMAKE_CURRENT_LIST_DIR}/app_driver.cpp)
  target_include_directories(qv_app_driver PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
  target_link_libraries(qv_app_driver PUBLIC qv_scene qv_framework qv_win32 d3d9_testing win32_testing)
endif()
