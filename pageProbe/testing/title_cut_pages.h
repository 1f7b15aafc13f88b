// Pages whose headings and bold texts a reader cuts into words at
// punctuation, quotes, icon characters, a no-break space, a line break or a
// block's edge, with the number of title words each level holds and the
// first H1 as the headers list shows it: the page audit and the crawl count
// and show them alike.
#pragma once

#include <cstdint>

namespace audit::testing {

struct TitleCutPage {
  const char* name;
  const char* page;
  int64_t h1, h2, strong;
  const char* h1_text;
};

inline constexpr TitleCutPage kTitleCutPages[] = {
    // A permalink sign joined to the heading's last word.
    {"pilcrow",
     "<title>Built-in Functions \u2014 Python</title><h1>Built-in Functions"
     "<a class=\"headerlink\" href=\"#f\">\u00b6</a></h1><h2>Python\u00b6</h2>"
     "<strong>functions\u00b6python</strong>",
     3, 1, 2, "Built-in Functions\u00b6"},
    {"ideographic comma",
     "<title>\u30e1\u30fc\u30eb\u3001Postfix\u3001Apache</title>"
     "<h1>\u30b5\u30fc\u30d3\u30b9\u3001Postfix\u3001Apache</h1><h2>Apache\u3002</h2>"
     "<strong>postfix\u3001APACHE</strong>",
     2, 1, 2, "\u30b5\u30fc\u30d3\u30b9\u3001Postfix\u3001Apache"},
    {"no-break space",
     "<title>SEO tips</title><h1>seo\u00a0tips</h1><h2>TIPS\u00a0</h2>"
     "<strong>SEO\u00a0TIPS</strong>",
     2, 1, 2, "seo\u00a0tips"},
    // ASCII punctuation cuts the title and the compared texts alike.
    {"ASCII punctuation",
     "<title>SEO-tips for java.base</title><h1>Module java.base</h1><h2>SEO-tips</h2>"
     "<strong>Map&lt;seo,tips&gt;</strong>",
     2, 2, 2, "Module java.base"},
    // Quotes, parentheses, slashes and icon characters (private use) cut.
    {"quotes and an icon character",
     "<title>The SQLite OS Interface or \"VFS\"</title><h1>Specifying Which VFS To Use</h1>"
     "<h2>MkDocs and SQLite<a class=\"headerlink\" href=\"#m\">\uf0c1</a></h2>"
     "<strong>\"VFS\"/(interface)</strong>",
     1, 1, 2, "Specifying Which VFS To Use"},
    // A line break between a heading's pieces is a blank.
    {"line break",
     "<title>Uses of Class String</title><h1>Uses of Class<br>String</h1>"
     "<h2>Class<br/>String</h2><strong>Uses<BR>of</strong>",
     4, 2, 2, "Uses of Class String"},
    // A block's edge inside a heading or bold text parts words, beside the
    // same page written without the blocks.
    {"blocks",
     "<title>Python Guide</title><h1><div>Python</div><div>Guide</div></h1>"
     "<h2>Python<div>Guide</div></h2><strong><p>Python</p><p>Guide</p></strong>",
     2, 2, 2, "Python Guide"},
    {"its twin without blocks",
     "<title>Python Guide</title><h1>Python Guide</h1><h2>Python Guide</h2>"
     "<strong>Python Guide</strong>",
     2, 2, 2, "Python Guide"},
    {"paragraphs, a list and a table",
     "<title>Python Guide</title><h1><p>Python</p><p>Guide</p></h1>"
     "<h2><ul><li>Python</li><li>Guide</li></ul></h2>"
     "<strong><table><tr><td>Python</td><td>Guide</td></tr></table></strong>",
     2, 2, 2, "Python Guide"},
};

}  // namespace audit::testing
