#include "analyser/keywords.h"

#include <algorithm>
#include <unordered_set>

#include "common/text.h"

namespace audit::analyser {
namespace {

bool in(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// Multi-byte UTF-8 sequences hold no ASCII bytes, so byte-wise edits of ASCII
// punctuation are safe on both forms.
std::string prepare(std::string_view text) {
  std::string s = lower_form(text);
  std::erase_if(s, [](char c) { return in(".!,:;-?", c); });
  return s;
}

std::vector<std::string> words_of(std::string prepared, WordCut cut) {
  if (cut == WordCut::kUnicode && is_ascii(prepared)) {
    for (char& c : prepared) {
      if (c >= 0x1c && c <= 0x1f) c = ' ';
    }
  }
  return split_form(prepared);
}

}  // namespace

std::string refine_title(std::string_view title) {
  std::string s = lower_form(title);
  for (char& c : s) {
    if (in(".!,:;<=>?", c)) c = ' ';
  }
  return s;
}

std::vector<std::string> title_words_in(const std::vector<std::string>& texts,
                                        std::string_view title, WordCut cut) {
  std::unordered_set<std::string> compared;
  for (const auto& text : texts) {
    for (auto& w : words_of(prepare(text), cut)) compared.insert(std::move(w));
  }
  std::vector<std::string> matched;
  for (auto& w : split_form(refine_title(title))) {
    if (compared.count(w) != 0 && std::find(matched.begin(), matched.end(), w) == matched.end()) {
      matched.push_back(std::move(w));
    }
  }
  return matched;
}

}  // namespace audit::analyser
