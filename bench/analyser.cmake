# The page analysis that an audit runs, against the bare parse of the page.
if(TARGET analyser_obj AND TARGET scraper_obj)
  add_executable(analyser_bench ${CMAKE_CURRENT_LIST_DIR}/analyser_bench.cc)
  target_link_libraries(analyser_bench
    PRIVATE analyser_obj scraper_obj LibXml2::LibXml2 benchmark::benchmark)
endif()
