// siteaudit is one program with commands. A command declares its options and
// operands on an OptionParser and returns what runs it; the dispatcher does
// the rest: --help, --version, usage errors (64), the errors a command
// throws (CommandError: its message and status), and a closed standard
// output or pipe (74). Adding a command = host/NAME_cmd.cc + one line in commands.h.
#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "host/kit/options.h"

namespace audit::host {

// Runs the command once its command line is parsed; returns the exit status.
using CommandRun = std::function<int()>;

struct Command {
  std::string_view name;
  std::string_view summary;  // one line, for "siteaudit --help"
  // Declares the options and operands on `parser` (whose values the returned
  // run reads).
  CommandRun (*declare)(OptionParser& parser);
};

// The whole program: argv[1] names the command, or is --help, -h or
// --version.
int dispatch(int argc, char** argv, std::span<const Command> commands);

}  // namespace audit::host
