tralbex_add_test(NAME ping_integration_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/ping_echo_test.cpp
  LIBS tralbex_testing tralbex_icmp LABELS integration TIMEOUT 120)
