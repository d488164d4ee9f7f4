# The DNS printer on a 64 KB transfer message (Google Benchmark), and a zone listing of 10,000 records
# timed against dig in a namespace with named (run by hand, as root: build/bench/dns_zone_bench).
if(benchmark_FOUND)
  add_executable(dns_printer_bench ${CMAKE_CURRENT_LIST_DIR}/dns_printer_bench.cpp)
  target_link_libraries(dns_printer_bench PRIVATE tralbex_dns benchmark::benchmark benchmark::benchmark_main)
  tralbex_warnings(dns_printer_bench)
endif()
if(TARGET tralbex_bind_fixture)
  add_executable(dns_zone_bench ${CMAKE_CURRENT_LIST_DIR}/dns_zone_bench.cpp)
  target_link_libraries(dns_zone_bench PRIVATE tralbex_bind_fixture)
  tralbex_warnings(dns_zone_bench)
endif()
