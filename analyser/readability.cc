#include "analyser/readability.h"

#include <algorithm>

#include "analyser/words.h"

namespace audit::analyser {
namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// A token counts as a word when it holds an ASCII letter or digit, so lone
// dashes, bullets and ellipses do not dilute the averages.
bool is_word(std::string_view token) {
  return std::any_of(token.begin(), token.end(),
                     [](char c) { return is_letter(c) || is_digit(c); });
}

// "end." and "end.)" or "said?\"" close a sentence; "3.14" and "e.g" do not.
bool ends_sentence(std::string_view token) {
  while (!token.empty() &&
         std::string_view("\"')]}").find(token.back()) != std::string_view::npos) {
    token.remove_suffix(1);
  }
  return !token.empty() && (token.back() == '.' || token.back() == '!' || token.back() == '?');
}

}  // namespace

int64_t syllables_in(std::string_view word) {
  int64_t groups = 0;
  bool in_group = false;
  size_t letters = 0;
  char last[3] = {0, 0, 0};  // the last three letters, lower case, newest first
  for (char c : word) {
    if (!is_letter(c)) continue;
    c = static_cast<char>(c | 0x20);
    const bool vowel = is_vowel(c) || (c == 'y' && letters > 0);
    if (vowel && !in_group) ++groups;
    in_group = vowel;
    last[2] = last[1];
    last[1] = last[0];
    last[0] = c;
    ++letters;
  }
  if (groups > 1 && last[0] == 'e') {
    // "make" loses its final e; "table" keeps it ("-ble" is a syllable).
    const bool consonant_le = letters > 2 && last[1] == 'l' && !is_vowel(last[2]);
    if (!consonant_le) --groups;
  }
  return std::max<int64_t>(groups, 1);
}

TextCounts count_text(std::string_view text) {
  TextCounts counts;
  bool open = false;  // words seen since the last sentence end
  for_each_word(text, [&](std::string_view token) {
    if (is_word(token)) {
      ++counts.words;
      counts.syllables += syllables_in(token);
      open = true;
    }
    if (open && ends_sentence(token)) {
      ++counts.sentences;
      open = false;
    }
  });
  if (open) ++counts.sentences;
  return counts;
}

double flesch_score(const TextCounts& c) {
  if (c.words == 0 || c.sentences == 0) return 0.0;
  const double words = static_cast<double>(c.words);
  const double ease = 206.835 - 1.015 * (words / static_cast<double>(c.sentences)) -
                      84.6 * (static_cast<double>(c.syllables) / words);
  return ease / 100.0;
}

double readability(std::string_view text) {
  return std::clamp(flesch_score(count_text(text)), 0.0, 1.0);
}

}  // namespace audit::analyser
