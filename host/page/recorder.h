// The host's recorder of a PageProbe's signals: everything one audit emits,
// in emission order. The host reads an audit's results only from here (and
// from PageProbe::fetch_outcome). Connect it with connect_to(); it lives on
// the host's thread, so the worker's signals reach it queued, in order.
#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pageProbe/audit_pipeline.h"
#include "pageProbe/metatypes.h"
#include "pageProbe/report_assembly.h"

namespace audit {

class PageProbe;
class QueuedHandOver;

namespace host {

// What one audit emitted.
struct AuditRecord {
  // Signal names in emission order; a status text is recorded as
  // "updatestatusbarSignal:" + the text.
  std::vector<std::string> events;
  std::vector<std::string> statuses;
  std::array<std::optional<ResultDict>, 6> sections;  // by Section
  HeaderMap response_headers;
  std::optional<HintLists> hints;
  TextList main_keywords, headers_list;
  Bolds bolds;
  Images images;
  TextList external_links, internal_links, nofollow_links, unfriendly_urls, links_dupes;
  TextList all_images, all_multimedia, all_docs;
  bool url_error = false;
  bool redirect = false;

  bool done() const { return !statuses.empty() && statuses.back() == "DONE !!!"; }
  // "done", "url_error", "redirect" or "failed" (the run ended otherwise).
  std::string outcome() const;
  // The report's input: what the signals carried (sections and hints not
  // emitted are empty).
  ReportInput report_input() const;
};

class Recorder : public QObject {
  Q_OBJECT

 public:
  explicit Recorder(QObject* parent = nullptr) : QObject(parent) {}

  // Connects to the thirteen signals of `probe`.
  void connect_to(PageProbe& probe);

  AuditRecord record;
  // User information with a password ("user:password@", see
  // password_userinfo) that nothing recorded may hold: every text is kept
  // with it written "user:***@". Links resolved against an address with a
  // password carry it.
  std::string hidden_userinfo;
  // Called after each recorded signal with its name (for live output).
  std::function<void(const std::string& signal)> on_event;

 public Q_SLOTS:
  void on_section(Section section, const audit::ResultDict& items);
  void on_tech(const audit::ResultDict& items, const audit::HeaderMap& headers);
  void on_hints(const audit::TextList& basicseo, const audit::TextList& analyse,
                const audit::TextList& links, const audit::TextList& stats,
                const audit::TextList& usability, const audit::TextList& tech);
  void on_analysevars(const audit::TextList& main_keywords, const audit::Bolds& bolds,
                      const audit::TextList& headers_list, const audit::Images& images);
  void on_linksvars(const audit::TextList& external_links, const audit::TextList& internal_links,
                    const audit::TextList& nofollow_links, const audit::TextList& unfriendly_urls,
                    const audit::TextList& links_dupes);
  void on_usabilitysvars(const audit::TextList& all_images, const audit::TextList& all_multimedia,
                         const audit::TextList& all_docs);
  void on_status(const QString& text);
  void on_redirect();
  void on_url_error();

 private:
  void note(const std::string& signal);

  QueuedHandOver* hand_over_ = nullptr;  // the probe's, once connected
};

}  // namespace host
}  // namespace audit
