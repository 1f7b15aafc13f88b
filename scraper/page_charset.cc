#include "scraper/page_charset.h"

#include <unicode/ucnv.h>
#include <unicode/utf8.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "common/text.h"

namespace audit::page {

namespace {

// Browsers look for a meta declaration in the page's first 1024 bytes.
constexpr size_t kPrescanBytes = 1024;

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

Converter open_converter(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_lower(std::string_view s, size_t at, std::string_view prefix) {
  if (s.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (lower(s[at + i]) != prefix[i]) return false;
  }
  return true;
}

// The HTML standard's prescan: a cursor over the first bytes, reading tags
// and attributes the way its "get an attribute" steps do.
class Prescan {
 public:
  explicit Prescan(std::string_view bytes) : s_(bytes.substr(0, kPrescanBytes)) {}

  std::optional<std::string> run() {
    while (at_ < s_.size()) {
      if (starts_with_lower(s_, at_, "<!--")) {
        const size_t end = s_.find("-->", at_ + 2);
        if (end == std::string_view::npos) return std::nullopt;
        at_ = end + 3;
        continue;
      }
      if (starts_with_lower(s_, at_, "<meta") && at_ + 5 < s_.size() &&
          (is_space(s_[at_ + 5]) || s_[at_ + 5] == '/')) {
        at_ += 5;
        if (auto charset = meta()) return charset;
      } else if (s_[at_] == '<' && at_ + 1 < s_.size() &&
                 (is_letter(s_[at_ + 1]) ||
                  (s_[at_ + 1] == '/' && at_ + 2 < s_.size() && is_letter(s_[at_ + 2])))) {
        at_ = s_.find_first_of(" \t\n\f\r/>", at_ + 1);
        if (at_ == std::string_view::npos) return std::nullopt;
        while (attribute()) {
        }
      } else if (starts_with_lower(s_, at_, "<!") || starts_with_lower(s_, at_, "</") ||
                 starts_with_lower(s_, at_, "<?")) {
        at_ = s_.find('>', at_ + 2);
        if (at_ == std::string_view::npos) return std::nullopt;
      }
      ++at_;
    }
    return std::nullopt;
  }

 private:
  struct Attribute {
    std::string name, value;
  };

  // The attributes of one meta element; its charset when it declares one.
  std::optional<std::string> meta() {
    std::string seen = " ";
    bool got_pragma = false;
    std::optional<bool> need_pragma;
    std::optional<std::string> charset;
    while (auto attr = attribute()) {
      if (seen.find(" " + attr->name + " ") != std::string::npos) continue;
      seen += attr->name + " ";
      if (attr->name == "http-equiv") {
        got_pragma = got_pragma || attr->value == "content-type";
      } else if (attr->name == "content" && !charset) {
        if ((charset = charset_in_content(attr->value))) need_pragma = true;
      } else if (attr->name == "charset") {
        charset = attr->value;
        need_pragma = false;
      }
    }
    if (!need_pragma || (*need_pragma && !got_pragma) || !charset) return std::nullopt;
    auto name = charset_for_label(*charset);
    // A page that could declare UTF-16 in ASCII bytes is not UTF-16.
    if (name && (*name == "UTF-16LE" || *name == "UTF-16BE")) name = "UTF-8";
    return name;
  }

  // The standard's "extracting a character encoding from a meta element".
  static std::optional<std::string> charset_in_content(std::string_view s) {
    const std::string lowered = ascii_lower(s);
    size_t at = 0;
    while (true) {
      const size_t found = lowered.find("charset", at);
      if (found == std::string::npos) return std::nullopt;
      at = found + 7;
      while (at < s.size() && is_space(s[at])) ++at;
      if (at < s.size() && s[at] == '=') break;
    }
    ++at;
    while (at < s.size() && is_space(s[at])) ++at;
    if (at == s.size()) return std::nullopt;
    if (s[at] == '"' || s[at] == '\'') {
      const size_t close = s.find(s[at], at + 1);
      if (close == std::string_view::npos) return std::nullopt;
      return std::string(s.substr(at + 1, close - at - 1));
    }
    const size_t end = s.find_first_of(" \t\n\f\r;", at);
    return std::string(s.substr(at, end == std::string_view::npos ? end : end - at));
  }

  // The standard's "get an attribute"; none at the tag's end.
  std::optional<Attribute> attribute() {
    while (at_ < s_.size() && (is_space(s_[at_]) || s_[at_] == '/')) ++at_;
    if (at_ >= s_.size() || s_[at_] == '>') return std::nullopt;
    Attribute attr;
    for (; at_ < s_.size(); ++at_) {
      const char c = s_[at_];
      if (c == '=' && !attr.name.empty()) break;
      if (is_space(c)) {
        while (at_ < s_.size() && is_space(s_[at_])) ++at_;
        if (at_ >= s_.size() || s_[at_] != '=') return attr;
        break;
      }
      if (c == '/' || c == '>') return attr;
      attr.name += lower(c);
    }
    if (at_ >= s_.size()) return attr;
    ++at_;  // the '='
    while (at_ < s_.size() && is_space(s_[at_])) ++at_;
    if (at_ >= s_.size()) return attr;
    if (s_[at_] == '"' || s_[at_] == '\'') {
      const char quote = s_[at_];
      for (++at_; at_ < s_.size() && s_[at_] != quote; ++at_) attr.value += lower(s_[at_]);
      if (at_ < s_.size()) ++at_;
      return attr;
    }
    for (; at_ < s_.size() && !is_space(s_[at_]) && s_[at_] != '>'; ++at_) {
      attr.value += lower(s_[at_]);
    }
    return attr;
  }

  std::string_view s_;
  size_t at_ = 0;
};

bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t n = static_cast<int32_t>(s.size());
  for (int32_t i = 0; i < n;) {
    // Eight ASCII bytes at a time: most pages are mostly ASCII.
    uint64_t eight;
    if (n - i >= 8 && (std::memcpy(&eight, p + i, 8), (eight & 0x8080808080808080u) == 0)) {
      i += 8;
      continue;
    }
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> charset_for_label(std::string_view label) {
  std::string name = ascii_lower(label);
  const size_t begin = name.find_first_not_of(" \t\n\f\r");
  if (begin == std::string::npos) return std::nullopt;
  name = name.substr(begin, name.find_last_not_of(" \t\n\f\r") - begin + 1);
  // Browsers read these labels as windows-1252, and UTF-16 without a mark as
  // little-endian.
  for (const char* latin1 : {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "ascii",
                             "us-ascii", "iso-ir-100", "cp819", "ibm819", "csisolatin1"}) {
    if (name == latin1) name = "windows-1252";
  }
  if (name == "utf-16") name = "utf-16le";
  Converter converter = open_converter(name);
  if (converter == nullptr) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const char* canonical = ucnv_getName(converter.get(), &status);
  if (U_FAILURE(status) || canonical == nullptr) return std::nullopt;
  // Encodings no browser reads a page in, some of which hide markup in
  // plain ASCII bytes.
  for (const char* refused : {"UTF-7", "UTF-32", "UTF-32BE", "UTF-32LE", "SCSU", "BOCU-1", "CESU-8",
                              "IMAP-mailbox-name"}) {
    if (iequals(canonical, refused)) return std::nullopt;
  }
  return std::string(canonical);
}

std::optional<std::string> declared_charset(std::string_view bytes) { return Prescan(bytes).run(); }

PageCharset choose_charset(std::string_view bytes, const std::optional<std::string>& transport) {
  if (starts_with(bytes, "\xEF\xBB\xBF")) return {"UTF-8", CharsetSource::kBom, 3};
  if (starts_with(bytes, "\xFF\xFE")) return {"UTF-16LE", CharsetSource::kBom, 2};
  if (starts_with(bytes, "\xFE\xFF")) return {"UTF-16BE", CharsetSource::kBom, 2};
  if (transport) {
    if (auto name = charset_for_label(*transport)) return {*name, CharsetSource::kTransport, 0};
  }
  if (auto name = declared_charset(bytes)) return {*name, CharsetSource::kMeta, 0};
  return {"UTF-8", CharsetSource::kDefault, 0};
}

namespace {

// libxml2 keeps texts as C strings: a NUL inside an attribute value ended
// the value and the rest of the document with it. It reads as the HTML
// standard reads it there: U+FFFD, and what follows stays.
std::string_view without_nul(std::string_view utf8, std::string& storage) {
  if (utf8.find('\0') == std::string_view::npos) return utf8;
  std::string out;
  out.reserve(utf8.size() + 16);
  for (char c : utf8) {
    if (c == '\0') {
      out += "\xEF\xBF\xBD";
    } else {
      out += c;
    }
  }
  storage = std::move(out);
  return storage;
}

}  // namespace

std::string_view to_utf8(std::string_view bytes, const PageCharset& charset, std::string& storage) {
  bytes.remove_prefix(std::min(charset.bom_length, bytes.size()));
  if (charset.name == "UTF-8" && valid_utf8(bytes)) return without_nul(bytes, storage);
  Converter from = open_converter(charset.name);
  if (from == nullptr) throw std::runtime_error("no converter for " + charset.name);
  if (bytes.size() > static_cast<size_t>(INT32_MAX / 4)) throw std::runtime_error("page too large");
  const auto length = static_cast<int32_t>(bytes.size());
  // Measure first, then convert into a buffer of the exact size.
  UErrorCode status = U_ZERO_ERROR;
  const int32_t needed =
      ucnv_toAlgorithmic(UCNV_UTF8, from.get(), nullptr, 0, bytes.data(), length, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) {
    throw std::runtime_error(std::string("cannot decode the page: ") + u_errorName(status));
  }
  storage.resize(static_cast<size_t>(needed));
  ucnv_reset(from.get());
  status = U_ZERO_ERROR;
  ucnv_toAlgorithmic(UCNV_UTF8, from.get(), storage.data(), needed, bytes.data(), length, &status);
  if (U_FAILURE(status)) {
    throw std::runtime_error(std::string("cannot decode the page: ") + u_errorName(status));
  }
  return without_nul(storage, storage);
}

}  // namespace audit::page
