// Pages whose headings and bold texts a reader cuts into words at
// punctuation outside ASCII or at a no-break space, with the number of title
// words each level holds: the page audit and the crawl count them alike.
#pragma once

#include <cstdint>

namespace audit::testing {

struct TitleCutPage {
  const char* name;
  const char* page;
  int64_t h1, h2, strong;
};

inline constexpr TitleCutPage kTitleCutPages[] = {
    // A permalink sign joined to the heading's last word.
    {"pilcrow",
     "<title>Built-in Functions \u2014 Python</title><h1>Built-in Functions"
     "<a class=\"headerlink\" href=\"#f\">\u00b6</a></h1><h2>Python\u00b6</h2>"
     "<strong>functions\u00b6python</strong>",
     1, 1, 2},
    {"ideographic comma",
     "<title>\u30e1\u30fc\u30eb\u3001Postfix\u3001Apache</title>"
     "<h1>\u30b5\u30fc\u30d3\u30b9\u3001Postfix\u3001Apache</h1><h2>Apache\u3002</h2>"
     "<strong>postfix\u3001APACHE</strong>",
     2, 1, 2},
    {"no-break space",
     "<title>SEO tips</title><h1>seo\u00a0tips</h1><h2>TIPS\u00a0</h2>"
     "<strong>SEO\u00a0TIPS</strong>",
     2, 1, 2},
};

}  // namespace audit::testing
