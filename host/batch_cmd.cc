// siteaudit batch: audits a list of addresses with one BulkProbe, writes the
// report of each address audited in full (and its PDF with --pdf) and prints
// one outcome line per address, in list order.
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "bulkProbe/bulkprobe.h"
#include "common/log.h"
#include "host/batch.h"
#include "host/command.h"
#include "host/list_file.h"
#include "host/messages.h"
#include "host/output.h"
#include "host/process.h"
#include "host/report_head.h"
#include "host/settings.h"
#include "platform/pdf/pdf_loader.h"

namespace audit::host {

namespace {

using batch::Outcome;

struct BatchOptions {
  std::string config_file, proxies_file, urls_file;
  std::vector<std::string> urls;
  int64_t delay = 0;
  std::string out_dir = "reports";
  bool pdf = false, json = false, log = false, quiet = false;
};

constexpr char kNotes[] =
    "Addresses come from the arguments or from the lines of --urls FILE (blank\n"
    "lines and lines starting with \"#\" skipped); --proxies FILE likewise, one\n"
    "proxy drawn per address. Each address audited in full gets its report in\n"
    "DIR as NNN-SLUG-HASH8.html (and .pdf with --pdf). Standard output has one\n"
    "line per address, in list order: OUTCOME<TAB>ADDRESS<TAB>REPORT-PATH, or\n"
    "with --json {\"url\", \"outcome\", \"report\", \"pdf\", \"md5\"}; the outcomes are\n"
    "\"completed\", \"parse error\", \"failed\" and \"skipped\". The log's error lines\n"
    "go to standard error (all lines with --log, none with --quiet); on a\n"
    "terminal, so does the progress.\n\n"
    "exit status:\n"
    "  0    every address completed or got \"parse error\"\n"
    "  4    at least one address failed\n"
    "  64   usage error, or an address file that cannot be read\n"
    "  74   standard output or the report folder could not be written\n"
    "  78   settings error, or --pdf without the program's PDF module\n"
    "  130  interrupted: the address in hand finished, the rest were skipped\n";

// Lives on the main thread: writes the reports, keeps the book, prints.
class BatchHost {
 public:
  // `pdf` is the loaded PDF module with --pdf, null without.
  BatchHost(const BatchOptions& options, const pdf::PdfModule* pdf,
            const std::vector<std::string>& entries)
      : options_(options),
        pdf_(pdf),
        book_(entries),
        write_failed_(entries.size(), false),
        out_(Output::standard()),
        progress_(!options.quiet && is_terminal(STDERR_FILENO)) {}

  void on_report(size_t position, const std::string& url, const std::string& md5,
                 const QString& html, std::time_t audited_at) {
    const std::string stem = options_.out_dir + "/" + batch::report_stem(position + 1, url, md5);
    try {
      const std::string text = report_head(url, audited_at) + html.toStdString();
      // Both files or neither: the PDF is made before either is written.
      std::optional<std::string> pdf;
      std::string pdf_bytes;
      if (pdf_ != nullptr) pdf_bytes = pdf_->render_pdf(text, masked_address(url));
      WholeFile html_file(stem + ".html");
      std::optional<WholeFile> pdf_file;
      if (pdf_ != nullptr) pdf_file.emplace(stem + ".pdf");
      html_file.commit(text);
      if (pdf_file) {
        try {
          pdf_file->commit(pdf_bytes);
        } catch (...) {
          std::remove((stem + ".html").c_str());
          throw;
        }
        pdf = stem + ".pdf";
      }
      book_.set_report(position, stem + ".html", pdf, md5);
    } catch (const std::exception& e) {
      say(e.what());
      write_failed_[position] = true;
    }
  }

  void on_outcome(size_t position, Outcome outcome) {
    // A report that could not be written is no completed audit to the user.
    if (write_failed_[position]) outcome = Outcome::kFailed;
    book_.set_outcome(position, outcome);
    flush();
  }

  void on_finished(int last_taken) {
    book_.finish(last_taken < 0 ? std::nullopt : std::optional<size_t>(last_taken));
    flush();
    if (progress_) std::fputs("\n", stderr);
  }

  int exit_status() {
    if (!out_.finish()) {
      say(out_.error());
      return kExitOutput;
    }
    if (interrupted()) return kExitInterrupted;
    return book_.any(Outcome::kFailed) ? kExitFailed : kExitDone;
  }

 private:
  void flush() {
    for (const batch::Result& r : book_.take_ready()) {
      out_.write((options_.json ? batch::json_line(r) : batch::text_line(r)) + "\n");
    }
    if (progress_) {
      std::fprintf(stderr, "\rsiteaudit batch: %zu of %zu done", book_.done(), book_.size());
      std::fflush(stderr);
    }
  }

  const BatchOptions& options_;
  const pdf::PdfModule* pdf_;
  batch::OutcomeBook book_;
  std::vector<bool> write_failed_;
  Output out_;
  const bool progress_;
};

// The PDF module beside the program, loaded before anything is written.
// Without it the run cannot do what it was asked: the installation lacks a
// part, so the status is the settings one (78), as for any set-up that
// cannot be used, and no address is audited.
pdf::PdfModule load_pdf_module() {
  try {
    pdf::PdfModule module = pdf::PdfModule::load(pdf::PdfModule::beside_program());
    module.on_note([](const std::string& line) { say("warning: " + line); });
    return module;
  } catch (const pdf::PdfError& e) {
    throw CommandError(kExitSettings, std::string("--pdf needs the PDF module: ") + e.what());
  }
}

int run_batch(const BatchOptions& options) {
  if (options.log && options.quiet) throw UsageError("--log and --quiet exclude each other");
  if (options.urls_file.empty() == options.urls.empty()) {
    throw UsageError("give the addresses as arguments or with --urls FILE, one of the two");
  }
  const std::vector<std::string> entries =
      options.urls.empty()
          ? read_list_file(options.urls_file, false, kExitUsage, "the address file")
          : options.urls;
  load_settings(options.config_file);
  std::vector<std::string> proxies;
  if (!options.proxies_file.empty()) {
    try {
      proxies = read_list_file(options.proxies_file, true, kExitSettings, "the proxies file");
    } catch (const CommandError& e) {
      throw CommandError(kExitSettings, std::string("settings: ") + e.what());
    }
  }
  std::optional<pdf::PdfModule> pdf_module;
  if (options.pdf) pdf_module = load_pdf_module();
  std::error_code made;
  std::filesystem::create_directories(options.out_dir, made);
  if (made) throw CommandError(kExitOutput, options.out_dir + ": " + made.message());

  // The application the worker's event loop needs; with --pdf the module's,
  // which can lay out text.
  const std::unique_ptr<QCoreApplication> app =
      pdf_module ? pdf_module->make_application() : std::make_unique<CommandApplication>();
  // The log: error lines by default, every line with --log, none with --quiet.
  process_log::configure(
      {options.log ? process_log::Level::kInfo : process_log::Level::kError, STDERR_FILENO});
  std::unique_ptr<BulkProbe> probe;
  try {
    initbulkProbe();
    probe = std::make_unique<BulkProbe>();
  } catch (const std::exception& e) {
    settings_failed("the batch worker", e);
  }
  BulkProbe& worker = *probe;
  if (options.quiet) worker.set_logging(0);
  worker.set_urls(entries);
  worker.set_proxies(proxies);
  worker.set_delay(static_cast<int>(options.delay));

  BatchHost host(options, pdf_module ? &*pdf_module : nullptr, entries);
  // The signals carry no position (a failed fetch not even its address):
  // read the entry in hand on the worker's thread as it emits, then hand
  // the event to the main thread, where events arrive in emission order.
  QCoreApplication* main_loop = app.get();
  auto on_main = [](std::function<void()> event) { post_to_main(std::move(event)); };
  const auto direct = Qt::DirectConnection;
  QObject::connect(
      &worker, &BulkProbe::generatepdfSignal, &worker,
      [&](const QString& url, const QString& md5, const QString& html) {
        const int at = worker.address_in_hand().position;
        const std::time_t now = std::time(nullptr);
        on_main([&host, at, url, md5, html, now] {
          host.on_report(at, url.toStdString(), md5.toStdString(), html, now);
        });
      },
      direct);
  QObject::connect(
      &worker, &BulkProbe::updateresultsSignal, &worker,
      [&](const QString&, const QString& info) {
        const int at = worker.address_in_hand().position;
        const Outcome outcome =
            info == QStringLiteral("completed") ? Outcome::kCompleted : Outcome::kParseError;
        on_main([&host, at, outcome] { host.on_outcome(at, outcome); });
      },
      direct);
  QObject::connect(
      &worker, &BulkProbe::urlerrorSignal, &worker,
      [&] {
        const int at = worker.address_in_hand().position;
        on_main([&host, at] { host.on_outcome(at, Outcome::kFailed); });
      },
      direct);
  // The end is `finished`: jobdoneSignal does not come after a stop flag
  // that was set and cleared during the run.
  QObject::connect(&worker, &QThread::finished, main_loop, [&] {
    host.on_finished(worker.address_in_hand().position);
    main_loop->quit();
  });
  // An interrupt stops the batch: the address in hand finishes, the rest
  // are skipped, and every line is still printed.
  on_interrupt(main_loop, [&worker] { worker.set_batch_stop(true); });

  worker.start();
  app->exec();
  worker.wait();
  return host.exit_status();
}

}  // namespace

CommandRun declare_batch(OptionParser& parser) {
  auto o = std::make_shared<BatchOptions>();
  add_config_option(parser, &o->config_file);
  parser.value("--proxies", "FILE", "proxies, one per line; one is drawn for each address",
               &o->proxies_file);
  parser.integer("--delay", "S", "whole seconds to pause after each audited address (0)", &o->delay,
                 0, 86400);
  parser.value("--out-dir", "DIR", "folder of the reports, made when missing (reports)",
               &o->out_dir);
  parser.flag("--pdf", "also write each report as PDF", &o->pdf);
  parser.flag("--json", "print one JSON object per address instead of text", &o->json);
  parser.flag("--log", "write every log line to standard error", &o->log);
  parser.flag("--quiet", "write no log line and no progress", &o->quiet);
  parser.value("--urls", "FILE", "the addresses, one per line", &o->urls_file);
  parser.operands("[URL...]", "the addresses to audit, in order (or --urls FILE)", &o->urls, 0);
  parser.epilogue(kNotes);
  return [o] { return run_batch(*o); };
}

}  // namespace audit::host
