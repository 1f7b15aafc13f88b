// Readers of the outside services' replies. Each fills what it has read so far
// into its output before a failure, then throws; Scraper decides what the
// caller sees. XML is parsed without entity substitution, DTD loading or
// network access; JSON is read in one linear pass (json_value.h), integers
// and reals apart (12 vs 12.0).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/value.h"
#include "scraper/records.h"

namespace audit {

// TEXT of the first //SD/POPULARITY, CODE and RANK of the first //SD/COUNTRY,
// trimmed. Throws for a body that is not well-formed XML.
void read_alexa(std::string_view body, Alexa& out);

// The third, fourth and fifth non-empty trimmed text nodes, assigned in this
// order; throws at the first one missing or for a body that is not XML. A
// reply without any text node leaves the fields alone.
void read_facebook(std::string_view body, Facebook& out);

// result.metadata.globalCounts.count; throws for a body that is not JSON, a
// missing key or a non-object on the way. `parsed` runs once the body has
// been read as JSON, before the lookups.
Value read_plusone(std::string_view body, const std::function<void()>& parsed = {});

// The top-level "count"; throws like read_plusone.
Value read_twitter(std::string_view body);

// The hrefs of a profile page's anchors whose rel holds both contributor-to
// and nofollow (any order, any letter case), in document order.
// Throws when the body gives no document (an empty page, say).
TextList read_profile_links(std::string_view body);

// True when a target contains `host` (case-sensitive). An empty host part
// never matches.
bool links_back(const TextList& targets, std::string_view host);

}  // namespace audit
