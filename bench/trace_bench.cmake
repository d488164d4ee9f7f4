# The traceroute timing against its peers; needs the namespace harness of the tests.
if(TARGET tralbex_testing)
  add_executable(trace_bench ${CMAKE_CURRENT_LIST_DIR}/trace_bench.cpp)
  target_link_libraries(trace_bench PRIVATE tralbex_testing tralbex_trace)
  target_compile_definitions(trace_bench PRIVATE TRALBEX_BIN_DIR_DEFAULT="${CMAKE_BINARY_DIR}/bin")
  tralbex_warnings(trace_bench)
  set_target_properties(trace_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
