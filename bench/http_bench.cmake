# tralbex-cli http --raw of a 10 MiB file from nginx in a namespace next to `curl -s -o`, over HTTP and
# HTTPS (run by hand, as root: build/bin/http_bench).
if(TARGET tralbex_web_fixture)
  add_executable(http_bench ${CMAKE_CURRENT_LIST_DIR}/http_bench.cpp)
  target_link_libraries(http_bench PRIVATE tralbex_web_fixture)
  tralbex_warnings(http_bench)
  add_dependencies(http_bench tralbex-cli)
endif()
