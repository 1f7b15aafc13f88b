// One complete single-page audit of the generated 1 MB page, served on
// loopback with the outside services switched off, beside fetching and
// parsing that page alone. Goal: the audit costs at most 3x the fetch+parse.
// The audit also fetches robots.txt, the favicon and the www twin (the same
// 1 MB page here), as a real audit does.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/pages.h"
#include "config/config.h"
#include "pageProbe/audit_pipeline.h"
#include "request/request.h"
#include "scraper/scraper.h"
#include "tests/support/test_server.h"

namespace audit {
namespace {

using testing::ScriptedReply;
using testing::TestServer;

struct Bed {
  TestServer server{};
  std::string url;

  Bed() {
    server.route("/", ScriptedReply{.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                                    .body = bench::generate_page(1)});
    url = "http://site.test:" + std::to_string(server.port()) + "/";
    config::set_with_defaults({{"RESOLVE", List{Value(server.resolve("site.test")),
                                                Value(server.resolve("www.site.test"))}},
                               {"RESOLVE_ONLY", true}});
    http_global_init();
    initscraper();
  }
};

Bed& bed() {
  static Bed b;
  return b;
}

void BM_FetchAndParse(benchmark::State& state) {
  for (auto _ : state) {
    Request request;
    request.set_url(bed().url);
    request.get_url();
    Scraper scraper;
    benchmark::DoNotOptimize(scraper.parse_text(request.get_text()));
  }
}
BENCHMARK(BM_FetchAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompleteAudit(benchmark::State& state) {
  AuditState audit;
  AuditHooks silent;
  AuditParams params;
  params.url = bed().url;
  for (auto _ : state) {
    audit.reset();
    audit.request->set_url(params.url);
    audit.req = audit.request->get_url();
    load_page(audit, params);
    HintLists hints = audit_page(audit, params, silent);
    benchmark::DoNotOptimize(hints);
  }
}
BENCHMARK(BM_CompleteAudit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace audit

BENCHMARK_MAIN();
