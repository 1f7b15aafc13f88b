#include "host/page/recorder.h"

#include "common/url_split.h"
#include "host/kit/messages.h"
#include "pageProbe/pageprobe.h"

namespace audit::host {

namespace {

// Every text of a recorded value with the hidden user information masked.
struct Scrub {
  const std::string& userinfo;

  std::string operator()(const std::string& text) const { return hide_userinfo(text, userinfo); }
  TextList operator()(const TextList& texts) const {
    TextList out;
    out.reserve(texts.size());
    for (const auto& text : texts) out.push_back((*this)(text));
    return out;
  }
  ImageMap operator()(const ImageMap& map) const {
    ImageMap out;
    for (const auto& [src, alt] : map) out.set((*this)(src), (*this)(alt));
    return out;
  }
  Value operator()(const Value& value) const {
    switch (value.kind()) {
      case Value::Kind::kText:
        return Value((*this)(value.as_text()));
      case Value::Kind::kList: {
        List out;
        for (const Value& item : value.as_list()) out.push_back((*this)(item));
        return Value(std::move(out));
      }
      case Value::Kind::kMap:
        return Value((*this)(value.as_map()));
      default:
        return value;
    }
  }
  Map operator()(const Map& map) const {
    Map out;
    for (const auto& [key, item] : map) out.set((*this)(key), (*this)(item));
    return out;
  }
  HeaderMap operator()(const HeaderMap& headers) const {
    HeaderMap out;
    for (const auto& field : headers.fields()) {
      for (const std::string& value : field.values) out.add(field.name, (*this)(value));
    }
    return out;
  }
};

}  // namespace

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
  hand_over_ = &probe.queued_hand_over();
  static const char* const kSectionSignals[] = {"ubasicseoSignal", "uanalyseSignal", "ulinksSignal",
                                                "ustatsSignal", "uusabilitySignal"};
  void (PageProbe::*section_signals[])(const ResultDict&) = {
      &PageProbe::ubasicseoSignal, &PageProbe::uanalyseSignal, &PageProbe::ulinksSignal,
      &PageProbe::ustatsSignal, &PageProbe::uusabilitySignal};
  for (size_t i = 0; i < std::size(section_signals); ++i) {
    const Section section = kSections[i];
    const std::string name = kSectionSignals[i];
    connect(&probe, section_signals[i], this, [this, section, name](const ResultDict& items) {
      hand_over_->received();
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
  record.sections[static_cast<size_t>(section)] = Scrub{hidden_userinfo}(items);
}

void Recorder::on_tech(const ResultDict& items, const HeaderMap& headers) {
  hand_over_->received();
  on_section(Section::kTech, items);
  record.response_headers = Scrub{hidden_userinfo}(headers);
  note("utechSignal");
}

void Recorder::on_hints(const TextList& basicseo, const TextList& analyse, const TextList& links,
                        const TextList& stats, const TextList& usability, const TextList& tech) {
  hand_over_->received();
  const Scrub scrub{hidden_userinfo};
  record.hints = HintLists{scrub(basicseo), scrub(analyse),   scrub(links),
                           scrub(stats),    scrub(usability), scrub(tech)};
  note("uhintsSignal");
}

void Recorder::on_analysevars(const TextList& main_keywords, const Bolds& bolds,
                              const TextList& headers_list, const Images& images) {
  hand_over_->received();
  const Scrub scrub{hidden_userinfo};
  record.main_keywords = scrub(main_keywords);
  record.bolds = bolds;
  record.bolds.strong_list = scrub(bolds.strong_list);
  record.bolds.b_list = scrub(bolds.b_list);
  record.headers_list = scrub(headers_list);
  record.images = {scrub(images.images_alt), scrub(images.images_no_alt)};
  note("uanalysevarsSignal");
}

void Recorder::on_linksvars(const TextList& external_links, const TextList& internal_links,
                            const TextList& nofollow_links, const TextList& unfriendly_urls,
                            const TextList& links_dupes) {
  hand_over_->received();
  const Scrub scrub{hidden_userinfo};
  record.external_links = scrub(external_links);
  record.internal_links = scrub(internal_links);
  record.nofollow_links = scrub(nofollow_links);
  record.unfriendly_urls = scrub(unfriendly_urls);
  record.links_dupes = scrub(links_dupes);
  note("ulinksvarsSignal");
}

void Recorder::on_usabilitysvars(const TextList& all_images, const TextList& all_multimedia,
                                 const TextList& all_docs) {
  hand_over_->received();
  const Scrub scrub{hidden_userinfo};
  record.all_images = scrub(all_images);
  record.all_multimedia = scrub(all_multimedia);
  record.all_docs = scrub(all_docs);
  note("uusabilitysvarsSignal");
}

void Recorder::on_status(const QString& text) {
  hand_over_->received();
  record.statuses.push_back(text.toStdString());
  note("updatestatusbarSignal:" + record.statuses.back());
}

void Recorder::on_redirect() {
  hand_over_->received();
  record.redirect = true;
  note("redirectdetectedSignal");
}

void Recorder::on_url_error() {
  hand_over_->received();
  record.url_error = true;
  note("urlerrorSignal");
}

void Recorder::note(const std::string& signal) {
  record.events.push_back(signal);
  if (on_event) on_event(signal);
}

}  // namespace audit::host
