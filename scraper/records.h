// The records Scraper returns. Plain structs whose field order is part of the
// interface: the workers unpack them by position.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/value.h"

namespace audit {

using TextList = std::vector<std::string>;
// Image source -> alternative text (or "None"), in insertion order.
using ImageMap = OrderedMap<std::string>;
// (word bytes, count), most frequent first.
using MainKeywords = std::vector<std::pair<std::string, int64_t>>;

struct ClassifiedLinks {
  TextList internal;
  TextList external;
};

struct Images {
  ImageMap images_alt;
  ImageMap images_no_alt;  // every value "None"
};

// One entry per strong or b element holding any text: its text nodes joined
// in document order. Counts are of these elements.
struct Bolds {
  TextList strong_list;
  TextList b_list;
  int64_t strong_count = 0;
  int64_t b_count = 0;
};

// The same for the six heading levels.
struct Headers {
  TextList h1_list, h2_list, h3_list, h4_list, h5_list, h6_list;
  int64_t h1_count = 0, h2_count = 0, h3_count = 0, h4_count = 0, h5_count = 0, h6_count = 0;
};

// Each list holds an address once.
struct Docs {
  TextList docs_internal;
  TextList docs_external;
};

struct Multimedia {
  TextList multimedia_internal;
  TextList multimedia_external;
};

// "None" where the reply gives no value.
struct Alexa {
  std::string popularity = "None";
  std::string country = "None";
  std::string country_rank = "None";
};

// "" where the reply gives no value; counts stay texts.
struct Facebook {
  std::string share_count;
  std::string like_count;
  std::string comment_count;
};

struct Connected {
  bool connected = false;
  TextList all_sites;  // profile link targets, document order, repeats kept
};

// Values as the link-metrics client gives them; "" when not read.
struct Mozrank {
  Value domain_authority = Value("");
  Value page_authority = Value("");
};

// Whole whois lines; "None" when no line holds the word.
struct Whois {
  std::string created = "None";
  std::string modified = "None";
  std::string renewal = "None";
};

}  // namespace audit
