# Ping against the system's ping on a namespace link, and many echoes at once (run by hand, as root:
# build/bench/ping_bench).
add_executable(ping_bench ${CMAKE_CURRENT_LIST_DIR}/ping_bench.cpp)
target_link_libraries(ping_bench PRIVATE tralbex_icmp Threads::Threads)
tralbex_warnings(ping_bench)
