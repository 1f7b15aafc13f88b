// The page response: the reply of the HTTP client to one request, or the
// no-reply placeholder that every reply attribute of a Request starts as.
// A Reply is an immutable value; copies share the data and are cheap.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/export.h"
#include "common/value.h"

namespace audit {

// Response header fields: names match without regard to ASCII case, fields
// keep the order in which their names first arrived. A repeated name keeps
// every value apart, in order (values(), fields()), and offers them joined
// with ", " as well (find(), at(), iteration), for readers of one value.
class AUDIT_EXPORT HeaderMap {
 public:
  using Entry = std::pair<std::string, std::string>;
  // A name as first received and each of its values, in arrival order.
  struct Field {
    std::string name;
    std::vector<std::string> values;
    friend bool operator==(const Field&, const Field&) = default;
  };

  HeaderMap() = default;
  HeaderMap(std::initializer_list<Entry> init);

  // Adds a value; a name already present (in any case) gets one more.
  void add(std::string_view name, std::string_view value);
  // Sets a field to this one value, replacing any the name (in any case) had.
  void set(std::string_view name, std::string_view value);

  // The joined values; nullptr when absent.
  const std::string* find(std::string_view name) const;
  // Throws std::out_of_range for a missing name.
  const std::string& at(std::string_view name) const;
  bool contains(std::string_view name) const { return find(name) != nullptr; }
  // Every value received for `name`, in order; empty when absent.
  std::vector<std::string> values(std::string_view name) const;

  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() {
    entries_.clear();
    fields_.clear();
  }
  // (name, joined values), in first-arrival order.
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }
  const std::vector<Entry>& entries() const { return entries_; }
  // (name, [values]), in first-arrival order.
  const std::vector<Field>& fields() const { return fields_; }

  // The header map as a Value map (name as first received -> joined value),
  // for log lines and result dictionaries.
  Value to_value() const;

  // Equal when both hold the same names (any case) with equal joined values.
  friend AUDIT_EXPORT bool operator==(const HeaderMap& a, const HeaderMap& b);

 private:
  // Index of the field named `name` in any case; size() when absent.
  size_t index_of(std::string_view name) const;

  std::vector<Entry> entries_;  // joined view
  std::vector<Field> fields_;   // the same fields, in the same order
};

class Reply;

// The fields of one reply, as the HTTP client fills them.
struct ReplyData {
  int64_t status_code = 0;
  std::string content;                  // body bytes, gzip/deflate undone
  HeaderMap headers;                    // of this reply only
  std::optional<std::string> encoding;  // Content-Type charset, unquoted
  std::vector<Reply> history;           // redirect replies before this one, oldest first
  CookieTable cookies;                  // domain -> path -> name -> cookie
};

class AUDIT_EXPORT Reply {
 public:
  // No reply.
  Reply() = default;
  explicit Reply(ReplyData data);

  bool has_reply() const { return data_ != nullptr; }
  // The success test: status below 400. No reply passes it.
  bool ok() const;

  // Each field accessor throws std::runtime_error("no reply") on no reply.
  int64_t status_code() const;
  const std::string& content() const;
  // The body decoded with `encoding` into UTF-8 (iconv); without a usable
  // encoding it is read as UTF-8. Undecodable bytes become U+FFFD.
  std::string text() const;
  const HeaderMap& headers() const;
  const std::optional<std::string>& encoding() const;
  const std::vector<Reply>& history() const;
  const CookieTable& cookies() const;

 private:
  const ReplyData& data() const;
  std::shared_ptr<const ReplyData> data_;
};

// Printed form for log lines: "reply(status=200, bytes=1234)" or "no reply".
AUDIT_EXPORT std::string reply_to_text(const Reply& r);

// The charset parameter of a Content-Type value, unquoted; none when absent.
AUDIT_EXPORT std::optional<std::string> charset_of(std::string_view content_type);

// Decodes bytes in `encoding` to UTF-8; an unknown or absent encoding reads
// them as UTF-8. Invalid sequences become U+FFFD.
AUDIT_EXPORT std::string decode_to_utf8(std::string_view bytes,
                                        const std::optional<std::string>& encoding);

}  // namespace audit
