// Value: the dynamically kinded value that attributes whose kind changes over
// time and the result dictionaries carry (none, bool, integer, real, text,
// list, insertion-ordered map, cookie table), and its one text form.
// Values are plain data; a Value is safe to share read-only between threads.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "common/export.h"

namespace audit {

// Thrown where a value of one kind is read as another (the explicit form of a
// failure that a dynamically typed language raises by itself).
class KindError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A map that iterates in insertion order; keys are unique, assigning to an
// existing key keeps its place. Lookup is hashed, so large maps stay linear.
template <typename V>
class OrderedMap {
 public:
  using Entry = std::pair<std::string, V>;
  using const_iterator = typename std::vector<Entry>::const_iterator;
  using iterator = typename std::vector<Entry>::iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<Entry> init) {
    for (const auto& e : init) set(e.first, e.second);
  }

  // Inserts or replaces; returns the stored value.
  V& set(const std::string& key, V value) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      entries_[it->second].second = std::move(value);
      return entries_[it->second].second;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(key, std::move(value));
    return entries_.back().second;
  }
  // Inserts a default value when the key is absent.
  V& operator[](const std::string& key) {
    auto it = index_.find(key);
    if (it != index_.end()) return entries_[it->second].second;
    return set(key, V{});
  }
  // Throws std::out_of_range for a missing key.
  const V& at(const std::string& key) const {
    auto it = index_.find(key);
    if (it == index_.end()) throw std::out_of_range("missing key: " + key);
    return entries_[it->second].second;
  }
  V& at(const std::string& key) {
    return const_cast<V&>(static_cast<const OrderedMap&>(*this).at(key));
  }
  const V* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void clear() {
    entries_.clear();
    index_.clear();
  }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const std::vector<Entry>& entries() const { return entries_; }

  // Equal when both hold the same keys with equal values, in any order.
  friend bool operator==(const OrderedMap& a, const OrderedMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [k, v] : a.entries_) {
      const V* other = b.find(k);
      if (other == nullptr || !(*other == v)) return false;
    }
    return true;
  }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, size_t> index_;
};

// One cookie as the HTTP client records it.
struct Cookie {
  std::string name;
  std::string value;
  std::string domain;  // as the client stored it; a leading "." for domain cookies
  std::string path;
  bool secure = false;
  bool http_only = false;
  int64_t expires = 0;  // Unix seconds; 0 for a session cookie
  friend bool operator==(const Cookie&, const Cookie&) = default;
};

// domain -> path -> cookie name -> cookie.
using CookieTable = OrderedMap<OrderedMap<OrderedMap<Cookie>>>;

class Value;
using List = std::vector<Value>;
using Map = OrderedMap<Value>;

// Owns a heap copy of T with value semantics (lets Value hold itself).
template <typename T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  const T& get() const { return *p_; }
  T& get() { return *p_; }

 private:
  std::unique_ptr<T> p_;
};

class AUDIT_EXPORT Value {
 public:
  enum class Kind { kNone, kBool, kInt, kReal, kText, kList, kMap, kCookies };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  template <typename I,
            std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
  Value(I i) : v_(static_cast<int64_t>(i)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(List l) : v_(Box<List>(std::move(l))) {}
  Value(Map m) : v_(Box<Map>(std::move(m))) {}
  Value(CookieTable c) : v_(Box<CookieTable>(std::move(c))) {}
  Value(const Value&) = default;
  Value& operator=(const Value&) = default;
  // A moved-from value is none, never a box without contents: copying,
  // comparing or printing it must stay safe.
  Value(Value&& other) noexcept : v_(std::move(other.v_)) { other.v_ = std::monostate{}; }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      v_ = std::move(other.v_);
      other.v_ = std::monostate{};
    }
    return *this;
  }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_none() const { return kind() == Kind::kNone; }
  bool is_bool() const { return kind() == Kind::kBool; }
  bool is_int() const { return kind() == Kind::kInt; }
  bool is_real() const { return kind() == Kind::kReal; }
  bool is_number() const { return is_int() || is_real(); }
  bool is_text() const { return kind() == Kind::kText; }
  bool is_list() const { return kind() == Kind::kList; }
  bool is_map() const { return kind() == Kind::kMap; }
  bool is_cookies() const { return kind() == Kind::kCookies; }

  // Each throws KindError when the value is of another kind.
  bool as_bool() const;
  int64_t as_int() const;
  double as_real() const;
  double as_number() const;  // an integer or a real, as a real
  const std::string& as_text() const;
  const List& as_list() const;
  List& as_list();
  const Map& as_map() const;
  Map& as_map();
  const CookieTable& as_cookies() const;

  // Truth: false for none, false, 0, 0.0, the empty text and empty
  // containers; true for everything else.
  bool truthy() const;

  // A text never equals a number and a boolean never equals a number;
  // integers and reals compare numerically; maps compare without order.
  friend AUDIT_EXPORT bool operator==(const Value& a, const Value& b);

  static const char* kind_name(Kind k);

 private:
  std::variant<std::monostate, bool, int64_t, double, std::string, Box<List>, Box<Map>,
               Box<CookieTable>>
      v_;
};

// A section's results: display label -> value, in insertion order.
using ResultDict = Map;

// The one text form of a value, shared by the log and the report: a text is
// itself, integers in decimal, reals in general notation with at most twelve
// significant digits ("2.0" for a whole real, "1e-05"), booleans True/False,
// none "None", lists in brackets and maps in braces with single-quoted texts.
AUDIT_EXPORT std::string to_text(const Value& v);
// Real numbers alone, by the same rule.
AUDIT_EXPORT std::string real_to_text(double d);
// The printed form of one cookie inside a cookie table's text form.
AUDIT_EXPORT std::string cookie_to_text(const Cookie& c);

}  // namespace audit
