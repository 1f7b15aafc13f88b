/*
 * Runs one fetch on the caller's Request and packs the results into a FetchResult: the wall-clock
 * start and end, a steady duration, and either the reply or the error text. reply_or_throw turns a
 * missing reply into NoReplyError.
 */
#include "pageProbe/timed_fetch.h"

#include <cmath>

namespace audit {

const Reply& FetchResult::reply_or_throw() const {
  if (!reply) throw NoReplyError(error);
  return *reply;
}

FetchResult timed_fetch(Request& request, const std::string& url,
                        const std::optional<std::string>& proxy, const WorkerEnv& env,
                        std::stop_token stop) {
  FetchResult result;
  result.start = env.wall_seconds();
  const double started = env.steady_seconds();
  request.set_url(url);
  request.set_proxy(proxy);
  Reply reply = request.get_url(std::move(stop));
  request.get_status_code();
  // The duration from the steady clock: a wall-clock step cannot skew it.
  result.duration = round_crawl_time(env.steady_seconds() - started);
  result.end = env.wall_seconds();
  if (request.last_get_url_succeeded()) {
    result.reply = std::move(reply);
  } else {
    // An empty transport error still gives a nonempty reason, so a NoReplyError always carries
    // text.
    result.error = request.last_error().empty() ? "no reply for this page" : request.last_error();
  }
  return result;
}

// For example, 0.1234 s times 1000 is 123.4, which rounds to 123 and gives 0.123.
double round_crawl_time(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

}  // namespace audit
