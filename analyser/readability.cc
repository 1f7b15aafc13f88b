#include "analyser/readability.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace audit::analyser {
namespace {

enum : uint8_t { kBlank = 1, kLetter = 2, kDigit = 4, kVowel = 8, kCloser = 16 };

// One class lookup per byte: the measure walks whole pages.
constexpr std::array<uint8_t, 256> kClass = [] {
  std::array<uint8_t, 256> t{};
  for (char c : std::string_view(" \t\n\v\f\r")) t[static_cast<uint8_t>(c)] = kBlank;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = t[c - 'a' + 'A'] = kLetter;
  for (char c : std::string_view("aeiouAEIOU")) t[static_cast<uint8_t>(c)] |= kVowel;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit;
  for (char c : std::string_view("\"')]}")) t[static_cast<uint8_t>(c)] = kCloser;
  return t;
}();

// What one token has shown so far.
struct Token {
  bool digit = false;
  int64_t letters = 0;
  int64_t groups = 0;  // vowel groups
  bool in_group = false;
  char last[3] = {0, 0, 0};  // the last three letters, lower case, newest first
  char mark = 0;             // the last character that is no closing quote or bracket

  void add(char c, uint8_t cls) {
    if (!(cls & kCloser)) mark = c;
    digit = digit || (cls & kDigit);
    if (!(cls & kLetter)) return;
    c = static_cast<char>(c | 0x20);
    const bool vowel = (cls & kVowel) || (c == 'y' && letters > 0);
    groups += vowel && !in_group;
    in_group = vowel;
    last[2] = last[1];
    last[1] = last[0];
    last[0] = c;
    ++letters;
  }
  // A word holds an ASCII letter or digit, so lone dashes, bullets and
  // ellipses do not dilute the averages.
  bool is_word() const { return digit || letters > 0; }
  int64_t syllables() const {
    int64_t n = groups;
    // "make" loses its final e; "table" keeps it ("-ble" is a syllable).
    if (n > 1 && last[0] == 'e' &&
        !(letters > 2 && last[1] == 'l' && !(kClass[static_cast<uint8_t>(last[2])] & kVowel))) {
      --n;
    }
    return std::max<int64_t>(n, 1);
  }
  // "end." and "end.)" or "said?\"" close a sentence; "3.14" and "e.g" do not.
  bool ends_sentence() const { return mark == '.' || mark == '!' || mark == '?'; }
};

}  // namespace

int64_t syllables_in(std::string_view word) { return count_text(word).syllables; }

TextCounts count_text(std::string_view text) {
  TextCounts counts;
  bool open = false;  // words seen since the last sentence end
  bool in_token = false;
  Token token;
  auto finish = [&] {
    if (token.is_word()) {
      ++counts.words;
      counts.syllables += token.syllables();
      open = true;
    }
    if (open && token.ends_sentence()) {
      ++counts.sentences;
      open = false;
    }
    token = Token{};
    in_token = false;
  };
  for (char c : text) {
    const uint8_t cls = kClass[static_cast<uint8_t>(c)];
    if (cls & kBlank) {
      if (in_token) finish();
      continue;
    }
    in_token = true;
    token.add(c, cls);
  }
  if (in_token) finish();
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
