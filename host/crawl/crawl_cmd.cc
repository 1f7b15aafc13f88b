// siteaudit crawl: crawls a site with several CrawlProbe workers and writes
// one line per page as its report arrives (JSON Lines or CSV), then one
// "no reply" line per queued address nobody reported.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "common/guard.h"
#include "common/labels.h"
#include "common/text.h"
#include "crawlProbe/crawl_options.h"
#include "host/crawl/crawl_cli.h"
#include "host/crawl/crawl_run.h"
#include "host/kit/address.h"
#include "host/kit/command.h"
#include "host/kit/list_file.h"
#include "host/kit/messages.h"
#include "host/kit/output.h"
#include "host/kit/process.h"
#include "host/kit/settings.h"
#include "request/http_client.h"

namespace audit::host {

namespace {

// More workers cost more than they bring: each may hold a page of up to
// HTTP_MAX_BODY, and beyond about a hundred threads the kernel's work for
// them (thread stacks, the allocator's returned pages flushed from every
// core) grows faster than the pages crawled (2,000 pages on loopback: 0.9 s
// with 8, 1.5 s with 128, 4.3 s with 256).
constexpr int64_t kMaxThreads = 128;

struct CrawlOptions {
  std::string config_file;  // "" -> built-in settings
  int64_t threads = 0;      // 0 -> the number of cores
  int64_t max_pages = 0;    // 0 -> no limit
  CrawlOptionValues options = parse_measure_list("all");
  std::string format = "jsonl";
  std::string output_file;   // "" -> standard output
  std::string proxies_file;  // "" -> no proxy
  double queue_timeout = 10;
  bool log = false;
  bool quiet = false;
  std::string url;
};

// The measure keys, wrapped to fit 80 columns.
std::string measure_names() {
  std::string names, line = " ";
  for (size_t i = 0; i < kCrawlOptionKeys.size(); ++i) {
    const std::string key =
        std::string(" ") + kCrawlOptionKeys[i] + (i + 1 < kCrawlOptionKeys.size() ? "," : "");
    if (line.size() + key.size() > 78) {
      names.append(line).append("\n");
      line.assign(1, ' ');
    }
    line += key;
  }
  return names + line + "\n";
}

std::string notes() {
  return "measures (--options):\n" + measure_names() +
         "hash, words, characters and redirect_301 (the www check) are taken\n"
         "whether or not the headings step runs (headers, keywords_title_h1,\n"
         "keywords_title_h2); keywords_title_strong only when it runs.\n"
         "canonical_match compares the address with the page's canonical only when\n"
         "canonical is on too (otherwise with a blank, which gives False).\n\n"
         "Each report is one line as it arrives: {\"url\", \"status\" (completed, parse\n"
         "error or err), \"record\" (" +
         std::to_string(label::kCrawlRecord.size()) +
         " labels, kinds kept), \"internal_links\", \"error\"\n"
         "(why a \"parse error\", else null)}; after the last, one line with the\n"
         "status \"no reply\" for every queued address nobody reported, its \"error\"\n"
         "saying why (CSV: the last column). Addresses are written as the fetch sends\n"
         "them (a blank as %20), escapes in normal form (%7e as ~, %c3 as %C3) and the\n"
         "host in its IDNA form, so each page is one line. Of each page's\n"
         "links, those on the start's host and port without user information are\n"
         "queued, each once. On a terminal, a progress line goes to standard error; at\n"
         "the end, one summary line (not with --quiet).\n\n"
         "CSV text cells are safe to open in a spreadsheet: one that starts with =, +,\n"
         "-, @, a tab or a carriage return gets a leading ', and control characters are\n"
         "shown as the report shows them (\\x1B, \\u009B). JSON Lines keep texts exact.\n\n"
         "exit status:\n"
         "  0    the crawl ran to its end (whatever the pages' statuses)\n"
         "  2    the start address got no reply\n"
         "  3    the start address redirects (the message names its target)\n"
         "  4    an allocation failed outside a page's audit (\"out of memory\",\n"
         "       as under ulimit -v): the crawl stopped as for a failed write, the\n"
         "       page in hand an \"err\" line with that error\n"
         "  64   usage error, or an address that is not http or https\n"
         "  71   the system refused a thread (a task limit: ulimit -u) and no worker\n"
         "       runs: the crawl stopped (with some running, it goes on with them,\n"
         "       and a message says how many could not start)\n"
         "  74   the output could not be written\n"
         "  78   settings error (the settings or proxies file)\n"
         "  130  interrupted: no page is taken any more, the fetches under way end\n"
         "       (\"no reply\"), the pages reported are still written, whole lines only\n";
}

int run_crawl(const CrawlOptions& options) {
  // The workers hand addresses back as Qt text: bytes that are not UTF-8
  // would not come back as they went.
  for (char32_t cp : utf8_decode(options.url)) {
    if (cp & 0x80000000u) throw UsageError("the address is not UTF-8 text");
  }
  CrawlRunSettings settings;
  // Printed and compared in the form the fetch sends.
  settings.start = crawl_address(audit_address(options.url));
  const int64_t cores = std::thread::hardware_concurrency();
  settings.threads = static_cast<int>(
      options.threads > 0 ? options.threads : std::clamp<int64_t>(cores, 1, kMaxThreads));
  settings.max_pages = options.max_pages;
  settings.options = options.options;
  settings.csv = options.format == "csv";
  settings.queue_timeout = options.queue_timeout;
  settings.log = options.log;
  settings.progress = !options.quiet && is_terminal(STDERR_FILENO);
  settings.http = load_settings(options.config_file);
  if (!options.proxies_file.empty()) {
    settings.proxies = read_proxies_file(options.proxies_file);
  }
  Output out = options.output_file.empty() ? Output::standard() : Output::file(options.output_file);
  catch_interrupts();

  CommandApplication app;
  std::unique_ptr<CrawlRun> run;
  try {
    run = std::make_unique<CrawlRun>(settings, out, stderr);
  } catch (const std::exception& e) {
    settings_failed("the crawl workers", e);
  }
  CrawlRunResult result;
  {
    // Watched off the main thread, which may be held by a write to a slow
    // reader: the workers stop all the same.
    InterruptWatch watch([&run] { run->interrupt(); });
    result = run->exec();
  }
  run.reset();
  if (!options.quiet) {
    std::fputs((summary_text(result.tally, result.seconds) + "\n").c_str(), stderr);
  }
  if (const int failed = out.exit_status(kExitDone)) return failed;
  if (result.out_of_memory) {
    say(std::string("crawl: ") + kOutOfMemory);
    return kExitFailed;
  }
  if (result.interrupted) {
    say("interrupted");
    return kExitInterrupted;
  }
  if (result.no_worker) {
    say("the crawl stopped: no worker could start (" + result.refusal + ")");
    return kExitSystem;
  }
  if (!result.start_reported) {
    say("no reply from " + masked_address(settings.start) +
        (result.start_error.empty() ? "" : ": " + result.start_error));
    return kExitUrlError;
  }
  if (result.start_redirect) {
    say(redirect_message("the start address " + masked_address(settings.start),
                         result.start_redirect->status_code, settings.start,
                         result.start_redirect->location, "crawl"));
    return kExitRedirect;
  }
  return kExitDone;
}

}  // namespace

CommandRun declare_crawl(OptionParser& parser) {
  auto options = std::make_shared<CrawlOptions>();
  add_config_option(parser, &options->config_file);
  parser.integer("--threads", "N",
                 "workers, 1 to " + std::to_string(kMaxThreads) +
                     " (default: the number of cores, at most " + std::to_string(kMaxThreads) + ")",
                 &options->threads, 1, kMaxThreads);
  parser.integer("--max-pages", "N", "queue at most N addresses, the start included (0: no limit)",
                 &options->max_pages, 0, INT64_MAX);
  parser.value("--options", "all|none|KEY[,KEY...]",
               "the measures to take (default all); the keys are listed below",
               [options](const std::string& list) { options->options = parse_measure_list(list); });
  parser.choice("--format", {"jsonl", "csv"}, "JSON Lines (default) or CSV (RFC 4180)",
                &options->format);
  parser.value("--output", "FILE", "write to FILE instead of standard output",
               &options->output_file);
  parser.value("--proxies", "FILE",
               "one proxy per line (blank and # lines skipped, at most 1 MiB; a line that is "
               "not a proxy address is refused); each worker draws one for its first page and "
               "keeps it",
               &options->proxies_file);
  parser.number("--queue-timeout", "S",
                "seconds a worker waits for an address before it ends (default 10)",
                &options->queue_timeout, 0, 86400);
  parser.flag("--log", "write the workers' log to standard error", &options->log);
  parser.flag("--quiet", "no progress line and no summary on standard error", &options->quiet);
  parser.operand("URL",
                 "the start address: http or https (\"http://\" is put in front of an address "
                 "without a scheme, and the root \"/\" after one without a path)",
                 &options->url);
  parser.epilogue(notes());
  return [options] { return run_crawl(*options); };
}

}  // namespace audit::host
