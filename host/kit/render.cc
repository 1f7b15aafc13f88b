/*
 * Turns audit values into text and JSON for printing. escape_controls decodes a text with
 * utf8_decode and writes backslashes, control characters and undecodable bytes as escapes. to_json
 * maps a Value tree onto an ordered JSON tree by recursion. dump_json writes that tree on one
 * line, then escapes the DEL and C1 characters the writer leaves raw. append_json and
 * append_json_text write simple values straight into the caller's string and fall back to
 * dump_json for the rest.
 */
#include "host/kit/render.h"

#include <algorithm>
#include <cstdio>

#include "common/text.h"

namespace audit::host {

namespace {

void append_hex(std::string& out, const char* prefix, unsigned value, int digits) {
  char buf[16];
  // "%0*X" pads `value` with zeros to `digits` upper-case hex digits after the prefix: "\\x", 0x1B
  // and 2 give "\x1B".
  std::snprintf(buf, sizeof buf, "%s%0*X", prefix, digits, value);
  out += buf;
}

nlohmann::ordered_json cookie_to_json(const Cookie& c) {
  nlohmann::ordered_json expires = nullptr;  // a session cookie
  // An expiry of 0 stays JSON null; any other value is written as the number.
  if (c.expires != 0) expires = c.expires;
  return {{"value", c.value},   {"domain", c.domain},       {"path", c.path},
          {"secure", c.secure}, {"http_only", c.http_only}, {"expires", expires}};
}

}  // namespace

std::string escape_controls(std::string_view text) {
  // Most texts need no escape: copied without decoding.
  if (std::all_of(text.begin(), text.end(),
                  [](char c) { return c >= 0x20 && c <= 0x7E && c != '\\'; })) {
    return std::string(text);
  }
  std::string out;
  out.reserve(text.size());
  // Each decoded code point is tested in order, so the first matching branch decides its form.
  for (char32_t cp : utf8_decode(text)) {
    if (cp & 0x80000000u) {  // a byte that is not UTF-8
      // Only the low 8 bits are kept, giving two hex digits per undecodable byte.
      append_hex(out, "\\x", cp & 0xFF, 2);
    } else if (cp == '\\') {
      out += "\\\\";
    } else if (cp == '\n') {
      out += "\\n";
    } else if (cp == '\t') {
      out += "\\t";
    } else if (cp == '\r') {
      out += "\\r";
    } else if (cp < 0x20 || cp == 0x7F) {
      // Other C0 controls and DEL: ESC (0x1B) becomes "\x1B".
      append_hex(out, "\\x", cp, 2);
    } else if (cp >= 0x80 && cp < 0xA0) {
      append_hex(out, "\\u", cp, 4);
    } else {
      // Printable code points are encoded back to UTF-8 one at a time.
      out += utf8_encode(std::u32string_view(&cp, 1));
    }
  }
  return out;
}

nlohmann::ordered_json to_json(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kNone:
      return nullptr;
    case Value::Kind::kBool:
      return value.as_bool();
    case Value::Kind::kInt:
      return value.as_int();
    case Value::Kind::kReal:
      return value.as_real();
    case Value::Kind::kText:
      return value.as_text();
    case Value::Kind::kList: {
      nlohmann::ordered_json array = nlohmann::ordered_json::array();
      // Each element is converted by the same function, so nesting of any depth keeps its order.
      for (const Value& item : value.as_list()) array.push_back(to_json(item));
      return array;
    }
    case Value::Kind::kMap: {
      nlohmann::ordered_json object = nlohmann::ordered_json::object();
      for (const auto& [key, item] : value.as_map()) object[key] = to_json(item);
      return object;
    }
    case Value::Kind::kCookies: {
      nlohmann::ordered_json domains = nlohmann::ordered_json::object();
      for (const auto& [domain, paths] : value.as_cookies()) {
        for (const auto& [path, names] : paths) {
          for (const auto& [name, cookie] : names) {
            // operator[] creates the inner objects on first use, so cookies sharing a domain and
            // path land in one object: domain, then path, then name.
            domains[domain][path][name] = cookie_to_json(cookie);
          }
        }
      }
      return domains;
    }
  }
  // Reached only for a kind outside the listed cases.
  return nullptr;
}

std::string dump_json(const nlohmann::ordered_json& json) {
  // An indent of -1 gives one line; ensure_ascii false keeps non-ASCII as UTF-8; `replace` writes
  // U+FFFD for invalid UTF-8 instead of throwing.
  const std::string dumped =
      json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  // The writer escapes C0 only. Outside strings the text is plain ASCII, so
  // DEL and C1 characters found anywhere stand inside strings.
  std::string out;
  out.reserve(dumped.size());
  for (size_t i = 0; i < dumped.size(); ++i) {
    const auto c = static_cast<unsigned char>(dumped[i]);
    if (c == 0x7F) {
      out += "\\u007f";
    } else if (c == 0xC2 && i + 1 < dumped.size() &&
               static_cast<unsigned char>(dumped[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(dumped[i + 1]) < 0xA0) {
      char escaped[8];  // U+0080..U+009F: the second byte is the code point
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(dumped[++i]));
      out += escaped;
    } else {
      out += dumped[i];
    }
  }
  return out;
}

namespace {

// Written as is between quotes: no escape, no replacement, no control.
bool plain_json_text(std::string_view text) {
  // A byte outside 0x20..0x7E fails one of these tests whether char is signed or not, so any
  // non-ASCII text goes through dump_json.
  for (char c : text) {
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
  }
  return true;
}

}  // namespace

void append_json_text(std::string& out, std::string_view text) {
  if (!plain_json_text(text)) {
    // Other texts take the full writer, so their escapes and replacements are the same as
    // dump_json's.
    out += dump_json(nlohmann::ordered_json(std::string(text)));
    return;
  }
  out += '"';
  out += text;
  out += '"';
}

void append_json(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::kText:
      append_json_text(out, value.as_text());
      return;
    case Value::Kind::kInt:
      // Integers, booleans and none are written as literals without building a JSON node.
      out += std::to_string(value.as_int());
      return;
    case Value::Kind::kBool:
      out += value.as_bool() ? "true" : "false";
      return;
    case Value::Kind::kNone:
      out += "null";
      return;
    default:
      // Reals, lists, maps and cookie tables need the tree.
      out += dump_json(to_json(value));
  }
}

}  // namespace audit::host
