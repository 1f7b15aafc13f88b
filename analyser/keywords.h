// Title keyword consistency: which words of the page title recur in the
// headings, the main keywords or the bold texts. Pure functions.
// The title and the compared texts are cut by one rule: a word is a run of
// letters, digits, marks and "_"; every other character separates.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace audit::analyser {

// Lower-cased by the text's form; every character that is no letter, digit,
// mark or "_" becomes a blank. The same cut serves the title and every text
// compared with it.
std::string refine_title(std::string_view title);

// The distinct title words (in title order) that occur among the words of
// `texts`, both cut by refine_title.
std::vector<std::string> title_words_in(const std::vector<std::string>& texts,
                                        std::string_view title);

}  // namespace audit::analyser
