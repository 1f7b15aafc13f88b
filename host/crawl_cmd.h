// `siteaudit crawl`: parses its arguments, loads the settings, runs the crawl
// and returns the exit status (0, 2, 64, 78 or 130; see crawl_help()).
#pragma once

namespace audit::host {

// argv[1] is "crawl". Makes the process's QCoreApplication.
int crawl_command(int argc, char** argv);

}  // namespace audit::host
