#include "host/pdf/report_markup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace audit::pdf {
namespace {

const std::string kZwsp = "\xe2\x80\x8b";

size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// The characters a reader sees, blanks and line ends aside: tags and the
// zero-width spaces left out.
std::string seen(const std::string& html) {
  std::string out;
  bool in_tag = false;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html.compare(i, kZwsp.size(), kZwsp) == 0) {
      i += kZwsp.size() - 1;
    } else if (html[i] == '<') {
      in_tag = true;
    } else if (html[i] == '>') {
      in_tag = false;
    } else if (!in_tag && !std::isspace(static_cast<unsigned char>(html[i]))) {
      out += html[i];
    }
  }
  return out;
}

std::string items(size_t n, const std::string& text = "item") {
  std::string out = "<h2>Links</h2><hr /><ul>";
  for (size_t i = 0; i < n; ++i) out += "<li>" + text + std::to_string(i) + "</li>";
  return out + "</ul><p>after</p>";
}

TEST(ReportMarkupTest, LongListsAreSetAsShortOnesWithoutAGap) {
  struct {
    const char* name;
    size_t items;
    std::vector<std::string> opens;  // the list tags, in order
  } cases[] = {
      {"short", 3, {"<ul>"}},
      {"exactly one piece", kItemsPerList, {"<ul>"}},
      {"one more",
       kItemsPerList + 1,
       {"<ul style=\"margin-bottom:0;\">", "<ul style=\"margin-top:0;\">"}},
      {"three pieces",
       2 * kItemsPerList + 5,
       {"<ul style=\"margin-bottom:0;\">", "<ul style=\"margin-top:0;margin-bottom:0;\">",
        "<ul style=\"margin-top:0;\">"}},
  };
  for (const auto& c : cases) {
    const std::string html = items(c.items);
    const std::string out = bounded_markup(html);
    EXPECT_EQ(seen(out), seen(html)) << c.name;
    EXPECT_EQ(count(out, "<li>"), c.items) << c.name;
    EXPECT_EQ(count(out, "</ul>"), c.opens.size()) << c.name;
    size_t at = 0;
    for (const std::string& open : c.opens) {
      at = out.find(open, at);
      ASSERT_NE(at, std::string::npos) << c.name << ": " << open << " in " << out;
      const size_t end = out.find("</ul>", at);
      EXPECT_LE(count(out.substr(at, end - at), "<li>"), kItemsPerList) << c.name;
      at = end;
    }
  }
}

TEST(ReportMarkupTest, LongTextsGoOnInFurtherParagraphsWithEveryCharacter) {
  std::string lines, words, word;
  for (int i = 0; i < 1000; ++i) lines += "line " + std::to_string(i) + "\n";
  for (int i = 0; i < 3000; ++i) words += "word" + std::to_string(i) + " ";
  for (int i = 0; i < 10000; ++i) word += static_cast<char>('a' + i % 26);
  std::string breaks;
  for (int i = 0; i < 100; ++i) breaks += "x<br>";
  struct {
    const char* name;
    std::string html;
    const char* piece;  // a part after the first starts so
  } cases[] = {
      {"the lines of a list item", "<ul><li>Headers : " + lines + "</li><li>next</li></ul>",
       "<div>"},
      {"the words of a list item", "<ul><li>Text : " + words + "</li><li>next</li></ul>", "<li>"},
      {"one long word", "<ul><li>Title : <b>" + word + "</b></li></ul>", "<li><b>"},
      {"a paragraph", "<p class=\"audited\">Audit of " + words + "</p>",
       "</p><p class=\"audited\">"},
      {"line breaks", "<div>" + breaks + "</div>", "</div><div>"},
  };
  for (const auto& c : cases) {
    const std::string out = bounded_markup(c.html);
    EXPECT_EQ(seen(out), seen(c.html)) << c.name;
    EXPECT_NE(out.find(c.piece, out.find(c.piece) + 1), std::string::npos) << c.name << ": " << out;
    // No paragraph is longer than the bound.
    std::string text;
    for (size_t i = 0, n = 0, at = 0; i < out.size(); ++i) {
      if (out[i] == '<') {
        if (out.compare(i, 3, "<b>") != 0 && out.compare(i, 4, "</b>") != 0) n = 0;
        at = out.find('>', i);
        i = at;
        continue;
      }
      ++n;
      EXPECT_LE(n, 3 * (kBlockChars + 300)) << c.name;  // bytes: a few per character
      if (n > 3 * (kBlockChars + 300)) break;
    }
  }
  // A list item goes on without a bullet, then the list goes on with one.
  const std::string out = bounded_markup(cases[1].html);
  EXPECT_NE(out.find("list-style-type:none;"), std::string::npos) << out;
  EXPECT_NE(out.find("<ul style=\"margin-top:0;\"><li>next</li></ul>"), std::string::npos) << out;
}

// Each line of a list item is a paragraph inside the item, so it is ordered
// by itself; the elements open at a line end go on in the next line.
TEST(ReportMarkupTest, EachLineOfAListItemIsAParagraphOfItsOwn) {
  struct {
    const char* name;
    std::string item, set;
  } cases[] = {
      {"one line", "H2:", "H2:"},
      {"line ends", "H2:\nOne\nTwo", "<div>H2:</div><div>One</div><div>Two</div>"},
      {"an empty line keeps its place, the empty last one none", "\nOne\n\nTwo\n",
       "<div>" + kZwsp + "</div><div>One</div><div>" + kZwsp + "</div><div>Two</div><div></div>"},
      {"a line break the markup writes", "Note : one<br>two",
       "<div>Note : one</div><div>two</div>"},
      {"an element open across lines", "<b>H2:\nOne</b> two\nthree",
       "<div><b>H2:</b></div><div><b>One</b> two</div><div>three</div>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bounded_markup("<ul><li>" + c.item + "</li><li>next</li></ul>"),
              "<ul><li>" + c.set + "</li><li>next</li></ul>")
        << c.name;
  }
  // A long first line goes on below the item without a bullet, and its
  // paragraph starts there.
  std::string words;
  for (int i = 0; i < 500; ++i) words += "w" + std::to_string(i) + " ";
  std::string tags;
  bool in_tag = false;
  for (const char c : bounded_markup("<ul><li>a</li><li><b>" + words + "\nsecond</b></li></ul>")) {
    in_tag = in_tag || c == '<';
    if (in_tag) tags += c;
    in_tag = in_tag && c != '>';
  }
  EXPECT_EQ(tags,
            "<ul style=\"margin-bottom:0;\"><li></li><li><b></b></li></ul><ul "
            "style=\"margin-top:0;list-style-type:none;\"><li><div><b></b></div><div><b></b></"
            "div></li></ul>");
}

// The number in the cut's note before `what` ("... (N more characters").
size_t left_out(const std::string& out, const std::string& what) {
  const size_t at = out.find(" more " + what + " left out here");
  if (at == std::string::npos) return 0;
  size_t start = at;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(out[start - 1]))) --start;
  return std::stoul(out.substr(start, at - start));
}

TEST(ReportMarkupTest, VeryLongValuesAreSetShortlyAndSayWhatTheyLeaveOut) {
  std::string lines;  // a heading of a million lines
  for (int i = 0; i < 1000000; ++i) lines += "q\n";
  struct {
    const char* name;
    std::string value;  // of one character and perhaps line ends
    size_t per_character;
    size_t most_lines;
  } cases[] = {
      {"a million lines", lines, 2, kValueLines},
      {"a 2 MB word", std::string(2 << 20, 'z'), 1, 0},
  };
  for (const auto& c : cases) {
    const std::string out = bounded_markup("<ul><li>" + c.value + "</li><li>next</li></ul>");
    EXPECT_LE(count(out, "\n") + count(out, "<br>") + count(out, "</div><div>"), c.most_lines)
        << c.name;
    EXPECT_LE(out.size(), 4 * kValueChars) << c.name;
    // Each line of an item after the first is a paragraph of its own.
    std::string start = c.value.find('\n') == std::string::npos ? "" : "<div>";
    for (const char unit : c.value.substr(0, 20)) {
      start += unit == '\n' ? std::string("</div><div>") : std::string(1, unit);
    }
    EXPECT_NE(out.find("<li>" + start), std::string::npos) << c.name;
    // What is set and what the note counts make the whole value.
    const size_t set = count(out, c.value.substr(0, 1)) * c.per_character;
    EXPECT_EQ(left_out(out, "characters"), c.value.size() - set) << c.name;
    // The note ends the item.
    const std::string note = "the HTML report holds this value whole)";
    EXPECT_EQ(seen(out.substr(std::min(out.find(note), out.size()))), seen(note + "next"))
        << c.name;
  }
  // A list of 709,000 links sets its first items and counts the rest.
  const std::string out = bounded_markup(items(709000));
  EXPECT_EQ(count(out, "<li>item"), kListItems);
  EXPECT_EQ(left_out(out, "items"), 709000 - kListItems);
  EXPECT_NE(out.find("<p>after</p>"), std::string::npos);
}

// A value cut where its set characters run out keeps the last character
// whole as a reader sees it: a letter with its accent, a flag's two halves.
TEST(ReportMarkupTest, AValueIsCutBetweenCharactersAsAReaderSeesThem) {
  struct {
    const char* name;
    std::string character;  // of two code points
  } cases[] = {
      {"a letter and a combining accent", "e\xcc\x81"},
      {"a flag of two regional indicators", "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"},
  };
  const auto code_points = [](const std::string& text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char b) {
      return (static_cast<unsigned char>(b) & 0xC0) != 0x80;
    }));
  };
  for (const auto& c : cases) {
    // Three code points a piece after one: the set ones run out inside a
    // character.
    std::string value = "x";
    const size_t pieces = kValueChars / 2;
    for (size_t i = 0; i < pieces; ++i) value += c.character + "y";
    const std::string out = bounded_markup("<ul><li>" + value + "</li></ul>");
    const size_t note = out.find(" \xe2\x80\xa6 (");
    ASSERT_NE(note, std::string::npos) << c.name;
    EXPECT_EQ(out.compare(note - c.character.size(), c.character.size(), c.character), 0)
        << c.name << ": " << out.substr(note - 8, 20);
    // What is set and what the note counts make the whole value.
    EXPECT_EQ(code_points(seen(out.substr(0, note))) + left_out(out, "characters"),
              code_points(value))
        << c.name;
  }
}

TEST(ReportMarkupTest, AReportOfManyLongListsStaysWithinItsBudget) {
  const size_t lists = 40;
  std::string html;
  for (size_t i = 0; i < lists; ++i) html += items(kListItems, std::string(50, 'x') + "-");
  const std::string out = bounded_markup(html);
  // Past the budget every list still shows its head, and every list ends.
  EXPECT_EQ(count(out, "<li>" + std::string(50, 'x') + "-0</li>"), lists);
  EXPECT_EQ(count(out, "<p>after</p>"), lists);
  EXPECT_LE(seen(out).size(), kReportChars + lists * (kListHead * 60 + 200));
  EXPECT_LT(seen(out).size(), seen(html).size() / 2);
}

TEST(ReportMarkupTest, LongWordsMayBreakButNoReferenceOrMarkIsCut) {
  std::string references, accents;
  for (int i = 0; i < 300; ++i) references += "&amp;";
  for (int i = 0; i < 300; ++i) accents += "e\xcc\x81";  // e and a combining acute
  struct {
    const char* name;
    std::string word;
    std::string unit;  // what every break comes before
  } cases[] = {
      {"references", references, "&amp;"},
      {"marks", accents, "e\xcc\x81"},
      {"letters", std::string(300, 'w'), "w"},
  };
  for (const auto& c : cases) {
    const std::string html = "<p>" + c.word + "</p>";
    const std::string out = bounded_markup(html);
    std::string without = out;
    for (size_t at; (at = without.find(kZwsp)) != std::string::npos;) without.erase(at, 3);
    EXPECT_EQ(without, html) << c.name;
    EXPECT_GE(count(out, kZwsp), 10u) << c.name;
    for (size_t at = out.find(kZwsp); at != std::string::npos; at = out.find(kZwsp, at + 1)) {
      EXPECT_EQ(out.compare(at + kZwsp.size(), c.unit.size(), c.unit), 0) << c.name << " at " << at;
    }
  }
  // Words of a usual length, style sheets and comments stay as they are.
  for (const std::string& html :
       {"<p>" + std::string(kLongWord, 'w') + "</p>",
        "<style>" + std::string(5000, 's') + "</style><!-- " + std::string(5000, 'c') + " -->"}) {
    EXPECT_EQ(bounded_markup(html), html);
  }
}

}  // namespace
}  // namespace audit::pdf
