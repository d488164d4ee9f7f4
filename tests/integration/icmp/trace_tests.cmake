tralbex_add_test(NAME trace_integration_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/trace_integration_test.cpp
  LIBS tralbex_testing LABELS integration TIMEOUT 120)
