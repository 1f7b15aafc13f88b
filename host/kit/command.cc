#include "host/kit/command.h"

#include <new>
#include <string>
#include <vector>

#include "common/guard.h"
#include "host/kit/exit_status.h"
#include "host/kit/messages.h"
#include "host/kit/output.h"
#include "host/kit/process.h"

#ifndef SITEAUDIT_VERSION
#error "SITEAUDIT_VERSION is set by the build (the project version)"
#endif

namespace audit::host {

namespace {

constexpr std::string_view kExitStatuses =
    "exit status (each command's --help says which it uses):\n"
    "  0    the command ran to its end\n"
    "  2    the address got no reply (the message says why)\n"
    "  3    the page redirects (the message names the address to audit instead)\n"
    "  4    an audit failed\n"
    "  64   usage error\n"
    "  71   the system refused a thread (a task limit: ulimit -u)\n"
    "  74   output that could not be written\n"
    "  78   settings error\n"
    "  130  interrupted (SIGINT, SIGTERM or SIGHUP)\n";

std::string program_usage(std::span<const Command> commands) {
  std::string out =
      "usage: siteaudit COMMAND [OPTIONS] ...\n       siteaudit --help | --version\n\n"
      "Audits web pages for search-engine optimisation.\n\ncommands:\n";
  for (const Command& command : commands) {
    const size_t pad = command.name.size() < 8 ? 10 - command.name.size() : 2;
    out += "  " + std::string(command.name) + std::string(pad, ' ') + std::string(command.summary) +
           "\n";
  }
  out += "\n";
  for (const Command& command : commands) {
    OptionParser parser(std::string(command.name), "");
    command.declare(parser);
    out += parser.usage();
  }
  out += "\nRun \"siteaudit COMMAND --help\" for a command's options.\n\n";
  out += kExitStatuses;
  return out;
}

int write_out(Output& out, std::string_view text) {
  out.write(text);
  return out.exit_status(kExitDone);
}

int usage_error(const std::string& reason, const std::string& usage) {
  say(reason);
  std::string hint = usage;
  hint.erase(hint.find_last_not_of('\n') + 1);
  // The usage is our own text: written as it is, after the escaped reason.
  std::fputs((hint + "\n").c_str(), stderr);
  std::fflush(stderr);
  return kExitUsage;
}

}  // namespace

int dispatch(int argc, char** argv, std::span<const Command> commands) {
  const bool stdout_open = guard_standard_streams();
  ignore_write_signals();
  Output out = Output::standard(stdout_open);
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string names;
  for (const Command& c : commands) names += (names.empty() ? "" : ", ") + std::string(c.name);
  const std::string short_usage = "usage: siteaudit COMMAND [OPTIONS] ...\ncommands: " + names +
                                  " (siteaudit --help tells more)\n";
  if (args.empty()) return usage_error("missing command", short_usage);
  const std::string& first = args[0];
  if (first == "--help" || first == "-h") return write_out(out, program_usage(commands));
  if (first == "--version") return write_out(out, "siteaudit " SITEAUDIT_VERSION "\n");
  const Command* command = nullptr;
  for (const Command& c : commands) {
    if (c.name == first) command = &c;
  }
  if (!command) {
    return usage_error(
        (first.rfind('-', 0) == 0 ? "unknown option: " : "unknown command: ") + first, short_usage);
  }

  OptionParser parser(std::string(command->name), std::string(command->summary));
  CommandRun run = command->declare(parser);
  try {
    if (!parser.parse({args.begin() + 1, args.end()})) return write_out(out, parser.help());
    if (!stdout_open) return out.exit_status(kExitDone);
    return run();
  } catch (const UsageError& e) {
    return usage_error(e.what(), parser.usage());
  } catch (const CommandError& e) {
    say(e.what());
    return e.status();
  } catch (const std::bad_alloc&) {
    say(std::string(command->name) + ": " + kOutOfMemory);
    return kExitFailed;
  } catch (const std::exception& e) {
    say(std::string(command->name) + ": " + e.what());
    return kExitFailed;
  }
}

}  // namespace audit::host
