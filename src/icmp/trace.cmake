# The traceroute engines, the trace command of tralbex-cli and the TraceRoute page.
tralbex_add_library(tralbex_trace
  SOURCES trace_texts.cpp trace_options.cpp trace_raw_packet.cpp trace_route.cpp trace_echo_service.cpp
  DEPS tralbex_icmp tralbex_icmp_base tralbex_net)

tralbex_add_test(NAME trace_test
  SOURCES trace_texts_test.cpp trace_options_test.cpp trace_raw_packet_test.cpp trace_route_test.cpp
  LIBS tralbex_trace)

tralbex_add_fuzzer(NAME fuzz_trace_raw_reply SOURCES fuzz_trace_raw_reply.cpp LIBS tralbex_trace
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/trace_raw_reply)

tralbex_add_cli_command(NAME trace FUNCTION RegisterTraceCommand SOURCES cli_trace.cpp LIBS tralbex_trace)

if(TRALBEX_GUI AND EXISTS ${CMAKE_SOURCE_DIR}/src/app/tool_page.h)
  include(${CMAKE_CURRENT_SOURCE_DIR}/ui/trace_ui.cmake OPTIONAL)
endif()
