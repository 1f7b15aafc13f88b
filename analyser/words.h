// Word counts of a byte text: its words are the pieces between runs of ASCII
// white space (blank, tab, LF, VT, FF, CR). Inline because the measures walk
// whole pages byte by byte; the same six bytes as common/text.h's
// is_ascii_space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace audit::analyser {

inline constexpr bool is_blank_byte(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

struct WordStats {
  int64_t words = 0;
  int64_t normalised_length = 0;  // the words joined by single blanks
};

// Branch-free, and with no value carried from one byte to the next (a word
// starts at a non-blank byte after a blank one, both read afresh), so the
// compiler can vectorise the loop: it reads whole pages. The joined length
// is the non-blank bytes plus one blank between each two words.
inline WordStats word_stats(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  if (n == 0) return {};
  const auto blank = [](unsigned char c) -> uint32_t {
    return is_blank_byte(static_cast<char>(c));
  };
  int64_t filled = blank(p[0]) ^ 1;
  int64_t starts = filled;
  // 32-bit counts per block of 64 KiB vectorise better than 64-bit ones.
  for (size_t i = 1; i < n;) {
    const size_t end = n - i > 65536 ? i + 65536 : n;
    uint32_t block_filled = 0, block_starts = 0;
    for (; i < end; ++i) {
      const uint32_t word_byte = blank(p[i]) ^ 1;
      block_filled += word_byte;
      block_starts += blank(p[i - 1]) & word_byte;
    }
    filled += block_filled;
    starts += block_starts;
  }
  return {starts, starts > 0 ? filled + starts - 1 : 0};
}

}  // namespace audit::analyser
