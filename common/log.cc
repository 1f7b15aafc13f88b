#include "common/log.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string_view>

#include "common/url_split.h"

namespace audit {
namespace process_log {
namespace {

struct State {
  std::mutex mu;
  std::atomic<bool> configured{false};
  Options options;  // guarded by mu; fixed once configured
  Sink sink;        // guarded by mu
};

State& state() {
  static State* s = new State;  // never destroyed: workers may log during exit
  return *s;
}

std::string_view base_name(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string format_line(Level level, std::string_view message, int line) {
  char stamp[32];
  time_t now = time(nullptr);
  struct tm tm_local;
  localtime_r(&now, &tm_local);
  strftime(stamp, sizeof stamp, "%m-%d %H:%M", &tm_local);

  std::string level_name = level == Level::kError ? "ERROR" : "INFO";
  level_name.resize(8, ' ');
  std::string line_no = std::to_string(line);
  if (line_no.size() < 4) line_no.resize(4, ' ');

  std::string out;
  out.reserve(message.size() + 48);
  out.append(stamp).append(" ").append(level_name).append(" ");
  out.append(base_name(__FILE__)).append(":").append(line_no).append(": ");
  // A password in a proxy or page address never reaches the log.
  out.append(mask_password(message));
  return out;
}

}  // namespace

void configure(const Options& options) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mu);
  if (s.configured.load()) return;  // the first configuration wins
  s.options = options;
  s.configured.store(true);
}

bool is_configured() { return state().configured.load(); }

void set_sink_for_testing(Sink sink) {
  std::lock_guard<std::mutex> lock(state().mu);
  state().sink = std::move(sink);
}

void reset_for_testing() {
  std::lock_guard<std::mutex> lock(state().mu);
  state().configured.store(false);
  state().options = Options();
  state().sink = nullptr;
}

// Hands one line to the output; the whole line goes out in one write under
// the lock, so lines of different threads never interleave.
static void emit(Level level, std::string_view message, int line) {
  State& s = state();
  if (!s.configured.load()) return;
  std::string text = format_line(level, message, line);
  std::lock_guard<std::mutex> lock(s.mu);
  if (level < s.options.level) return;
  if (s.sink) {
    s.sink(text);
    return;
  }
  text.push_back('\n');
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(s.options.fd, text.data() + done, text.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

}  // namespace process_log

void Logging::set_logging(int x) {
  LOGGING = x;
  if (LOGGING == 1) process_log::configure();
}

void Logging::log(std::string_view log_type, std::string_view message,
                  const Value& variable) const {
  if (LOGGING != 1) return;
  std::string text(message);
  text.append(", ").append(to_text(variable));
  if (log_type == "error") {
    process_log::emit(process_log::Level::kError, text, __LINE__);
  } else if (log_type == "info") {
    process_log::emit(process_log::Level::kInfo, text, __LINE__);
  }
}

}  // namespace audit
