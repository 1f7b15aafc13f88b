#include "analyser/keywords.h"

#include <unordered_set>

#include "common/text.h"

namespace audit::analyser {

// The title and every compared text are cut alike, so a word written the
// same way on both sides matches: quotes, parentheses, "¶" after a heading
// or an icon character glued to its last word separate as a reader sees it.
std::string refine_title(std::string_view title) { return blank_non_word(lower_form(title)); }

std::vector<std::string> title_words_in(const std::vector<std::string>& texts,
                                        std::string_view title) {
  std::unordered_set<std::string> compared;
  for (const auto& text : texts) {
    for (auto& w : split_ascii(refine_title(text))) compared.insert(std::move(w));
  }
  // A title can hold tens of thousands of words: taking each matched word
  // out of `compared` keeps the first finding and the time linear.
  std::vector<std::string> matched;
  for (auto& w : split_ascii(refine_title(title))) {
    if (compared.erase(w) != 0) matched.push_back(std::move(w));
  }
  return matched;
}

}  // namespace audit::analyser
