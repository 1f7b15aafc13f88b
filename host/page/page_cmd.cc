// siteaudit page: runs one single-page audit in a PageProbe worker and shows
// what the worker emits, as text or one JSON object, and can write the HTML
// report. The results come only from the worker's signals (the recorder)
// and its fetch outcome.
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "common/url_split.h"
#include "host/kit/address.h"
#include "host/kit/command.h"
#include "host/kit/messages.h"
#include "host/kit/output.h"
#include "host/kit/process.h"
#include "host/kit/render.h"
#include "host/kit/report_head.h"
#include "host/kit/settings.h"
#include "host/kit/thread_start.h"
#include "host/page/page_output.h"
#include "host/page/recorder.h"
#include "pageProbe/pageprobe.h"
#include "pageProbe/report_assembly.h"

namespace audit::host {

namespace {

struct PageOptions {
  std::string config_file;  // "" -> built-in settings
  bool json = false;
  std::string report_file;  // "" -> no report
  bool log = false;
  std::string url;
};

constexpr char kNotes[] =
    "Text mode prints \"Status: CODE\" and then each section, its hints and detail\n"
    "lists as the audit fills them; --json prints one JSON object at the end\n"
    "(\"url\", \"outcome\", \"status_code\", \"error\", \"redirect_to\", \"statuses\",\n"
    "\"sections\", \"response_headers\", \"hints\", \"details\"). On a terminal, the\n"
    "audit's progress goes to standard error. The report is written whole, or not\n"
    "at all when the audit does not complete; a symbolic link is followed and\n"
    "kept, the file it names written whole. A FIFO, a device or a descriptor's\n"
    "name (/dev/stdout, /dev/fd/N) is written through, never replaced: the\n"
    "whole-file promise holds for regular files only.\n\n"
    "exit status:\n"
    "  0    the audit completed (whatever the page's status code, 404 included)\n"
    "  2    the address got no reply (the message says why)\n"
    "  3    the page redirects (the message names the address to audit instead,\n"
    "       or says that the target is not http or https, or that there is none)\n"
    "  4    the audit failed part-way (--log shows why; a failed allocation is\n"
    "       told as \"out of memory\" in any case), or the reply is no HTML\n"
    "       page (a Content-Type other than text/html or application/xhtml+xml,\n"
    "       a body without any element, or a page past one of the parse's\n"
    "       limits: the message names it)\n"
    "  64   usage error, or an address that is not http or https\n"
    "  71   the system refused the audit's thread (a task limit: ulimit -u)\n"
    "  74   standard output or the report could not be written\n"
    "  78   settings error\n"
    "  130  interrupted\n";

void progress(const std::string& text) {
  if (text.empty()) return;
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

// What one audit left for the outputs: the worker's signals and its fetch.
struct PageRunResult {
  AuditRecord record;
  FetchOutcome fetch;
  std::time_t started = 0;
};

// One `siteaudit page`: the worker, and each of its signals shown as it
// comes (text mode). Lives on the thread that runs the Qt event loop.
class PageRun {
 public:
  // Makes the worker; its errors (a library that cannot load, bad settings)
  // reach the caller before anything is written.
  PageRun(std::string url, const PageOptions& options, const HttpSettings& http, Output& out)
      : url_(std::move(url)), options_(options), out_(out) {
    try {
      initpageProbe();
      probe_ = std::make_unique<PageProbe>(real_worker_env(), http);
    } catch (const std::exception& e) {
      settings_failed("the page worker", e);
    }
    recorder_.hidden_userinfo = password_userinfo(url_);
    recorder_.connect_to(*probe_);
    recorder_.on_event = [this](const std::string& signal) { show(signal); };
  }

  // Runs the audit to its end in `app`'s event loop. The worker, its page,
  // tree and lists are gone when it returns: everything the outputs need is
  // in the result.
  PageRunResult exec(QCoreApplication& app) {
    PageRunResult result;
    result.started = std::time(nullptr);
    if (options_.log) probe_->set_logging(1);
    probe_->set_url(url_);
    QObject::connect(probe_.get(), &QThread::finished, &app, &QCoreApplication::quit);
    // Refused, no finished() would ever end the loop.
    if (auto refused = start_thread(*probe_)) {
      throw CommandError(kExitSystem, "the page worker could not start: " + *refused);
    }
    // A signal the recorder could not keep (a failed allocation) ends the
    // loop: the audit failed, and the worker still ends its run.
    bool out_of_memory = false;
    try {
      app.exec();
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    probe_->wait();
    try {
      QCoreApplication::processEvents();  // signals queued before the end
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    result.record = std::move(recorder_.record);
    result.fetch = probe_->fetch_outcome();
    result.fetch.out_of_memory = result.fetch.out_of_memory || out_of_memory;
    result.fetch.error = hide_userinfo(result.fetch.error, recorder_.hidden_userinfo);
    probe_.reset();
    return result;
  }

 private:
  void show(const std::string& signal) {
    if (show_progress_) progress(status_text(signal));
    if (options_.json) return;
    std::string text = text_for_event(recorder_.record, signal);
    if (text.empty()) return;
    if (!status_shown_) {
      // A section means the page got a reply: the fetch outcome is complete.
      if (auto code = probe_->fetch_outcome().status_code) text = status_line(*code) + text;
      status_shown_ = true;
    }
    out_.write(text);
  }

  const std::string url_;
  const PageOptions& options_;
  Output& out_;
  std::unique_ptr<PageProbe> probe_;
  Recorder recorder_;
  const bool show_progress_ = is_terminal(STDERR_FILENO);
  bool status_shown_ = false;
};

// The audit's fetch cannot be cut short: an interrupt, or output that can no
// longer be written, ends the program at once, leaving no report behind.
[[noreturn]] void end_now(std::optional<WholeFile>& report, const std::string& message,
                          ExitStatus status) {
  if (report) report->discard();
  say(message);
  std::_Exit(status);
}

// The outputs after the audit, and the exit status: what the audit's
// outcome calls for, 74 over it when standard output or the report failed.
int finish_page(const std::string& url, const PageOptions& options, const PageRunResult& result,
                std::optional<WholeFile>& report, Output& out) {
  const AuditRecord& record = result.record;
  FetchOutcome fetch = result.fetch;
  // The report is made before the outcome is printed: an allocation that
  // fails in it fails the audit.
  std::string html;
  if (report && page_outcome(record, fetch) == "done") {
    try {
      html = report_head(url, result.started) + assemble_report(record.report_input());
    } catch (const std::bad_alloc&) {
      fetch.out_of_memory = true;
    } catch (const std::exception& e) {
      settings_failed("report", e);
    }
  }
  if (options.json) out.write(dump_json(record_to_json(url, record, fetch)) + "\n");
  int status = kExitDone;
  const std::string outcome = page_outcome(record, fetch);
  const std::string shown = masked_address(url);
  if (outcome == "url_error") {
    say("could not fetch " + shown + (fetch.error.empty() ? "" : ": " + fetch.error));
    status = kExitUrlError;
  } else if (outcome == "redirect") {
    say(redirect_message(shown, fetch.status_code.value_or(0), url, fetch.location, "audit"));
    status = kExitRedirect;
  } else if (outcome == "failed") {
    const std::string why = not_audited_reason(fetch);
    if (!why.empty()) {
      say(shown + ": " + why);
    } else {
      say("the audit of " + shown + " failed part-way" +
          (options.log ? "" : " (run with --log for the reason)"));
    }
    status = kExitFailed;
  }
  // Standard output whole before the report: a failure there ends the
  // program without it.
  if (out.finish() && status == kExitDone && report) out.commit(*report, html);
  return out.exit_status(status);
}

int run_page(const PageOptions& options) {
  const std::string url = audit_address(options.url);
  const HttpSettings http = load_settings(options.config_file);
  // From here on an interrupt must not leave a temporary file behind.
  catch_interrupts();
  // Found before the audit: a report that cannot be written.
  std::optional<WholeFile> report;
  if (!options.report_file.empty()) report.emplace(options.report_file);

  CommandApplication app;
  Output out = Output::standard();
  PageRun run(url, options, http, out);
  // A failed write ends the program at once: the report is data too, none
  // once standard output failed.
  out.stop_with([&] { end_now(report, out.error(), kExitOutput); });
  // An interrupt that came already included.
  on_interrupt(&app, [&report] { end_now(report, "interrupted", kExitInterrupted); });
  const PageRunResult result = run.exec(app);
  if (interrupted()) throw CommandError(kExitInterrupted, "interrupted");
  return finish_page(url, options, result, report, out);
}

}  // namespace

CommandRun declare_page(OptionParser& parser) {
  auto options = std::make_shared<PageOptions>();
  add_config_option(parser, &options->config_file);
  parser.flag("--json", "print one JSON object instead of text", &options->json);
  parser.value("--report", "FILE", "write the HTML report to FILE", &options->report_file);
  parser.flag("--log", "write the audit's log to standard error", &options->log);
  parser.operand("URL",
                 "the address to audit: http or https (\"http://\" is put in front of an address "
                 "without a scheme, and the root \"/\" after one without a path)",
                 &options->url);
  parser.epilogue(kNotes);
  return [options] { return run_page(*options); };
}

}  // namespace audit::host
