# A scan of the test network's /24 by tralbex-cli next to nmap's host discovery plus port scan of the live
# hosts (run by hand, as root: build/bin/scan_bench).
if(TARGET tralbex_scan_fixture)
  add_executable(scan_bench ${CMAKE_CURRENT_LIST_DIR}/scan_bench.cpp)
  target_link_libraries(scan_bench PRIVATE tralbex_scan_fixture)
  tralbex_warnings(scan_bench)
endif()
