// The exit statuses of every siteaudit command (sysexits-style for usage,
// system, output and settings errors; 128 + SIGINT for an interrupt).
#pragma once

namespace audit::host {

enum ExitStatus : int {
  kExitDone = 0,          // the command ran to its end
  kExitUrlError = 2,      // the address got no reply
  kExitRedirect = 3,      // the page redirects; the message names its target
  kExitFailed = 4,        // an audit ended part-way
  kExitUsage = 64,        // wrong command line (the reason and the usage on stderr)
  kExitSystem = 71,       // the system refused a resource (a thread that could not start)
  kExitOutput = 74,       // output that could not be written
  kExitSettings = 78,     // settings that cannot be used, or the PDF module missing
  kExitInterrupted = 130  // SIGINT or SIGTERM
};

}  // namespace audit::host
