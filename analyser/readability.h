// Our readability measure for English text: the Flesch reading-ease score
// divided by 100. Byte texts, ASCII rules; the sentence, word and syllable
// rules are written down in docs/ARCHITECTURE.md. Pure functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace audit::analyser {

struct TextCounts {
  int64_t words = 0;
  int64_t sentences = 0;
  int64_t syllables = 0;
  friend bool operator==(const TextCounts&, const TextCounts&) = default;
};

// Syllables of one word: vowel groups (a e i o u, and y after the first
// letter), less a silent final "e"; at least 1.
int64_t syllables_in(std::string_view word);

TextCounts count_text(std::string_view text);

// (206.835 - 1.015 * words/sentences - 84.6 * syllables/words) / 100,
// unclamped; 0.0 when there are no words or no sentences.
double flesch_score(const TextCounts& counts);

// flesch_score of the text, clamped into [0, 1].
double readability(std::string_view text);

}  // namespace audit::analyser
