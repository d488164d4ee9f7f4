# The echo engine: the ICMP datagram service, the raw echo, the Ping worker and the Ping page.
tralbex_add_library(tralbex_icmp
  SOURCES icmp_service.cpp echo.cpp ping_worker.cpp
  DEPS tralbex_icmp_base tralbex_net)
tralbex_add_strings(${CMAKE_CURRENT_SOURCE_DIR}/ping_strings.inc)

tralbex_add_test(NAME icmp_echo_test SOURCES icmp_service_test.cpp echo_test.cpp ping_worker_test.cpp
  LIBS tralbex_icmp)

tralbex_add_fuzzer(NAME fuzz_icmp_reply SOURCES fuzz_icmp_reply.cpp LIBS tralbex_icmp
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/icmp_reply)

tralbex_add_cli_command(NAME ping FUNCTION RegisterPingCommand SOURCES cli_ping.cpp LIBS tralbex_icmp)
