tralbex_add_test(NAME trace_integration_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/trace_integration_test.cpp
  LIBS tralbex_testing LABELS integration TIMEOUT 120)

if(TRALBEX_GUI)
  tralbex_add_test(NAME trace_page_netns_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/trace_page_netns_test.cpp
    LIBS tralbex_trace_ui tralbex_testing Qt6::Test LABELS gui integration TIMEOUT 120)
endif()

tralbex_add_test(NAME icmp_echo_socket_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/icmp_echo_socket_test.cpp
  LIBS tralbex_trace tralbex_testing LABELS integration TIMEOUT 120)
