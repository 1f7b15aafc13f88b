// JSON text to Value in one linear pass: objects keep the reply's member
// order (an insertion-ordered map with a hashed index, so a reply of 40,000
// keys is no slower per key than one of four), integers and reals stay apart
// (12 stays an integer, 12.0 a real), and an unsigned integer beyond the
// int64 range becomes a real. Pure; thread-safe.
#pragma once

#include <string_view>

#include "common/value.h"

namespace audit {

// Nesting deeper than this is refused: nobody's reply nests so deep, and a
// Value that did would take its depth in stack to copy and to free.
inline constexpr size_t kMaxJsonDepth = 256;

// Throws std::runtime_error for a text that is not JSON or nests deeper than
// kMaxJsonDepth.
Value parse_json(std::string_view text);

}  // namespace audit
