/*
 * Implements Value's checked accessors, truth test, equality and its single text form. Each
 * accessor compares kind() with the kind it wants and throws KindError naming both kinds through
 * kind_name before it reads the variant. to_text hands the value to append_text, which recurses
 * through lists, maps and cookie tables and quotes texts only once it is inside a container, so a
 * top-level text prints bare. Equality first compares kinds, and the integer-against-real pair is
 * the one mix that goes to a numeric check. real_to_text and cookie_to_text are public and are
 * also used by the recursive printer.
 */
#include "common/value.h"

#include <charconv>
#include <cmath>

namespace audit {
namespace {

// Being [[noreturn]] lets each accessor fall straight through to std::get after the check; the
// message reads like "expected integer, got text".
[[noreturn]] void kind_error(Value::Kind expected, Value::Kind actual) {
  throw KindError(std::string("expected ") + Value::kind_name(expected) + ", got " +
                  Value::kind_name(actual));
}

// Integer against real: equal only when the real is exactly that integer, so
// large integers are not rounded into equality.
bool int_equals_real(int64_t i, double d) {
  // A non-finite or fractional real cannot equal any integer, so 2.5 against 2 and NaN against 0
  // both stop here.
  if (!std::isfinite(d) || d != std::trunc(d)) return false;
  // The range test comes before the cast because converting an out-of-range double to int64_t is
  // undefined. The upper bound is exclusive because 2^63 does not fit, while -2^63 does. Example:
  // 9007199254740992.0 against 9007199254740993 passes this test and casts to ...992, which is
  // unequal; converting the integer to double instead would round it to ...992 and call them
  // equal.
  if (d < -9223372036854775808.0 || d >= 9223372036854775808.0) return false;
  return static_cast<int64_t>(d) == i;
}

// Texts inside a container are quoted, with the escapes a reader expects
// from a printed literal.
void append_quoted(std::string& out, std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out.push_back('\'');
  for (char c : s) {
    // Using the unsigned byte makes bytes of 0x80 and above compare as large and pass through
    // unchanged, so UTF-8 sequences stay intact.
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Other control bytes and DEL become two lowercase hex digits, so 0x01 prints as \x01.
        if (b < 0x20 || b == 0x7F) {
          out += "\\x";
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('\'');
}

// Declared ahead because the map and list branches of append_text recurse into it.
void append_text(std::string& out, const Value& v, bool nested);

// Generic over the value type so that plain maps and all three cookie-table levels share one
// separator loop; keys are always quoted.
template <typename V, typename AppendValue>
void append_map(std::string& out, const OrderedMap<V>& m, AppendValue append_value) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : m) {
    if (!first) out += ", ";
    first = false;
    append_quoted(out, key);
    out += ": ";
    append_value(out, value);
  }
  out.push_back('}');
}

void append_cookies(std::string& out, const CookieTable& t) {
  // The levels are domain, then path, then cookie name; only the innermost level renders Cookie
  // values.
  append_map(out, t, [](std::string& o, const OrderedMap<OrderedMap<Cookie>>& paths) {
    append_map(o, paths, [](std::string& o2, const OrderedMap<Cookie>& names) {
      append_map(o2, names, [](std::string& o3, const Cookie& c) { o3 += cookie_to_text(c); });
    });
  });
}

// nested is false only for the call from to_text; every recursive call passes true.
void append_text(std::string& out, const Value& v, bool nested) {
  switch (v.kind()) {
    case Value::Kind::kNone:
      out += "None";
      break;
    case Value::Kind::kBool:
      out += v.as_bool() ? "True" : "False";
      break;
    case Value::Kind::kInt:
      out += std::to_string(v.as_int());
      break;
    case Value::Kind::kReal:
      out += real_to_text(v.as_real());
      break;
    case Value::Kind::kText:
      if (nested) {
        append_quoted(out, v.as_text());
      } else {
        // A top-level text is appended raw, with no quotes and no escapes.
        out += v.as_text();
      }
      break;
    case Value::Kind::kList: {
      out.push_back('[');
      bool first = true;
      for (const Value& e : v.as_list()) {
        if (!first) out += ", ";
        first = false;
        append_text(out, e, true);
      }
      out.push_back(']');
      break;
    }
    case Value::Kind::kMap:
      append_map(out, v.as_map(), [](std::string& o, const Value& e) { append_text(o, e, true); });
      break;
    case Value::Kind::kCookies:
      append_cookies(out, v.as_cookies());
      break;
  }
}

}  // namespace

const char* Value::kind_name(Kind k) {
  switch (k) {
    case Kind::kNone:
      return "none";
    case Kind::kBool:
      return "boolean";
    case Kind::kInt:
      return "integer";
    case Kind::kReal:
      return "real";
    case Kind::kText:
      return "text";
    case Kind::kList:
      return "list";
    case Kind::kMap:
      return "map";
    case Kind::kCookies:
      return "cookie table";
  }
  // Reached only if a Kind holds a value outside its enumerators.
  return "unknown";
}

bool Value::as_bool() const {
  if (!is_bool()) kind_error(Kind::kBool, kind());
  return std::get<bool>(v_);
}

int64_t Value::as_int() const {
  if (!is_int()) kind_error(Kind::kInt, kind());
  return std::get<int64_t>(v_);
}

double Value::as_real() const {
  if (!is_real()) kind_error(Kind::kReal, kind());
  return std::get<double>(v_);
}

// A boolean is rejected here even though it converts to a number; an integer beyond 2^53 may round
// when converted.
double Value::as_number() const {
  if (is_int()) return static_cast<double>(std::get<int64_t>(v_));
  if (!is_real()) {
    throw KindError(std::string("expected integer or real, got ") + kind_name(kind()));
  }
  return std::get<double>(v_);
}

const std::string& Value::as_text() const {
  if (!is_text()) kind_error(Kind::kText, kind());
  return std::get<std::string>(v_);
}

const List& Value::as_list() const {
  if (!is_list()) kind_error(Kind::kList, kind());
  // std::get cannot throw here because the kind was checked first; Box::get returns the boxed
  // object itself.
  return std::get<Box<List>>(v_).get();
}

List& Value::as_list() {
  if (!is_list()) kind_error(Kind::kList, kind());
  return std::get<Box<List>>(v_).get();
}

const Map& Value::as_map() const {
  if (!is_map()) kind_error(Kind::kMap, kind());
  return std::get<Box<Map>>(v_).get();
}

Map& Value::as_map() {
  if (!is_map()) kind_error(Kind::kMap, kind());
  return std::get<Box<Map>>(v_).get();
}

const CookieTable& Value::as_cookies() const {
  if (!is_cookies()) kind_error(Kind::kCookies, kind());
  return std::get<Box<CookieTable>>(v_).get();
}

bool Value::truthy() const {
  switch (kind()) {
    case Kind::kNone:
      return false;
    case Kind::kBool:
      return as_bool();
    case Kind::kInt:
      return as_int() != 0;
    case Kind::kReal:
      return as_real() != 0.0;
    case Kind::kText:
      return !as_text().empty();
    case Kind::kList:
      return !as_list().empty();
    case Kind::kMap:
      return !as_map().empty();
    case Kind::kCookies:
      return !as_cookies().empty();
  }
  return false;
}

bool operator==(const Value& a, const Value& b) {
  using Kind = Value::Kind;
  // Booleans are a kind of their own, so true against 1 ends here as false.
  if (a.kind() != b.kind()) {
    if (a.is_int() && b.is_real()) return int_equals_real(a.as_int(), b.as_real());
    if (a.is_real() && b.is_int()) return int_equals_real(b.as_int(), a.as_real());
    return false;
  }
  switch (a.kind()) {
    case Kind::kNone:
      return true;
    case Kind::kBool:
      return a.as_bool() == b.as_bool();
    case Kind::kInt:
      return a.as_int() == b.as_int();
    case Kind::kReal:
      // Plain double comparison, so NaN never equals itself and 0.0 equals -0.0.
      return a.as_real() == b.as_real();
    case Kind::kText:
      return a.as_text() == b.as_text();
    case Kind::kList:
      return a.as_list() == b.as_list();
    case Kind::kMap:
      // OrderedMap equality ignores insertion order.
      return a.as_map() == b.as_map();
    case Kind::kCookies:
      return a.as_cookies() == b.as_cookies();
  }
  return false;
}

// %.12g by std::to_chars, which ignores the locale; a result that reads as
// an integer gets ".0" so that reals and integers print apart.
std::string real_to_text(double d) {
  char buf[64];
  // General notation with twelve significant digits; 64 bytes leaves room for any sign, exponent
  // or "inf"/"nan".
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 12);
  std::string out(buf, res.ptr);
  // The '.' marks a fraction, 'e' an exponent, and 'n' appears in "inf" and "nan". So "2" becomes
  // "2.0" and "-0" becomes "-0.0", while "1e+16" and "nan" are left as they are.
  if (out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

std::string cookie_to_text(const Cookie& c) {
  std::string out = "Cookie(name=";
  append_quoted(out, c.name);
  out += ", value=";
  append_quoted(out, c.value);
  out += ", domain=";
  append_quoted(out, c.domain);
  out += ", path=";
  append_quoted(out, c.path);
  out += ", secure=";
  out += c.secure ? "True" : "False";
  out += ", httponly=";
  out += c.http_only ? "True" : "False";
  out += ", expires=";
  // An expires of 0 prints as None; any other value prints as decimal seconds.
  out += c.expires == 0 ? "None" : std::to_string(c.expires);
  out.push_back(')');
  return out;
}

std::string to_text(const Value& v) {
  std::string out;
  append_text(out, v, false);
  return out;
}

}  // namespace audit
