// siteaudit batch: the command that audits a list of addresses.
#pragma once

namespace audit::host {

// argv[1] is "batch". Returns the exit status: 0 every address completed or
// got "parse error", 4 one failed, 64 usage, 78 settings, 130 interrupted.
int run_batch(int argc, char** argv);

}  // namespace audit::host
