# The traceroute timing against its peers; needs the namespace harness of the tests.
if(TARGET tralbex_testing)
  add_executable(trace_bench ${CMAKE_CURRENT_LIST_DIR}/trace_bench.cpp)
  target_link_libraries(trace_bench PRIVATE tralbex_testing tralbex_trace)
  tralbex_warnings(trace_bench)
endif()
