# Time from an interrupt to the end of `siteaudit batch --pdf` on a large page.
if(TARGET testbed)
  add_executable(batch_interrupt ${CMAKE_CURRENT_LIST_DIR}/batch_interrupt.cc)
  target_link_libraries(batch_interrupt PRIVATE testbed)
  target_include_directories(batch_interrupt PRIVATE ${PROJECT_SOURCE_DIR})
endif()
