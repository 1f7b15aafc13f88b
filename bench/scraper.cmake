# The scraping a single-page audit runs on a generated page, beside the bare
# libxml2 parse of the same bytes.
if(TARGET scraper_obj)
  add_executable(scraper_bench ${CMAKE_CURRENT_LIST_DIR}/scraper_bench.cc)
  target_link_libraries(scraper_bench PRIVATE scraper_obj LibXml2::LibXml2 benchmark::benchmark)
endif()

# Instruction counts under callgrind (bench/scraper_cost.sh); not run by CI.
if(TARGET scraper_obj)
  add_executable(scraper_cost ${CMAKE_CURRENT_LIST_DIR}/scraper_cost.cc)
  target_link_libraries(scraper_cost PRIVATE scraper_obj LibXml2::LibXml2)
endif()

# Peak memory of one scrape per page kind (generated, crafted base href, deep).
if(TARGET scraper_obj)
  add_executable(scraper_memory ${CMAKE_CURRENT_LIST_DIR}/scraper_memory.cc)
  target_link_libraries(scraper_memory PRIVATE scraper_obj LibXml2::LibXml2)
endif()

# Parse time per MB of hostile page shapes (many attributes, deep nesting, ...).
if(TARGET scraper_obj)
  add_executable(page_shapes ${CMAKE_CURRENT_LIST_DIR}/page_shapes.cc)
  target_link_libraries(page_shapes PRIVATE scraper_obj LibXml2::LibXml2)
endif()

# Parse and heading/bold time of pages around b, strong and heading elements,
# at 1, 4 and 16 times their size, against the same bytes with <i>.
if(TARGET scraper_obj)
  add_executable(bold_shapes ${CMAKE_CURRENT_LIST_DIR}/bold_shapes.cc)
  target_link_libraries(bold_shapes PRIVATE scraper_obj LibXml2::LibXml2)
endif()
