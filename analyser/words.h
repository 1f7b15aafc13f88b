// The words of a byte text: the pieces between runs of ASCII white space
// (blank, tab, LF, VT, FF, CR). Inline because the measures walk whole pages
// byte by byte; the same six bytes as common/text.h's is_ascii_space.
#pragma once

#include <cstdint>
#include <string_view>

namespace audit::analyser {

inline constexpr bool is_blank_byte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Calls f(word) for each word, in order.
template <typename F>
void for_each_word(std::string_view text, F&& f) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    while (p != end && is_blank_byte(*p)) ++p;
    const char* start = p;
    while (p != end && !is_blank_byte(*p)) ++p;
    if (p != start) f(std::string_view(start, static_cast<size_t>(p - start)));
  }
}

struct WordStats {
  int64_t words = 0;
  int64_t normalised_length = 0;  // the words joined by single blanks
};

inline WordStats word_stats(std::string_view text) {
  WordStats s;
  for_each_word(text, [&](std::string_view w) {
    s.normalised_length += static_cast<int64_t>(w.size()) + (s.words > 0 ? 1 : 0);
    ++s.words;
  });
  return s;
}

}  // namespace audit::analyser
