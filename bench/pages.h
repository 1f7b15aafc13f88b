// The generated pages that the scraping and audit benchmarks share. A page of
// N MB carries N x (5,000 links, 2,000 images, 500 headings, 1,000 bold
// texts) spread evenly through filler text, so every step sees it grow in
// proportion. The crafted keyword page is an attack on the title keyword
// checks instead: every title word is distinct and recurs in the headings.
#pragma once

#include <string>

namespace audit::bench {

inline std::string generate_page(int megabytes) {
  const size_t target = static_cast<size_t>(megabytes) << 20;
  const int n = megabytes;
  std::string page =
      "<!DOCTYPE html><html><head><meta charset='utf-8'><title>Generated page</title>"
      "<meta name='description' content='A generated page'><meta name='keywords' content='k'>"
      "<link rel='canonical' href='http://site.test/'><link rel='alternate' href='/feed'>"
      "</head><body>";
  const std::string filler =
      "<p>Lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
      "incididunt labore dolore magna aliqua quis nostrud exercitation ullamco laboris.</p>\n";
  const int links = 5000 * n, images = 2000 * n, headings = 500 * n, bolds = 1000 * n;
  const int items = links + images + headings + bolds;
  const size_t per_item = target / static_cast<size_t>(items);
  for (int i = 0; i < items; ++i) {
    const std::string k = std::to_string(i);
    if (i % 17 < 10) {
      page += "<a href='/page" + k + (i % 3 ? ".html'" : ".pdf' rel='nofollow'") + ">link " + k +
              "</a>";
    } else if (i % 17 < 14) {
      page +=
          "<img src='/img" + k + ".png'" + (i % 2 ? " alt='picture " + k + "'" : " alt=''") + ">";
    } else if (i % 17 < 15) {
      page += "<h" + std::to_string(1 + i % 6) + ">Heading " + k + "</h" +
              std::to_string(1 + i % 6) + ">";
    } else {
      page += (i % 2 ? "<strong>bold " : "<b>bold ") + k + (i % 2 ? "</strong>" : "</b>");
    }
    while (page.size() < per_item * static_cast<size_t>(i + 1)) page += filler;
  }
  page += "</body></html>";
  return page;
}

// About `bytes` of markup split in three: a title of distinct words, the same
// words again in h1 elements and once more in strong elements, 100 a piece.
inline std::string crafted_keyword_page(size_t bytes) {
  std::string words, headings, bolds;
  for (size_t i = 0; 3 * words.size() < bytes; ++i) {
    const std::string word = "word" + std::to_string(i) + " ";
    words += word;
    if (i % 100 == 0) {
      headings += i == 0 ? "<h1>" : "</h1><h1>";
      bolds += i == 0 ? "<strong>" : "</strong><strong>";
    }
    headings += word;
    bolds += word;
  }
  return "<!DOCTYPE html><html><head><title>" + words + "</title></head><body>" + headings +
         "</h1>" + bolds + "</strong></body></html>";
}

// A crafted page: a <base href> of `base_length` bytes and as many tiny
// relative links as fit in `bytes` (about 310 KB in the attack that made every
// link as long as the base, once per list).
inline std::string generate_base_href_page(size_t bytes, size_t base_length = 10 * 1024) {
  std::string page = "<html><head><base href='http://site.test/" + std::string(base_length, 'b') +
                     "/'></head><body>";
  for (int i = 0; page.size() + 32 < bytes; ++i) {
    page += "<a href=" + std::to_string(i % 10) + ">";
  }
  page += "</body></html>";
  return page;
}

// A page nested `depth` deep by unclosed <font> tags (old sites leave them
// open), with a heading and a link after the nesting.
inline std::string generate_deep_page(int depth) {
  std::string page = "<html><head><title>Deep page</title></head><body>";
  for (int i = 0; i < depth; ++i) page += "<font size='2'>text ";
  page += "<h1>After the nesting</h1><a href='/after'>after</a></body></html>";
  return page;
}

}  // namespace audit::bench
