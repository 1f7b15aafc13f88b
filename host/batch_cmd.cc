// siteaudit batch: audits a list of addresses with one BulkProbe, writes the
// report of each address audited in full (and its PDF with --pdf) and prints
// one outcome line per address, in list order.
#include "host/batch_cmd.h"

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include "bulkProbe/bulkprobe.h"
#include "common/log.h"
#include "common/url_split.h"
#include "host/batch.h"
#include "host/cli.h"
#include "host/render.h"
#include "platform/config/config.h"
#include "platform/pdf/report_pdf.h"

namespace audit::host {
namespace {

using batch::Outcome;

void fail(const std::string& message) {
  std::cerr << "siteaudit: " << escape_controls(mask_password(message)) << "\n";
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  if (!file) throw std::runtime_error("cannot read " + path);
  return text.str();
}

// The worker whose stop flag SIGINT and SIGTERM set. Storing to an atomic
// bool is safe in a signal handler.
std::atomic<BulkProbe*> g_stoppable{nullptr};
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_stop_signal(int) {
  g_interrupted = 1;
  if (BulkProbe* probe = g_stoppable.load()) probe->set_batch_stop(true);
}

void catch_stop_signals() {
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  // A second interrupt ends the program at once.
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Lives on the main thread: writes the reports, keeps the book, prints.
class BatchHost {
 public:
  BatchHost(const batch::Options& options, const std::vector<std::string>& entries)
      : options_(options), book_(entries), write_failed_(entries.size(), false) {
    progress_ = !options.quiet && isatty(STDERR_FILENO);
  }

  void on_report(size_t position, const std::string& url, const std::string& md5,
                 const QString& html) {
    const std::string stem = options_.out_dir + "/" + batch::report_stem(position + 1, url, md5);
    try {
      const std::string text = report_head(url) + html.toStdString();
      batch::write_whole(stem + ".html", text);
      std::optional<std::string> pdf;
      if (options_.pdf) {
        batch::write_whole(stem + ".pdf", pdf::render_pdf(text, url));
        pdf = stem + ".pdf";
      }
      book_.set_report(position, stem + ".html", pdf, md5);
    } catch (const std::exception& e) {
      fail(e.what());
      write_failed_[position] = true;
    }
  }

  void on_outcome(size_t position, Outcome outcome) {
    // A report that could not be written is no completed audit for the user.
    if (write_failed_[position]) outcome = Outcome::kFailed;
    book_.set_outcome(position, outcome);
    flush();
  }

  void on_finished(int last_taken) {
    book_.finish(last_taken < 0 ? std::nullopt : std::optional<size_t>(last_taken));
    flush();
    if (progress_) std::cerr << "\n";
  }

  int exit_status() const {
    if (g_interrupted) return kExitInterrupted;
    return book_.any(Outcome::kFailed) ? kExitFailed : kExitDone;
  }

 private:
  void flush() {
    for (const batch::Result& r : book_.take_ready()) {
      std::cout << (options_.json ? batch::json_line(r) : batch::text_line(r)) << "\n";
    }
    std::cout << std::flush;
    if (progress_) std::cerr << "\rsiteaudit batch: " << book_.done() << " of " << book_.size();
  }

  // The lines that `siteaudit page --report` writes before the report.
  static std::string report_head(const std::string& /*url*/) { return "<meta charset=\"utf-8\">"; }

  const batch::Options& options_;
  batch::OutcomeBook book_;
  std::vector<bool> write_failed_;
  bool progress_ = false;
};

// Everything before the worker starts; a settings or input error ends here.
struct Prepared {
  std::vector<std::string> entries, proxies;
};

int prepare(const batch::Options& o, Prepared& p) {
  try {
    p.entries = o.urls_file.empty() ? o.urls : batch::list_lines(read_file(o.urls_file));
  } catch (const std::exception& e) {
    fail(e.what());
    return kExitUsage;
  }
  try {
    if (!o.config_file.empty()) config::load_file(o.config_file);
    if (!o.proxies_file.empty()) p.proxies = batch::list_lines(read_file(o.proxies_file));
    std::filesystem::create_directories(o.out_dir);
    initbulkProbe();
  } catch (const std::exception& e) {
    fail(std::string("settings: ") + e.what());
    return kExitSettings;
  }
  return kExitDone;
}

}  // namespace

int run_batch(int argc, char** argv) {
  std::string error;
  const auto options = batch::parse_options(std::vector<std::string>(argv + 2, argv + argc), error);
  if (!options) {
    fail(error);
    std::cerr << batch::kUsage;
    return kExitUsage;
  }
  Prepared prepared;
  if (const int status = prepare(*options, prepared); status != kExitDone) return status;

  // The PDF layout needs Qt's GUI module; the offscreen platform needs no display.
  std::unique_ptr<QCoreApplication> app;
  if (options->pdf) {
    pdf::use_offscreen_platform();
    app = std::make_unique<QGuiApplication>(argc, argv);
  } else {
    app = std::make_unique<QCoreApplication>(argc, argv);
  }
  // The log: error lines by default, every line with --log, none with --quiet.
  process_log::configure(
      {options->log ? process_log::Level::kInfo : process_log::Level::kError, STDERR_FILENO});
  std::unique_ptr<BulkProbe> probe;
  try {
    probe = std::make_unique<BulkProbe>();
  } catch (const std::exception& e) {
    fail(std::string("settings: ") + e.what());
    return kExitSettings;
  }
  if (options->quiet) probe->set_logging(0);
  probe->set_urls(prepared.entries);
  probe->set_proxies(prepared.proxies);
  probe->set_delay(options->delay);

  BatchHost host(*options, prepared.entries);
  // The signals carry no position (a failed fetch not even its address):
  // read the entry in hand on the worker's thread as it emits, then hand
  // the event to the main thread, where it arrives in emission order.
  BulkProbe& worker = *probe;
  QCoreApplication* main_loop = app.get();
  auto on_main = [main_loop](auto event) {
    QMetaObject::invokeMethod(main_loop, std::move(event), Qt::QueuedConnection);
  };
  QObject::connect(
      &worker, &BulkProbe::generatepdfSignal, &worker,
      [&](const QString& url, const QString& md5, const QString& html) {
        const int at = worker.address_in_hand().position;
        on_main([&host, at, url, md5, html] {
          host.on_report(at, url.toStdString(), md5.toStdString(), html);
        });
      },
      Qt::DirectConnection);
  QObject::connect(
      &worker, &BulkProbe::updateresultsSignal, &worker,
      [&](const QString&, const QString& info) {
        const int at = worker.address_in_hand().position;
        const Outcome outcome =
            info == QStringLiteral("completed") ? Outcome::kCompleted : Outcome::kParseError;
        on_main([&host, at, outcome] { host.on_outcome(at, outcome); });
      },
      Qt::DirectConnection);
  QObject::connect(
      &worker, &BulkProbe::urlerrorSignal, &worker,
      [&] {
        const int at = worker.address_in_hand().position;
        on_main([&host, at] { host.on_outcome(at, Outcome::kFailed); });
      },
      Qt::DirectConnection);
  // The end is `finished`: jobdoneSignal does not come after a stop that
  // was set and cleared during the run.
  QObject::connect(&worker, &QThread::finished, main_loop, [&] {
    host.on_finished(worker.address_in_hand().position);
    main_loop->quit();
  });

  g_stoppable = &worker;
  catch_stop_signals();
  if (g_interrupted) worker.set_batch_stop(true);
  worker.start();
  app->exec();
  worker.wait();
  g_stoppable = nullptr;
  return host.exit_status();
}

}  // namespace audit::host
