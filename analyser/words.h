// Word counts of a byte text: its words are the pieces between runs of ASCII
// white space (blank, tab, LF, VT, FF, CR). Inline because the measures walk
// whole pages byte by byte; the same six bytes as common/text.h's
// is_ascii_space.
#pragma once

#include <cstdint>
#include <string_view>

namespace audit::analyser {

inline constexpr bool is_blank_byte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct WordStats {
  int64_t words = 0;
  int64_t normalised_length = 0;  // the words joined by single blanks
};

// One pass without branches on the data: the joined length is the
// non-blank bytes plus one blank between each two words.
inline WordStats word_stats(std::string_view text) {
  int64_t filled = 0;
  int64_t starts = 0;
  bool blank_before = true;
  for (char c : text) {
    const bool blank = is_blank_byte(c);
    filled += !blank;
    starts += blank_before && !blank;
    blank_before = blank;
  }
  return {starts, starts > 0 ? filled + starts - 1 : 0};
}

}  // namespace audit::analyser
