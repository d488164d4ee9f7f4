# The traceroute engines, the trace command of tralbex-cli and the TraceRoute page.
tralbex_add_library(tralbex_trace
  SOURCES trace_texts.cpp trace_settings.cpp trace_options.cpp trace_raw_packet.cpp trace_route.cpp trace_echo_service.cpp
  DEPS tralbex_icmp tralbex_icmp_base tralbex_net)

tralbex_add_test(NAME trace_test
  SOURCES trace_texts_test.cpp trace_settings_test.cpp trace_options_test.cpp trace_raw_packet_test.cpp trace_route_test.cpp
  LIBS tralbex_trace)

tralbex_add_fuzzer(NAME fuzz_trace_raw_reply SOURCES fuzz_trace_raw_reply.cpp LIBS tralbex_trace
  CORPUS ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/trace_raw_reply)

tralbex_add_cli_command(NAME trace FUNCTION RegisterTraceCommand SOURCES cli_trace.cpp LIBS tralbex_trace)

if(TRALBEX_GUI)
  tralbex_add_ui_library(tralbex_trace_ui
    SOURCES ui/trace_page.cpp ui/trace_gfx.cpp ui/trace_gfx.qrc
    DEPS tralbex_trace tralbex_app_ui Qt6::Svg)
  tralbex_add_page(INDEX 4 FACTORY CreateTracePage LIBS tralbex_trace_ui)
  tralbex_add_test(NAME trace_gui_test SOURCES ui/trace_page_test.cpp
    LIBS tralbex_trace_ui Qt6::Test LABELS gui TIMEOUT 120)
endif()
