// The page fetch of every audit worker: set the address and proxy, fetch
// without following redirects, time it, read the status, and tell a page
// that got no reply of its own from one that did.
#pragma once

#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

#include "common/export.h"
#include "pageProbe/worker_env.h"
#include "request/request.h"

namespace audit {

// The fetch got no reply; what() is the transport reason, password masked.
class NoReplyError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct AUDIT_EXPORT FetchResult {
  std::optional<Reply> reply;  // none: the page got no reply of its own
  std::string error;           // why there is none, password masked
  double start = 0;            // wall clock before the fetch, seconds
  double end = 0;              // wall clock after it
  double duration = 0;         // steady clock, rounded to milliseconds

  // The reply; NoReplyError with `error` when there is none.
  const Reply& reply_or_throw() const;
};

// Calls request.set_url(url), request.set_proxy(proxy), request.get_url()
// and request.get_status_code() (the Request keeps the code), timing the
// four; `stop` ends the fetch. An earlier page's reply never stands for
// this one.
AUDIT_EXPORT FetchResult timed_fetch(Request& request, const std::string& url,
                                     const std::optional<std::string>& proxy, const WorkerEnv& env,
                                     std::stop_token stop = {});

// The workers' fetch step: a worker renews its per-page state
// (clear_vars), fetches `url` through `proxy` with timed_fetch (ended by `stop`), files the
// times and keeps the reply in `req`. NoReplyError when the page got no
// reply of its own.
template <class Worker>
const Reply& fetch_step(Worker& worker, const std::string& url,
                        const std::optional<std::string>& proxy, const WorkerEnv& env,
                        std::stop_token stop) {
  worker.clear_vars();
  const FetchResult fetched = timed_fetch(*worker.request, url, proxy, env, std::move(stop));
  worker.crawl_start = fetched.start;
  worker.crawl_end = fetched.end;
  worker.crawl_time = fetched.duration;
  worker.req = fetched.reply_or_throw();
  return *worker.req;
}

// Seconds rounded to 3 decimals, halves away from zero.
AUDIT_EXPORT double round_crawl_time(double seconds);

}  // namespace audit
