# The SNMP walk timed against snmpwalk and snmpbulkwalk on a namespace snmpd; needs the test harness.
if(TARGET tralbex_testing)
  add_executable(snmp_bench ${CMAKE_CURRENT_LIST_DIR}/snmp_bench.cpp)
  target_link_libraries(snmp_bench PRIVATE tralbex_testing)
  target_include_directories(snmp_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/integration)
  target_compile_definitions(snmp_bench PRIVATE TRALBEX_BIN_DIR_DEFAULT="${CMAKE_BINARY_DIR}/bin")
  tralbex_warnings(snmp_bench)
  set_target_properties(snmp_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endif()
