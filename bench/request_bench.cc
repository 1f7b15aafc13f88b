// The cost of our wrapper over libcurl: Request.get_url of a 50 KB page on
// loopback, beside bare libcurl with the same options, on a fresh handle per
// fetch and on one kept handle (connection reused; what Request does).
// The machine's load moves single runs a lot; compare medians of
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <memory>
#include <string>

#include "config/config.h"
#include "request/http_client.h"
#include "request/request.h"
#include "tests/support/test_server.h"

namespace {

using audit::testing::ScriptedReply;
using audit::testing::TestServer;

struct Bed {
  TestServer server;
  std::string url;
  std::string pin;

  Bed() {
    std::string page = "<html><body>";
    while (page.size() < 50 * 1024) page += "<p>Lorem ipsum dolor sit amet, consectetur.</p>\n";
    page += "</body></html>";
    server.route("/page", ScriptedReply{.headers = {{"Content-Type", "text/html; charset=utf-8"}},
                                        .body = page});
    url = "http://site.test:" + std::to_string(server.port()) + "/page";
    pin = server.resolve("site.test");
    audit::config::set_with_defaults({{"RESOLVE", audit::Value(audit::List{audit::Value(pin)})},
                                      {"RESOLVE_ONLY", audit::Value(true)}});
    audit::http_global_init();
  }
};

Bed& bed() {
  static Bed b;
  return b;
}

// Arg 0: a fresh libcurl handle per request; 1: the object keeps its handle.
void BM_RequestGetUrl(benchmark::State& state) {
  audit::Request r(audit::RequestEnv{
      .http = state.range(0) ? audit::curl_session_client() : audit::curl_client(),
      .resolver = nullptr});
  r.set_url(bed().url);
  for (auto _ : state) {
    audit::Reply reply = r.get_url();
    if (!reply.has_reply() || reply.content().size() < 50 * 1024) state.SkipWithError("fetch");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_RequestGetUrl)->ArgName("kept_handle")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The single-page worker's way: a new object for every address.
void BM_RequestNewObjectPerFetch(benchmark::State& state) {
  for (auto _ : state) {
    audit::Request r;
    r.set_url(bed().url);
    audit::Reply reply = r.get_url();
    if (!reply.has_reply() || reply.content().size() < 50 * 1024) state.SkipWithError("fetch");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_RequestNewObjectPerFetch)->Unit(benchmark::kMicrosecond);

size_t keep(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}
size_t skip(char*, size_t size, size_t n, void*) { return size * n; }

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Slist = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

// The options Request sets, without its header map, cookie table or reply.
void set_options(CURL* h, curl_slist* headers, curl_slist* pins, std::string* body) {
  curl_easy_setopt(h, CURLOPT_URL, bed().url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(h, CURLOPT_RESOLVE, pins);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, skip);
}

struct Lists {
  Slist headers{nullptr, curl_slist_free_all};
  Slist pins{nullptr, curl_slist_free_all};
  Lists() {
    for (const char* line :
         {"Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/webp,*/*;q=0.8",
          "Accept-Encoding: gzip,deflate,sdch", "Accept-Language: pl-PL,pl;q=0.8,en-US;q=0.6",
          "User-Agent: bench/1.0"}) {
      headers.reset(curl_slist_append(headers.release(), line));
    }
    pins.reset(curl_slist_append(nullptr, bed().pin.c_str()));
  }
};

void BM_BareCurlFreshHandle(benchmark::State& state) {
  Lists lists;
  for (auto _ : state) {
    Easy easy(curl_easy_init(), curl_easy_cleanup);
    std::string body;
    set_options(easy.get(), lists.headers.get(), lists.pins.get(), &body);
    if (curl_easy_perform(easy.get()) != CURLE_OK) state.SkipWithError("fetch");
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_BareCurlFreshHandle)->Unit(benchmark::kMicrosecond);

// Arg 1: a new body buffer per fetch, as any client that hands the body back
// needs; 0: one buffer kept (the lower bound).
void BM_BareCurlReusedHandle(benchmark::State& state) {
  Lists lists;
  Easy easy(curl_easy_init(), curl_easy_cleanup);
  std::string body;
  set_options(easy.get(), lists.headers.get(), lists.pins.get(), &body);
  for (auto _ : state) {
    if (state.range(0) != 0) {
      std::string().swap(body);
    } else {
      body.clear();
    }
    if (curl_easy_perform(easy.get()) != CURLE_OK) state.SkipWithError("fetch");
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_BareCurlReusedHandle)
    ->ArgName("new_body")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
