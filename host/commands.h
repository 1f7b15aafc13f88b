// The table of siteaudit's commands, in the order --help lists them. Each
// command lives in host/NAME_cmd.cc and defines its declare function.
#pragma once

#include "host/kit/command.h"

namespace audit::host {

CommandRun declare_page(OptionParser& parser);
CommandRun declare_crawl(OptionParser& parser);
CommandRun declare_batch(OptionParser& parser);

inline constexpr Command kCommands[] = {
    {"page", "audit one page and print what the audit found", declare_page},
    {"crawl", "crawl a site and print one line per page as it is measured", declare_crawl},
    {"batch", "audit a list of pages, one report file per page audited", declare_batch},
};

}  // namespace audit::host
