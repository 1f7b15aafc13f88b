// Title keyword consistency: which words of the page title recur in the
// headings, the main keywords or the bold texts. Pure functions.
// The title and the compared texts are cut by one rule; texts with
// characters outside ASCII are lower-cased and split by Unicode rules, and
// punctuation and symbols outside ASCII separate words in every text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace audit::analyser {

// Lower-cased by the text's form; each of ". ! , : ; ? - < = >" and each
// punctuation mark or symbol outside ASCII becomes a blank. The same cut
// serves the title and every text compared with it.
std::string refine_title(std::string_view title);

// How the compared texts are cut into words. Headings always cut at the
// Unicode white space (U+001C..U+001F included even in an ASCII text); the
// other lists cut each text by the white space of its own form.
enum class WordCut { kUnicode, kByForm };

// The distinct title words (in title order) that occur among the words of
// `texts`, both cut by refine_title.
std::vector<std::string> title_words_in(const std::vector<std::string>& texts,
                                        std::string_view title, WordCut cut);

}  // namespace audit::analyser
