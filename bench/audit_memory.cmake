# Peak memory of whole `siteaudit page` runs on generated and crafted pages.
if(TARGET testbed)
  add_executable(audit_memory ${CMAKE_CURRENT_LIST_DIR}/audit_memory.cc)
  target_link_libraries(audit_memory PRIVATE testbed)
  target_include_directories(audit_memory PRIVATE ${PROJECT_SOURCE_DIR})
endif()
