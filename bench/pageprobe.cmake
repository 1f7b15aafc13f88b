# One complete single-page audit of the generated 1 MB page on loopback,
# beside fetching and parsing that page alone.
if(TARGET pageProbe_obj AND TARGET testbed)
  add_executable(pageprobe_bench ${CMAKE_CURRENT_LIST_DIR}/pageprobe_bench.cc)
  target_link_libraries(pageprobe_bench PRIVATE pageProbe_obj audit_pipeline testbed benchmark::benchmark)
endif()
