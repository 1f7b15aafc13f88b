# Peak memory of `siteaudit crawl` on pages of a million links.
if(TARGET testbed)
  add_executable(crawl_memory ${CMAKE_CURRENT_LIST_DIR}/crawl_memory.cc)
  target_link_libraries(crawl_memory PRIVATE testbed)
  target_include_directories(crawl_memory PRIVATE ${PROJECT_SOURCE_DIR})
endif()
