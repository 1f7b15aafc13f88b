// The six hint generators: each turns one section's result dictionary into
// its ordered list of advice sentences, one per check that holds. Pure: the
// addresses that sentences name come in through HintSites.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/value.h"

namespace audit::analyser {

// Hosts that hint sentences point to (settings HELP_SITE_HOST, EXAMPLE_DOMAIN).
struct HintSites {
  std::string help_host = "support.google.com";  // webmaster help pages, https
  std::string example_domain = "example.com";    // sitemap, www and favicon examples
};

struct HintList {
  std::vector<std::string> hints;
  // Set when a check failed (a missing label, a value of the wrong kind);
  // `hints` then holds the sentences of the checks that ran before it.
  std::optional<std::string> failure;
};

HintList basicseo_hints(const ResultDict& items, const HintSites& sites);
HintList analyse_hints(const ResultDict& items);
HintList links_hints(const ResultDict& items, const HintSites& sites);
HintList stats_hints(const ResultDict& items, const HintSites& sites);
HintList usability_hints(const ResultDict& items, const HintSites& sites);
HintList tech_hints(const ResultDict& items);

}  // namespace audit::analyser
