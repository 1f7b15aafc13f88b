// How the hint checks read values: a marker equals only the same text, a
// value is false only when it is the boolean false, numbers compare as
// numbers whatever their kind, and a length counts code points of a text.
// Reading a value as the wrong kind throws KindError, which stops the checks.
#pragma once

#include <cstdint>
#include <new>
#include <string_view>

#include "analyser/hints.h"
#include "common/guard.h"
#include "common/text.h"
#include "common/value.h"

namespace audit::analyser {

inline bool is_text(const Value& v, std::string_view text) {
  return v.is_text() && v.as_text() == text;
}
inline bool is_false(const Value& v) { return v.is_bool() && !v.as_bool(); }
// Equality with 0 follows Value: 0 and 0.0 count, a text or a boolean never does.
inline bool is_zero(const Value& v) { return v == Value(0); }
// Ordering needs a number: a text or a boolean here throws KindError.
inline double number(const Value& v) { return v.as_number(); }
inline int64_t length(const Value& v) { return static_cast<int64_t>(char_length(v.as_text())); }

// Runs checks(hints); a failure keeps the sentences added before it (a
// failed allocation goes on to the caller).
template <typename F>
HintList collect_hints(F&& checks) {
  HintList result;
  try {
    checks(result.hints);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    result.failure = current_error_text();
  }
  return result;
}

}  // namespace audit::analyser
