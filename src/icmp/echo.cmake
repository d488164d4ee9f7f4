# The echo engine: the ICMP datagram service, the raw echo, the Ping worker and the Ping page.
tralbex_add_library(tralbex_icmp
  SOURCES icmp_service.cpp echo.cpp ping_worker.cpp ping_settings.cpp
  DEPS tralbex_icmp_base tralbex_net)
tralbex_add_strings(${CMAKE_CURRENT_SOURCE_DIR}/ping_strings.inc)

tralbex_add_test(NAME icmp_echo_test SOURCES icmp_service_test.cpp echo_test.cpp ping_worker_test.cpp
  LIBS tralbex_icmp)

tralbex_add_fuzzer(NAME fuzz_icmp_reply SOURCES fuzz_icmp_reply.cpp LIBS tralbex_icmp
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/icmp_reply)

tralbex_add_cli_command(NAME ping FUNCTION RegisterPingCommand SOURCES cli_ping.cpp LIBS tralbex_icmp)

if(TRALBEX_GUI)
  tralbex_add_ui_library(tralbex_icmp_ui
    SOURCES ui/ping_page.cpp ui/ping_gfx.cpp ui/ping_gfx.qrc
    DEPS tralbex_icmp tralbex_app_ui Qt6::Svg)
  tralbex_add_page(INDEX 3 FACTORY CreatePingPage LIBS tralbex_icmp_ui)
  tralbex_add_test(NAME ping_gui_test SOURCES ui/ping_page_test.cpp LIBS tralbex_icmp_ui Qt6::Test
    LABELS gui TIMEOUT 120)
endif()
