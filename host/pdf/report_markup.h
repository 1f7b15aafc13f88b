// The report's markup as the PDF layout is given it: the same text, in
// pieces that keep Qt's text layout linear in the size of the report. Qt
// marks every item of a list again for each item added (a list of n items
// costs n squared), lays out a paragraph again for every page it covers,
// and looks for the end of a word at each line of it. So:
//  - a list (<ul>) is set as lists of at most kItemsPerList items, joined
//    without a gap;
//  - a text of more than kBlockChars characters or kBlockLines lines goes
//    on in further paragraphs (a list item as plain lines below it, without
//    a bullet), cut at a line break or a blank where there is one (at a
//    line end once it holds half of kBlockChars, so a line of a many-line
//    value is parted only when it is itself long);
//  - a word of more than kLongWord characters may break after every
//    kWordPiece of them (a zero-width space, which the PDF's text leaves out).
//  - each line of a list item of several lines (at a line end, or a line
//    break the markup writes) is a paragraph of its own inside the item,
//    the first with the bullet: the report keeps an item's line ends
//    (white-space:pre-line), and Qt would make each line an item of its
//    own, with a bullet, while lines joined by line breaks are one paragraph
//    for the bidirectional algorithm, where a browser orders each line by
//    itself. An empty line keeps its place with a zero-width space; an
//    item's empty last line takes none, as in the HTML report.
// No break or cut parts a character as a reader sees it (a letter and its
// accents, a flag's two halves: a grapheme cluster).
// A PDF costs time and memory with every line it sets, so a very long value
// is set shortly, each cut saying what it left out (the HTML report keeps
// every value whole):
//  - a list item (a value or a list element) sets at most kValueChars
//    characters and kValueLines lines, and the character the cut falls in
//    whole as a reader sees it (a letter with its accents);
//  - a list sets at most kListItems items;
//  - the whole report sets about kReportChars characters and kReportLines
//    lines; past that, an item keeps its first kValueHeadChars characters
//    and kValueHeadLines lines, and a list its first kListHead items.
// Meant for the report's own markup (lists without attributes of their
// own); other HTML keeps its text, perhaps not its looks. Pure and
// thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace audit::pdf {

inline constexpr size_t kItemsPerList = 32;
inline constexpr size_t kBlockChars = 2000;
inline constexpr size_t kBlockLines = 40;
inline constexpr size_t kLongWord = 64;
inline constexpr size_t kWordPiece = 8;
inline constexpr size_t kValueChars = 50000;
inline constexpr size_t kValueLines = 2000;
inline constexpr size_t kListItems = 5000;
inline constexpr size_t kReportChars = 500000;
inline constexpr size_t kReportLines = 10000;
inline constexpr size_t kValueHeadChars = 200;
inline constexpr size_t kValueHeadLines = 4;
inline constexpr size_t kListHead = 32;

std::string bounded_markup(std::string_view html);

}  // namespace audit::pdf
