/*
 * Runs the crawl subcommand as a process. It parses the arguments, checks the start address, fills
 * CrawlRunSettings, reads the proxies file, opens the output, loads the settings file and makes
 * the CrawlRun, then runs it and maps its result to an exit status. SIGINT and SIGTERM become a
 * byte on a pipe that a QSocketNotifier watches, so the interrupt reaches the run on the event
 * loop's thread. Usage errors return before the QCoreApplication exists.
 */
#include "host/crawl_cmd.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "common/url_split.h"
#include "host/cli.h"
#include "host/crawl_cli.h"
#include "host/crawl_run.h"
#include "host/render.h"
#include "platform/config/config.h"

namespace audit::host {
namespace {

constexpr int kExitInterrupted = 130;

// Messages name addresses; a password in one is never shown.
void fail(const std::string& message) {
  std::cerr << "siteaudit: " << escape_controls(mask_password(message)) << "\n";
}

// SIGINT and SIGTERM reach the event loop through a pipe: the handler only
// writes one byte, which is safe in a signal handler.
int interrupt_pipe[2] = {-1, -1};

// Writes one byte and nothing else. The pipe is non-blocking, so when it is full the write fails
// instead of blocking inside the handler, and the bytes already waiting still wake the loop.
extern "C" void on_interrupt(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(interrupt_pipe[1], &byte, 1);
}

class InterruptHandlers {
 public:
  InterruptHandlers() {
    if (::pipe2(interrupt_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &old_int_);
    sigaction(SIGTERM, &action, &old_term_);
    installed_ = true;
  }
  // Puts back the earlier handlers before closing the pipe, so a signal that arrives late does not
  // write to a closed descriptor.
  ~InterruptHandlers() {
    if (!installed_) return;
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
    ::close(interrupt_pipe[0]);
    ::close(interrupt_pipe[1]);
  }
  // -1 when pipe2 failed. Then no notifier is made, and the signals keep their earlier handling.
  int fd() const { return installed_ ? interrupt_pipe[0] : -1; }

 private:
  bool installed_ = false;
  struct sigaction old_int_ = {}, old_term_ = {};
};

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

int crawl_command(int argc, char** argv) {
  std::string error;
  // Skips the first two arguments, the program and the subcommand.
  auto options = parse_crawl_args(std::vector<std::string>(argv + 2, argv + argc), error);
  if (!options) {
    fail(error);
    std::cerr << kCrawlUsage;
    return kExitUsage;
  }
  if (options->help) {
    std::cout << crawl_help();
    return kExitDone;
  }
  std::optional<std::string> start = start_address(options->url, error);
  if (!start) {
    fail(error);
    std::cerr << kCrawlUsage;
    return kExitUsage;
  }

  QCoreApplication app(argc, argv);
  CrawlRunSettings settings;
  settings.start = *start;
  settings.threads = options->threads > 0
                         ? options->threads
                         : std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  settings.max_pages = options->max_pages;
  settings.options = options->options;
  settings.csv = options->csv;
  settings.queue_timeout = options->queue_timeout;
  settings.log = options->log;
  // The progress line is kept only when standard error is a terminal.
  settings.progress = !options->quiet && ::isatty(STDERR_FILENO);
  if (!options->proxies_file.empty()) {
    std::optional<std::string> text = read_file(options->proxies_file);
    if (!text) {
      fail("settings: cannot read the proxies file " + options->proxies_file);
      return kExitSettings;
    }
    settings.proxies = proxy_lines(*text);
  }
  std::FILE* out = stdout;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(nullptr, &std::fclose);
  if (!options->output_file.empty()) {
    file.reset(std::fopen(options->output_file.c_str(), "wb"));
    if (!file) {
      fail("settings: cannot write " + options->output_file);
      return kExitSettings;
    }
    out = file.get();
  }

  // Declared after `file`, so the run is destroyed before fclose closes the output.
  std::unique_ptr<CrawlRun> run;
  try {
    if (!options->config_file.empty()) config::load_file(options->config_file);
    run = std::make_unique<CrawlRun>(settings, out, stderr);
  } catch (const std::exception& e) {
    fail(std::string("settings: ") + e.what());
    return kExitSettings;
  }
  InterruptHandlers handlers;
  std::unique_ptr<QSocketNotifier> notifier;
  if (handlers.fd() >= 0) {
    notifier = std::make_unique<QSocketNotifier>(handlers.fd(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, run.get(), [&] {
      char bytes[16];
      // Drains every waiting byte, so several signals that arrive before the loop runs lead to one
      // interrupt call.
      while (::read(handlers.fd(), bytes, sizeof bytes) > 0) {
      }
      run->interrupt();
    });
  }
  const CrawlRunResult result = run->exec();
  if (!options->quiet) std::cerr << summary_text(result.tally, result.seconds) << "\n";
  // Checked before the start's reply, so an interrupted crawl exits with 130 even when the start
  // was never reported.
  if (result.interrupted) return kExitInterrupted;
  if (!result.start_reported) {
    fail("no reply from " + settings.start);
    return kExitUrlError;
  }
  return kExitDone;
}

}  // namespace audit::host
