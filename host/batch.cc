/*
 * Turns the batch command's arguments into Options, splits an address file into entries, names
 * report files and keeps one outcome per entry for printing in list order. parse_options reads
 * every flag first and then checks how they combine. set_report, set_outcome and finish fill an
 * OutcomeBook's results, and take_ready hands out the longest prefix that has outcomes, which
 * text_line or json_line turn into lines. write_whole stores a file under a temporary name and
 * renames it into place.
 */
#include "host/batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "common/text.h"
#include "common/url_split.h"
#include "host/render.h"

namespace audit::host::batch {

std::optional<Options> parse_options(const std::vector<std::string>& args, std::string& error) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Consumes the next argument by advancing i, so a value is never read as an option; at the end
    // of args it sets error and returns false.
    auto value_of = [&](std::string& into) {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return false;
      }
      into = args[++i];
      return true;
    };
    bool ok = true;
    if (arg == "--config") {
      ok = value_of(o.config_file);
    } else if (arg == "--proxies") {
      ok = value_of(o.proxies_file);
    } else if (arg == "--urls") {
      ok = value_of(o.urls_file);
    } else if (arg == "--out-dir") {
      ok = value_of(o.out_dir);
    } else if (arg == "--delay") {
      std::string seconds;
      ok = value_of(seconds);
      // Whole seconds, 0 to a day: the worker pauses by whole seconds.
      if (ok && (seconds.empty() || seconds.size() > 5 ||
                 seconds.find_first_not_of("0123456789") != std::string::npos ||
                 std::stoi(seconds) > 86400)) {
        // The five-digit length check runs before stoi, so stoi never sees a number too big for
        // int; "90000" passes the length check and fails the 86400 one.
        error = "--delay takes whole seconds from 0 to 86400, not " + seconds;
        return std::nullopt;
      }
      if (ok) o.delay = std::stoi(seconds);
    } else if (arg == "--pdf") {
      o.pdf = true;
    } else if (arg == "--json") {
      o.json = true;
    } else if (arg == "--log") {
      o.log = true;
    } else if (arg == "--quiet") {
      o.quiet = true;
    } else if (starts_with(arg, "-") && arg != "-") {
      error = "unknown option: " + arg;
      return std::nullopt;
    } else {
      o.urls.push_back(arg);
    }
    if (!ok) return std::nullopt;
  }
  // These checks run after every argument is read, and only the first failing one sets the
  // message; "--urls f a.test" fails on the second.
  if (o.log && o.quiet) {
    error = "--log and --quiet exclude each other";
  } else if (!o.urls_file.empty() && !o.urls.empty()) {
    error = "addresses come from --urls or from the arguments, not both";
  } else if (o.urls_file.empty() && o.urls.empty()) {
    error = "no address: give URLs or --urls FILE";
  } else if (o.out_dir.empty()) {
    error = "--out-dir needs a folder";
  }
  if (!error.empty()) return std::nullopt;
  return o;
}

std::vector<std::string> list_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (ends_with(line, "\r")) line.remove_suffix(1);
    // Blank and whitespace-only lines are dropped, and so is a line whose first character is #; a
    // # after leading spaces keeps the line. For example, "a\r\n\n# c\nb" gives a and b.
    if (!trim_form(line).empty() && !starts_with(line, "#")) lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

std::string report_stem(size_t position, std::string_view url, std::string_view md5) {
  // The address as the worker fetches it: "http://" unless it names a scheme.
  std::string host_and_path(url);
  try {
    const bool has_scheme = starts_with(url, "http://") || starts_with(url, "https://");
    const UrlParts parts = url_split(has_scheme ? std::string(url) : "http://" + std::string(url));
    host_and_path = netloc_host(parts.netloc) + parts.path;
  } catch (const std::exception&) {
    // An address the splitter rejects is named by its whole text.
  }
  std::string slug;
  for (char32_t cp : utf8_decode(host_and_path)) {
    // One output byte per code point, since each code point becomes one character, so at most 60
    // code points of host and path are used.
    if (slug.size() == 60) break;
    const bool keep = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') ||
                      (cp >= '0' && cp <= '9') || cp == '.' || cp == '_' || cp == '-';
    slug += keep ? static_cast<char>(cp) : '-';
  }
  char number[24];
  // %03zu pads to at least three digits: 7 gives 007 and 1234 stays 1234. With host a.test, path
  // /x and an md5 starting 0123abcd, position 7 gives 007-a.test-x-0123abcd.
  std::snprintf(number, sizeof number, "%03zu", position);
  return std::string(number) + "-" + slug + "-" + std::string(md5.substr(0, 8));
}

const char* outcome_word(Outcome outcome) {
  static const char* const kWords[] = {"completed", "parse error", "failed", "skipped"};
  // Indexes a four-entry table by the outcome's integer value.
  return kWords[static_cast<int>(outcome)];
}

OutcomeBook::OutcomeBook(const std::vector<std::string>& entries) {
  results_.reserve(entries.size());
  for (const std::string& entry : entries) results_.push_back({trim_form(entry), {}, {}, {}, {}});
}

void OutcomeBook::set_report(size_t position, std::string report, std::optional<std::string> pdf,
                             std::string md5) {
  Result& r = results_.at(position);
  r.report = std::move(report);
  r.pdf = std::move(pdf);
  r.md5 = std::move(md5);
}

void OutcomeBook::set_outcome(size_t position, Outcome outcome) {
  results_.at(position).outcome = outcome;
  // Taken in hand after every entry before it: those still without an
  // outcome were taken and ended without a signal.
  for (size_t i = 0; i < position; ++i) {
    // Each call walks every earlier entry, so the cost grows with the position.
    if (!results_[i].outcome) results_[i].outcome = Outcome::kFailed;
  }
}

void OutcomeBook::finish(std::optional<size_t> last_taken) {
  for (size_t i = 0; i < results_.size(); ++i) {
    if (results_[i].outcome) continue;
    // For example, with last_taken 4 an open entry 3 becomes failed and an open entry 6 skipped;
    // with none taken, every open entry is skipped.
    const bool taken = last_taken && i <= *last_taken;
    results_[i].outcome = taken ? Outcome::kFailed : Outcome::kSkipped;
  }
}

std::vector<Result> OutcomeBook::take_ready() {
  std::vector<Result> ready;
  // Stops at the first entry without an outcome, so lines come out in list order even when later
  // entries finish first; printed_ keeps the place between calls.
  while (printed_ < results_.size() && results_[printed_].outcome) {
    ready.push_back(results_[printed_++]);
  }
  return ready;
}

bool OutcomeBook::any(Outcome outcome) const {
  for (const Result& r : results_) {
    if (r.outcome == outcome) return true;
  }
  return false;
}

std::string text_line(const Result& r) {
  // value() throws std::bad_optional_access for a result without an outcome; take_ready hands out
  // only results that have one.
  return std::string(outcome_word(r.outcome.value())) + "\t" +
         escape_controls(mask_password(r.url)) + "\t" +
         (r.report ? escape_controls(*r.report) : "-");
}

std::string json_line(const Result& r) {
  auto text_or_null = [](const std::optional<std::string>& text) {
    return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json line = {{"url", mask_password(r.url)},
                                 {"outcome", outcome_word(r.outcome.value())},
                                 {"report", text_or_null(r.report)},
                                 {"pdf", text_or_null(r.pdf)},
                                 {"md5", text_or_null(r.md5)}};
  return dump_json(line);
}

void write_whole(const std::string& path, std::string_view bytes) {
  // One writer per process: the process id makes the temporary name unique.
  const std::string temp = path + ".part-" + std::to_string(::getpid());
  auto fail = [&](const char* step) {
    // The reason is read from errno before unlink, which could overwrite it.
    const std::string reason = std::strerror(errno);
    ::unlink(temp.c_str());
    return std::runtime_error("cannot write " + path + " (" + step + ": " + reason + ")");
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw fail("create");
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    // A write interrupted by a signal is retried; a short write advances `written`, and the loop
    // writes the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const auto error = fail("write");
      ::close(fd);
      throw error;
    }
    written += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw fail("close");
  // POSIX rename replaces path in one step within the same directory, so readers see either the
  // old file or the whole new one.
  if (::rename(temp.c_str(), path.c_str()) != 0) throw fail("rename");
}

}  // namespace audit::host::batch
