/*
 * Builds the HTML pieces of the audit report: the header line, section headings with labelled
 * items, hint blocks and titled detail lists. Values become text through to_text and pass through
 * escape, which also spells out control bytes. list_block checks the stop token every
 * kStopCheckItems items, so a long list can be cut short. Labels, titles and hints are appended as
 * given.
 */
#include "report/fragments.h"

#include <cstdio>

#include "common/stop.h"

namespace audit::fragment {

namespace {

std::string control_escape(const char* format, unsigned code) {
  char buf[8];
  std::snprintf(buf, sizeof buf, format, code);
  return buf;
}

}  // namespace

DetailList::DetailList(const List& values) {
  texts_.reserve(values.size());
  for (const Value& v : values) texts_.push_back(to_text(v));
}

// A list takes its items' texts, and a map goes through the map overload. Any other kind throws
// KindError, which names that kind.
DetailList::DetailList(const Value& value) {
  if (value.is_list()) {
    *this = DetailList(value.as_list());
  } else if (value.is_map()) {
    *this = DetailList(value.as_map());
  } else {
    throw KindError(std::string("a detail list is a list or a map, not ") +
                    Value::kind_name(value.kind()));
  }
}

namespace {

// One pass for both: with `kMarkup` the HTML characters too.
template <bool kMarkup>
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    // A page or a reply can hold bytes that a reader of the report would
    // never see (or that a terminal showing the file would obey).
    if ((byte < 0x20 && c != '\t' && c != '\n') || byte == 0x7F) {
      out += control_escape("\\x%02X", byte);
      continue;
    }
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      out += control_escape("\\u%04X", static_cast<unsigned char>(text[++i]));
      continue;
    }
    // show_controls stops here, so only control bytes change and & < > pass through.
    if constexpr (!kMarkup) {
      out += c;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string escape(std::string_view text) { return escaped<true>(text); }

std::string show_controls(std::string_view text) { return escaped<false>(text); }

std::string header(std::string_view version, std::string_view credits) {
  std::string out(kHeaderOpen);
  out.append(version).append(" - ").append(credits).append(kHeaderClose);
  return out;
}

std::string heading(std::string_view title) {
  std::string out = "<h1>";
  out.append(title).append("</h1><hr /><ul>");
  return out;
}

std::string item(std::string_view label, const Value& value) {
  std::string out = "<li>";
  out.append(label).append(" : ").append(escape(to_text(value))).append("</li>");
  return out;
}

std::string section(std::string_view title, const ResultDict& items) {
  std::string out = heading(title);
  for (const auto& [label, value] : items) out += item(label, value);
  return out + "</ul>";
}

std::string hints_block(const std::vector<std::string>& hints) {
  std::string out = heading("Hints");
  for (const std::string& hint : hints) out.append("<li>").append(hint).append("</li>");
  return out + "</ul>";
}

std::string list_block(std::string_view title, const DetailList& items,
                       const std::stop_token& stop) {
  std::string out = "<h2>";
  out.append(title).append("</h2><hr /><ul>");
  size_t n = 0;
  for (const std::string& text : items.texts()) {
    // n is 0 on the first item, so the stop is checked before any output and then before every
    // kStopCheckItems-th item.
    if (n++ % kStopCheckItems == 0) throw_if_stopped(stop);
    out.append("<li>").append(escape(text)).append("</li>");
  }
  return out + "</ul>";
}

}  // namespace audit::fragment
