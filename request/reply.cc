/*
 * Implements the response types and body decoding. HeaderMap keeps two vectors in step, position
 * by position: one holds each name's values joined by ", " and the other holds them apart. Every
 * lookup is a case-insensitive linear scan whose index serves both vectors. Reply holds its data
 * behind a shared pointer to const, so copies share one ReplyData, and each field read goes
 * through data(), which throws on no reply. Text is converted with iconv for a named charset and
 * is otherwise checked byte by byte as UTF-8, with U+FFFD for anything unreadable.
 */
#include "request/reply.h"

#include <errno.h>
#include <iconv.h>

#include <stdexcept>

#include "common/text.h"

namespace audit {

HeaderMap::HeaderMap(std::initializer_list<Entry> init) {
  for (const auto& [name, value] : init) add(name, value);
}

// Returning the size for "absent" works for both vectors, because add, set and clear keep them the
// same length.
size_t HeaderMap::index_of(std::string_view name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (iequals(entries_[i].first, name)) return i;
  }
  return entries_.size();
}

void HeaderMap::add(std::string_view name, std::string_view value) {
  const size_t i = index_of(name);
  if (i == entries_.size()) {
    entries_.emplace_back(std::string(name), std::string(value));
    fields_.push_back(Field{std::string(name), {std::string(value)}});
    return;
  }
  // The first spelling of the name stays. For example, add("Set-Cookie", "a=1") then
  // add("set-cookie", "b=2") gives the joined text "a=1, b=2" and the values {"a=1", "b=2"}.
  entries_[i].second.append(", ").append(value);
  fields_[i].values.emplace_back(value);
}

void HeaderMap::set(std::string_view name, std::string_view value) {
  const size_t i = index_of(name);
  if (i == entries_.size()) {
    add(name, value);
    return;
  }
  entries_[i].second = std::string(value);
  fields_[i].values = {std::string(value)};
}

const std::string* HeaderMap::find(std::string_view name) const {
  const size_t i = index_of(name);
  return i == entries_.size() ? nullptr : &entries_[i].second;
}

const std::string& HeaderMap::at(std::string_view name) const {
  const std::string* v = find(name);
  if (v == nullptr) throw std::out_of_range("no header field " + std::string(name));
  return *v;
}

std::vector<std::string> HeaderMap::values(std::string_view name) const {
  const size_t i = index_of(name);
  return i == fields_.size() ? std::vector<std::string>{} : fields_[i].values;
}

Value HeaderMap::to_value() const {
  Map m;
  for (const auto& [n, v] : entries_) m.set(n, Value(v));
  return Value(std::move(m));
}

// Order is ignored. Because add merges names, each map holds a name once, so equal sizes plus
// every name of a found in b with the same joined value means both hold the same fields.
bool operator==(const HeaderMap& a, const HeaderMap& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [n, v] : a) {
    const std::string* other = b.find(n);
    if (other == nullptr || *other != v) return false;
  }
  return true;
}

Reply::Reply(ReplyData data) : data_(std::make_shared<const ReplyData>(std::move(data))) {}

const ReplyData& Reply::data() const {
  if (!data_) throw std::runtime_error("no reply");
  return *data_;
}

// A missing reply counts as success here, while every field accessor throws for it.
bool Reply::ok() const { return !data_ || data_->status_code < 400; }
int64_t Reply::status_code() const { return data().status_code; }
const std::string& Reply::content() const { return data().content; }
std::string Reply::text() const { return decode_to_utf8(data().content, data().encoding); }
const HeaderMap& Reply::headers() const { return data().headers; }
const std::optional<std::string>& Reply::encoding() const { return data().encoding; }
const std::vector<Reply>& Reply::history() const { return data().history; }
const CookieTable& Reply::cookies() const { return data().cookies; }

std::string reply_to_text(const Reply& r) {
  if (!r.has_reply()) return "no reply";
  return "reply(status=" + std::to_string(r.status_code()) +
         ", bytes=" + std::to_string(r.content().size()) + ")";
}

std::optional<std::string> charset_of(std::string_view content_type) {
  // Parameters follow the media type, each after a ";".
  size_t pos = content_type.find(';');
  // For "text/html; q=1; CHARSET = windows-1250 ", the first parameter "q=1" is passed over. The
  // second, trimmed on both sides of "=", yields "windows-1250".
  while (pos != std::string_view::npos) {
    std::string_view rest = content_type.substr(pos + 1);
    size_t end = rest.find(';');
    std::string param = trim_ascii(rest.substr(0, end));
    size_t eq = param.find('=');
    if (eq != std::string::npos && iequals(trim_ascii(param.substr(0, eq)), "charset")) {
      std::string value = trim_ascii(param.substr(eq + 1));
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      // An empty or "" value counts as no charset, so decoding falls back to UTF-8.
      if (value.empty()) return std::nullopt;
      return value;
    }
    // end is relative to rest, which starts at pos + 1, so the next ";" sits at pos + 1 + end.
    pos = end == std::string_view::npos ? end : pos + 1 + end;
  }
  return std::nullopt;
}

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not one.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t n;
  // The narrower second-byte ranges after E0 and F0 reject overlong forms, and the one after F4
  // rejects code points past U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return n;
}

std::string sanitize_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = utf8_sequence_length(s, i);
    if (n == 0) {
      out.append(kReplacement);
      // Only one byte is replaced and the scan resumes at the next. For example, ED A0 80 gives
      // three replacements, because A0 and 80 then start no sequence either.
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

struct IconvCloser {
  iconv_t cd;
  ~IconvCloser() { iconv_close(cd); }
};

std::optional<std::string> iconv_to_utf8(std::string_view bytes, const std::string& from) {
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;  // unknown encoding
  IconvCloser closer{cd};
  std::string out;
  char buf[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (true) {
    char* o = buf;
    size_t o_left = sizeof(buf);
    // With no input left, a null input pointer is iconv's flush form, so empty input ends at once.
    size_t rc = iconv(cd, in_left > 0 ? &in : nullptr, &in_left, &o, &o_left);
    out.append(buf, o - buf);
    if (rc != static_cast<size_t>(-1)) {
      if (in_left == 0) {
        // Flush any shift state.
        o = buf;
        o_left = sizeof(buf);
        iconv(cd, nullptr, nullptr, &o, &o_left);
        out.append(buf, o - buf);
        return out;
      }
      continue;
    }
    // E2BIG only means buf filled up; what was converted is already appended, and the loop goes on
    // with an empty buffer.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: one undecodable byte.
    out.append(kReplacement);
    ++in;
    --in_left;
    if (in_left == 0) return out;
  }
}

}  // namespace

std::string decode_to_utf8(std::string_view bytes, const std::optional<std::string>& encoding) {
  // The names "utf-8" and "utf8" skip iconv. A charset that iconv cannot open falls back to the
  // UTF-8 check, while iconv's own output is returned as it is.
  if (encoding && !iequals(*encoding, "utf-8") && !iequals(*encoding, "utf8")) {
    if (auto decoded = iconv_to_utf8(bytes, *encoding)) return *decoded;
  }
  return sanitize_utf8(bytes);
}

}  // namespace audit
