// Pages whose text a reader cuts at the edges of blocks, written edge to
// edge (minified) beside their spaced twins, and pages whose headings end
// where a browser ends them: the page audit (the batch's too) and the crawl
// count and show them alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace audit::testing {

struct WordPage {
  const char* name;
  const char* page;
  int64_t words, characters;  // the words joined by single blanks
};

#define AUDIT_GARDEN_HEAD "<html><head><title>Minified page about gardening</title></head>"
inline constexpr WordPage kWordPages[] = {
    {"minified page",
     AUDIT_GARDEN_HEAD "<body><h1>Gardening</h1><p>Tomatoes</p><p>Cucumbers</p>"
                       "<ul><li>Carrots</li><li>Potatoes</li></ul></body></html>",
     9, 75},
    {"its spaced twin",
     AUDIT_GARDEN_HEAD "\n<body>\n<h1>Gardening</h1>\n<p>Tomatoes</p>\n<p>Cucumbers</p>\n"
                       "<ul>\n<li>Carrots</li>\n<li>Potatoes</li>\n</ul>\n</body></html>",
     9, 75},
    {"table cells and list items",
     "<table><tr><td>SELECT</td><td><a href=\"/p\">Prev</a></td></tr></table>"
     "<ul><li>Up</li><li>SQL</li></ul>",
     4, 18},
    // Inline elements and their edges join as written.
    {"inline elements", "<p>W<b>or</b>d <em>x</em>y<span>z</span></p>", 2, 8},
    {"line break", "<p>one<br>two<br/> three</p>", 3, 13},
    {"blocks inside a bold text", "<strong>bold<div>block</div>x</strong><p>y</p>", 4, 14},
    {"a bold text after a block", "<p>a</p><strong>b</strong><div>c</div>", 3, 5},
    // Hidden texts are no words, and their blocks part nothing.
    {"script, style and template",
     "<p>a</p><script>var s;</script><style>p{}</style><template><p>t</p></template>b"
     "<template><div>x</div></template>c",
     2, 4},
};
#undef AUDIT_GARDEN_HEAD

struct HeadingPage {
  const char* name;
  const char* page;
  const char* h1;  // the headers list's entries, as the page audit shows them
  const char* h2;
  const char* h3;
};

// Blanks before an end tag's ">", as many as a look back from the tag's
// end might not reach past.
#define AUDIT_BLANKS_64 "                                                                "
#define AUDIT_BLANKS_320 \
  AUDIT_BLANKS_64 AUDIT_BLANKS_64 AUDIT_BLANKS_64 AUDIT_BLANKS_64 AUDIT_BLANKS_64
inline constexpr HeadingPage kHeadingPages[] = {
    {"an h2 closed by </h1>",
     "<h1>Guide</h1><h2>Documentation</h1><form><select><option>one</option></select></form>"
     "<style>p{color:red}</style><p>after</p>",
     "Guide", "Documentation", ""},
    {"an h1 closed by </h3> in a section",
     "<section><h1>Guide <em>one</h3> after</em></section><h3>Three</h3>", "Guide one", "",
     "Three"},
    {"script and style in a heading", "<h1>Title<script>var a;</script><style>h1{}</style></h1>",
     "Title", "", ""},
    {"no text but script, style or template",
     "<h1><script>var a;</script></h1><h2><style>h2{}</style></h2>"
     "<template><h3>hidden</h3></template>",
     "", "", ""},
    // A heading's own end tag past a block, and a heading's start tag right
    // inside a heading, each beside its twin written as a reader sees it.
    {"an h2 closed by its own end tag past a block",
     "<h2><div>Docs</h2><p>Following text that is not a heading</p><p>More</p>", "", "Docs", ""},
    {"its twin with the block closed",
     "<h2><div>Docs</div></h2><p>Following text that is not a heading</p><p>More</p>", "", "Docs",
     ""},
    {"an h1 ended by an h2's start tag", "<h1>Docs<h2>Sub</h2>after", "Docs", "Sub", ""},
    {"its twin with the h1 closed", "<h1>Docs</h1><h2>Sub</h2>after", "Docs", "Sub", ""},
    // Blocks a heading keeps inside it, beside its twin without them.
    {"a heading holding paragraphs, a list, a table and a form",
     "<h1><p>Python</p><p>Guide</p></h1><p>Following text</p>"
     "<h2><ul><li>Install</li><li>Run</li></ul></h2><h2><li>Set</li><li>up</li></h2>"
     "<h3><table><tr><td>Start</td><td>here</td></tr></table></h3>"
     "<h3><form>Sign<fieldset>in</fieldset></form></h3><p>More</p>",
     "Python Guide", "Install Run\nSet up", "Start here\nSign in"},
    {"its twin without blocks",
     "<h1>Python Guide</h1><p>Following text</p><h2>Install Run</h2><h2>Set up</h2>"
     "<h3>Start here</h3><h3>Sign in</h3><p>More</p>",
     "Python Guide", "Install Run\nSet up", "Start here\nSign in"},
    // A heading's own end tag ends it whatever its length, before the block
    // that follows.
    {"headings whose end tags hold many blanks",
     "<h1>Title</h1" AUDIT_BLANKS_320 "><p>Body text</p><h2>Sub</h2\n" AUDIT_BLANKS_320
     "><table><tr><td>Cell</td></tr></table>",
     "Title", "Sub", ""},
    // An end tag is the one read last: not a "</" in bytes libxml2 read and
    // dropped since (a second body's attributes, an end tag of the head it
    // drops after that body, a misplaced document type's literals).
    {"a paragraph after a second body whose attribute holds an end tag",
     "<h1>Title<body title=\"</x>\"><p>Guide</p></h1><h2>Sub</h2>", "Title Guide", "Sub", ""},
    {"a paragraph after a dropped </head>",
     "<body><body><h1>Title</head><p>Guide</p></h1><h2>Sub</h2>", "Title Guide", "Sub", ""},
    {"a paragraph after a misplaced document type",
     "<h1>Title<!DOCTYPE html PUBLIC \"</x>\"><p>Guide</p></h1><h2>Sub</h2>", "Title Guide", "Sub",
     ""},
    {"a heading's end tag holding an end tag among its attributes",
     "<h1>Title</h1 class=\"</b>\"><p>Body text</p><h2>Sub</h2 </b><p>More</p>", "Title", "Sub",
     ""},
};
#undef AUDIT_BLANKS_320
#undef AUDIT_BLANKS_64

// An h1 left open before many short paragraphs: a browser's h1 holds them
// all, and so do the page audit's and the crawl's (which keeps them inside
// the heading to part its words), alike.
struct OpenHeadingPage {
  std::string page;
  std::string h1;  // the headers list's entry
  int64_t words;   // the title's and the paragraphs'
};
inline OpenHeadingPage open_heading_page(size_t paragraphs) {
  OpenHeadingPage p{"<html><head><title>Notes</title></head><body><h1>", "", 1};
  for (size_t i = 0; i < paragraphs; ++i) {
    p.page += "<p>x";
    p.h1 += i == 0 ? "x" : " x";
    ++p.words;
  }
  p.page += "</body></html>";
  return p;
}

// A page of the usual shape whose image has a long alt text, with
// character references, after `blanks` blanks. libxml2 reads a page 4,000
// bytes at a time: without blanks the first read ends right after the "&#"
// of "&#39;Nil&#39;", a cut that made libxml2 end the alt text there and
// read the rest of the tag, its src too, as words (the image went missing);
// 16 blanks move that end into plain words before it.
inline constexpr char kCutAltImage[] = "/img/pairs.svg";
inline std::string cut_reference_page(size_t blanks) {
  const std::string head =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>Lists of pairs</title></head><body>\n<h1>Lists of pairs</h1>\n<p>";
  const std::string image = "</p>\n<img alt=\"";
  const std::string alt_lead =
      "A list drawn as nested pairs: the pair &#39;Cons&#39; holds the value 1 and a box "
      "that points to the next pair, which holds 2 and a box that points to the pair that "
      "holds 3; each box is the size of a pointer, so the size of a pair is known and a list "
      "of any length fits in the same room, up to the last pair, ";
  const std::string cut = "&#39;Nil&#39;";
  const size_t cut_at = 3998;  // where the first read ends "&#"
  std::string words;
  while (words.size() < cut_at - head.size() - image.size() - alt_lead.size()) {
    words += "Each pair holds a value and the next. ";
  }
  words.resize(cut_at - head.size() - image.size() - alt_lead.size());
  return std::string(blanks, ' ') + head + words + image + alt_lead + cut +
         ", which holds no value.\" src=\"" + kCutAltImage +
         "\">\n<p>A list ends with Nil.</p></body></html>\n";
}

}  // namespace audit::testing
