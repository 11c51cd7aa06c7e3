# Communication log: poll cycle with the log on and off, full ring memory
add_executable(bench_traffic_log bench_traffic_log.cc)
target_link_libraries(bench_traffic_log PRIVATE tolvastra_dashboard_bench_setup
                      tolvastra_traffic)
add_dependencies(bench_traffic_log tolvastra-sim)
