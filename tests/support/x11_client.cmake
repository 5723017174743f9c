# The X client tests and benchmarks share (x11_client.*). Included from
# tests/support and from bench/, whichever comes first, so either builds alone.
find_package(X11 REQUIRED)
add_library(qv_x11_client STATIC ${CMAKE_CURRENT_LIST_DIR}/x11_client.cpp)
target_include_directories(qv_x11_client PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(qv_x11_client PUBLIC X11::X11 ${CMAKE_DL_LIBS})
