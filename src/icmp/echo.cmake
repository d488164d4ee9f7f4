# The echo engine: the ICMP datagram service, the raw echo, the Ping worker and the Ping page.
tralbex_add_library(tralbex_icmp
  SOURCES icmp_service.cpp
  DEPS tralbex_icmp_base tralbex_net)

tralbex_add_test(NAME icmp_echo_test SOURCES icmp_service_test.cpp LIBS tralbex_icmp)
