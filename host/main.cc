// siteaudit: runs one single-page audit in a PageProbe worker and shows what
// the worker emits (text or JSON), optionally writing the HTML report.
#include <QCoreApplication>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "common/url_split.h"
#include "host/cli.h"
#include "host/crawl_cmd.h"
#include "host/output.h"
#include "host/render.h"
#include "pageProbe/pageprobe.h"
#include "pageProbe/recorder.h"
#include "pageProbe/report_assembly.h"
#include "platform/config/config.h"

namespace audit::host {
namespace {

// Messages name addresses; a password in one is never shown.
void fail(const std::string& message) {
  std::cerr << "siteaudit: " << escape_controls(mask_password(message)) << "\n";
}

// The redirect's target, for the message that names what to audit instead.
std::string location_of(const PageProbe& probe, const std::string& url) {
  if (!probe.req || !probe.req->has_reply()) return "";
  const std::string* location = probe.req->headers().find("Location");
  return location ? redirect_target(url, *location) : "";
}

bool write_report(const std::string& path, const PageProbe& probe, const AuditRecord& record) {
  std::string html = "<meta charset=\"utf-8\">" +
                     assemble_report(probe, *record.hints, header_lines(probe.response_headers));
  std::ofstream file(path, std::ios::binary);
  file << html;
  return static_cast<bool>(file.flush());
}

int run(int argc, char** argv) {
  std::string error;
  auto options = parse_cli(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    fail(error);
    std::cerr << kUsage;
    return kExitUsage;
  }
  QCoreApplication app(argc, argv);
  std::unique_ptr<PageProbe> probe;
  try {
    if (!options->config_file.empty()) config::load_file(options->config_file);
    initpageProbe();
    probe = std::make_unique<PageProbe>();
  } catch (const std::exception& e) {
    fail(std::string("settings: ") + e.what());
    return kExitSettings;
  }

  const std::string url = normalise_address(options->url);
  Recorder recorder;
  recorder.connect_to(*probe);
  if (!options->json) {
    recorder.on_event = [&recorder](const std::string& signal) {
      std::cout << text_for_event(recorder.record, signal) << std::flush;
    };
  }
  if (options->log) probe->set_logging(1);
  probe->set_url(url);
  QObject::connect(probe.get(), &QThread::finished, &app, &QCoreApplication::quit);
  probe->start();
  app.exec();
  probe->wait();
  QCoreApplication::processEvents();  // signals queued before the end

  const AuditRecord& record = recorder.record;
  if (options->json) std::cout << dump_json(record_to_json(url, record)) << "\n";
  const std::string outcome = record.outcome();
  if (outcome == "url_error") {
    fail("could not fetch " + url);
    return kExitUrlError;
  }
  if (outcome == "redirect") {
    fail(url + " redirects (" + std::to_string(probe->req->status_code()) +
         "); audit its target instead: " + location_of(*probe, url));
    return kExitRedirect;
  }
  if (outcome == "failed") {
    fail("the audit of " + url + " failed part-way" +
         (options->log ? "" : " (run with --log for the reason)"));
    return kExitFailed;
  }
  if (!options->report_file.empty()) {
    try {
      if (!write_report(options->report_file, *probe, record)) {
        fail("cannot write " + options->report_file);
        return kExitFailed;
      }
    } catch (const std::exception& e) {
      fail(std::string("report: ") + e.what());
      return kExitSettings;
    }
  }
  return kExitDone;
}

}  // namespace
}  // namespace audit::host

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "crawl") return audit::host::crawl_command(argc, argv);
  return audit::host::run(argc, argv);
}
