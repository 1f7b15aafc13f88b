#include "analyser/keywords.h"

#include <unordered_set>

#include "common/text.h"

namespace audit::analyser {
namespace {

bool in(std::string_view set, char c) { return set.find(c) != std::string_view::npos; }

// The title and every compared text are cut alike, so a word written the
// same way on both sides matches ("java.base" in a title and a heading).
// Punctuation and symbols outside ASCII are blanks too: a reader sees
// "functions¶" or "サービス、postfix" as separate words. Multi-byte UTF-8
// sequences hold no ASCII bytes, so byte-wise edits are safe on both forms.
std::string cut_text(std::string_view text) {
  std::string s = lower_form(text);
  if (!is_ascii(s)) s = blank_unicode_marks(s);
  for (char& c : s) {
    if (in(".!,:;?-<=>", c)) c = ' ';
  }
  return s;
}

// Words of a prepared text by the white space of `form`, the form of the
// text before it was prepared. Lower-casing or blanking can leave a Unicode
// text with ASCII characters only (U+0130 becomes "i", "¶" a blank); it
// still splits at U+001C..U+001F then.
std::vector<std::string> words_as(std::string prepared, TextForm form) {
  if (form == TextForm::kUnicode && is_ascii(prepared)) {
    for (char& c : prepared) {
      if (c >= 0x1c && c <= 0x1f) c = ' ';
    }
  }
  return split_form(prepared);
}

}  // namespace

std::string refine_title(std::string_view title) { return cut_text(title); }

std::vector<std::string> title_words_in(const std::vector<std::string>& texts,
                                        std::string_view title, WordCut cut) {
  std::unordered_set<std::string> compared;
  for (const auto& text : texts) {
    const TextForm form = cut == WordCut::kUnicode ? TextForm::kUnicode : text_form(text);
    for (auto& w : words_as(cut_text(text), form)) compared.insert(std::move(w));
  }
  // A title can hold tens of thousands of words: taking each matched word
  // out of `compared` keeps the first finding and the time linear.
  std::vector<std::string> matched;
  for (auto& w : words_as(refine_title(title), text_form(title))) {
    if (compared.erase(w) != 0) matched.push_back(std::move(w));
  }
  return matched;
}

}  // namespace audit::analyser
