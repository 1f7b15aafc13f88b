#include "host/recorder.h"

#include "pageProbe/pageprobe.h"

namespace audit::host {

std::string AuditRecord::outcome() const {
  if (done()) return "done";
  if (url_error) return "url_error";
  if (redirect) return "redirect";
  return "failed";
}

ReportInput AuditRecord::report_input() const {
  auto items = [this](Section s) {
    const auto& section = sections[static_cast<size_t>(s)];
    return section ? *section : ResultDict();
  };
  ReportInput in;
  in.items_basicseo = items(Section::kBasicSeo);
  in.items_analyse = items(Section::kAnalyse);
  in.items_links = items(Section::kLinks);
  in.items_stats = items(Section::kStats);
  in.items_usability = items(Section::kUsability);
  in.items_tech = items(Section::kTech);
  if (hints) in.hints = *hints;
  copy_detail_lists(*this, in);
  in.response_headers = header_lines(response_headers);
  return in;
}

void Recorder::connect_to(PageProbe& probe) {
  static const char* const kSectionSignals[] = {"ubasicseoSignal", "uanalyseSignal", "ulinksSignal",
                                                "ustatsSignal", "uusabilitySignal"};
  void (PageProbe::*section_signals[])(const ResultDict&) = {
      &PageProbe::ubasicseoSignal, &PageProbe::uanalyseSignal, &PageProbe::ulinksSignal,
      &PageProbe::ustatsSignal, &PageProbe::uusabilitySignal};
  for (size_t i = 0; i < std::size(section_signals); ++i) {
    const Section section = kSections[i];
    const std::string name = kSectionSignals[i];
    connect(&probe, section_signals[i], this, [this, section, name](const ResultDict& items) {
      on_section(section, items);
      note(name);
    });
  }
  connect(&probe, &PageProbe::utechSignal, this, &Recorder::on_tech);
  connect(&probe, &PageProbe::uhintsSignal, this, &Recorder::on_hints);
  connect(&probe, &PageProbe::uanalysevarsSignal, this, &Recorder::on_analysevars);
  connect(&probe, &PageProbe::ulinksvarsSignal, this, &Recorder::on_linksvars);
  connect(&probe, &PageProbe::uusabilitysvarsSignal, this, &Recorder::on_usabilitysvars);
  connect(&probe, &PageProbe::updatestatusbarSignal, this, &Recorder::on_status);
  connect(&probe, &PageProbe::redirectdetectedSignal, this, &Recorder::on_redirect);
  connect(&probe, &PageProbe::urlerrorSignal, this, &Recorder::on_url_error);
}

void Recorder::on_section(Section section, const ResultDict& items) {
  record.sections[static_cast<size_t>(section)] = items;
}

void Recorder::on_tech(const ResultDict& items, const HeaderMap& headers) {
  on_section(Section::kTech, items);
  record.response_headers = headers;
  note("utechSignal");
}

void Recorder::on_hints(const TextList& basicseo, const TextList& analyse, const TextList& links,
                        const TextList& stats, const TextList& usability, const TextList& tech) {
  record.hints = HintLists{basicseo, analyse, links, stats, usability, tech};
  note("uhintsSignal");
}

void Recorder::on_analysevars(const TextList& main_keywords, const Bolds& bolds,
                              const TextList& headers_list, const Images& images) {
  record.main_keywords = main_keywords;
  record.bolds = bolds;
  record.headers_list = headers_list;
  record.images = images;
  note("uanalysevarsSignal");
}

void Recorder::on_linksvars(const TextList& external_links, const TextList& internal_links,
                            const TextList& nofollow_links, const TextList& unfriendly_urls,
                            const TextList& links_dupes) {
  record.external_links = external_links;
  record.internal_links = internal_links;
  record.nofollow_links = nofollow_links;
  record.unfriendly_urls = unfriendly_urls;
  record.links_dupes = links_dupes;
  note("ulinksvarsSignal");
}

void Recorder::on_usabilitysvars(const TextList& all_images, const TextList& all_multimedia,
                                 const TextList& all_docs) {
  record.all_images = all_images;
  record.all_multimedia = all_multimedia;
  record.all_docs = all_docs;
  note("uusabilitysvarsSignal");
}

void Recorder::on_status(const QString& text) {
  record.statuses.push_back(text.toStdString());
  note("updatestatusbarSignal:" + record.statuses.back());
}

void Recorder::on_redirect() {
  record.redirect = true;
  note("redirectdetectedSignal");
}

void Recorder::on_url_error() {
  record.url_error = true;
  note("urlerrorSignal");
}

void Recorder::note(const std::string& signal) {
  record.events.push_back(signal);
  if (on_event) on_event(signal);
}

}  // namespace audit::host
