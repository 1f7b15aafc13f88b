# The crawl's ceiling: libxml2's parse rate on the pages the crawl benchmark
# serves (bench/crawl_compare.sh).
if(TARGET scraper_obj)
  add_executable(parse_rate ${CMAKE_CURRENT_LIST_DIR}/parse_rate.cc)
  target_link_libraries(parse_rate PRIVATE scraper_obj LibXml2::LibXml2 Threads::Threads)
endif()
