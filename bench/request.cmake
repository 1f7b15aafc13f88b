# Request.get_url of a 50 KB page on loopback, beside bare libcurl doing the same.
if(TARGET request_obj AND TARGET testbed)
  add_executable(request_bench ${CMAKE_CURRENT_LIST_DIR}/request_bench.cc)
  target_link_libraries(request_bench PRIVATE request_obj testbed CURL::libcurl
                        benchmark::benchmark)
endif()
