# The PDF layout time per 10,000 list items of a report (bench/pdf_layout.cc).
if(TARGET report_pdf_obj AND TARGET siteaudit_host)
  add_executable(pdf_layout ${CMAKE_CURRENT_LIST_DIR}/pdf_layout.cc)
  target_link_libraries(pdf_layout PRIVATE report_pdf_obj siteaudit_host pageProbe)
endif()
