// siteaudit page: runs one single-page audit in a PageProbe worker and shows
// what the worker emits, as text or one JSON object, and can write the HTML
// report. The results come only from the worker's signals (the recorder)
// and its fetch outcome.
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>

#include "host/address.h"
#include "host/command.h"
#include "host/messages.h"
#include "host/output.h"
#include "host/page_output.h"
#include "host/process.h"
#include "host/recorder.h"
#include "host/render.h"
#include "host/report_head.h"
#include "host/settings.h"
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
    "at all when the audit does not complete.\n\n"
    "exit status:\n"
    "  0    the audit completed (whatever the page's status code, 404 included)\n"
    "  2    the address got no reply (the message says why)\n"
    "  3    the page redirects (the message names the address to audit instead)\n"
    "  4    the audit failed part-way (--log shows why), or the reply is no HTML\n"
    "       page (a Content-Type other than text/html or application/xhtml+xml,\n"
    "       or a body without any element)\n"
    "  64   usage error, or an address that is not http or https\n"
    "  74   standard output or the report could not be written\n"
    "  78   settings error\n"
    "  130  interrupted\n";

void progress(const std::string& text) {
  if (text.empty()) return;
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

int run_page(const PageOptions& options) {
  const std::string url = audit_address(options.url);
  load_settings(options.config_file);
  // From here on an interrupt must not leave a temporary file behind.
  catch_interrupts();
  // Found before the audit: a report that cannot be written.
  std::optional<WholeFile> report;
  if (!options.report_file.empty()) report.emplace(options.report_file);

  CommandApplication app;
  std::unique_ptr<PageProbe> probe;
  try {
    initpageProbe();
    probe = std::make_unique<PageProbe>();
  } catch (const std::exception& e) {
    settings_failed("the page worker", e);
  }

  Output out = Output::standard();
  const bool show_progress = is_terminal(STDERR_FILENO);
  Recorder recorder;
  recorder.hidden_userinfo = password_userinfo(url);
  recorder.connect_to(*probe);
  bool status_shown = false;
  recorder.on_event = [&](const std::string& signal) {
    if (show_progress) progress(status_text(signal));
    if (options.json) return;
    std::string text = text_for_event(recorder.record, signal);
    if (text.empty()) return;
    if (!status_shown) {
      // A section means the page got a reply: the fetch outcome is complete.
      if (auto code = probe->fetch_outcome().status_code) text = status_line(*code) + text;
      status_shown = true;
    }
    out.write(text);
  };
  // The fetch cannot be cut short: an interrupt (one that came already
  // included) ends the program at once, leaving no report behind.
  on_interrupt(&app, [&report] {
    if (report) report->discard();
    say("interrupted");
    std::_Exit(kExitInterrupted);
  });

  const std::time_t started = std::time(nullptr);
  if (options.log) probe->set_logging(1);
  probe->set_url(url);
  QObject::connect(probe.get(), &QThread::finished, &app, &QCoreApplication::quit);
  probe->start();
  app.exec();
  probe->wait();
  QCoreApplication::processEvents();  // signals queued before the end
  if (interrupted()) throw CommandError(kExitInterrupted, "interrupted");

  const AuditRecord& record = recorder.record;
  FetchOutcome fetch = probe->fetch_outcome();
  fetch.error = hide_userinfo(fetch.error, recorder.hidden_userinfo);
  // Everything the outputs need is in the record: the worker's page, its
  // tree and its lists go before the JSON and the report are built.
  probe.reset();
  if (options.json) out.write(dump_json(record_to_json(url, record, fetch)) + "\n");
  int status = kExitDone;
  const std::string outcome = record.outcome();
  const std::string shown = masked_address(url);
  if (outcome == "url_error") {
    say("could not fetch " + shown + (fetch.error.empty() ? "" : ": " + fetch.error));
    status = kExitUrlError;
  } else if (outcome == "redirect") {
    say(shown + " redirects (" + std::to_string(fetch.status_code.value_or(0)) +
        "); audit its target instead: " + masked_address(redirect_target(url, fetch.location)));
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
  } else if (report) {
    std::string html;
    try {
      html = report_head(url, started) + assemble_report(record.report_input());
    } catch (const std::exception& e) {
      settings_failed("report", e);
    }
    report->commit(html);
  }
  if (!out.finish()) {
    say(out.error());
    return kExitOutput;
  }
  return status;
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
                 "without a scheme)",
                 &options->url);
  parser.epilogue(kNotes);
  return [options] { return run_page(*options); };
}

}  // namespace audit::host
