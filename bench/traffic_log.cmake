# Communication log: poll cycle with the log on and off, full ring memory
add_executable(bench_traffic_log bench_traffic_log.cc)
target_link_libraries(bench_traffic_log PRIVATE tolvastra_device_commands tolvastra_traffic
                      tolvastra_sim_testing)
add_dependencies(bench_traffic_log tolvastra-sim)
