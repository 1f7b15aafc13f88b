// A command's command line: each command declares its options and operands
// on an OptionParser, which then parses the arguments and writes the usage
// and the --help text from those declarations. Not thread-safe.
//
//   OptionParser p("page", "Audits one page.");
//   p.flag("--json", "print one JSON object", &json);
//   p.value("--config", "FILE", "settings file", &config_file);
//   p.operand("URL", "the address to audit", &url);
//   if (!p.parse(args)) { print p.help(); }  // --help or -h was given
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace audit::host {

class OptionParser {
 public:
  // `command` as typed after "siteaudit"; `summary` opens the --help text.
  OptionParser(std::string command, std::string summary);

  // "--name": a switch.
  void flag(std::string name, std::string help, bool* into);
  // "--name VALUE" or "--name=VALUE"; the last one given wins. `set` may
  // throw UsageError for a value it cannot take.
  void value(std::string name, std::string metavar, std::string help,
             std::function<void(const std::string&)> set);
  void value(std::string name, std::string metavar, std::string help, std::string* into);
  // A decimal number within [min, max]; anything else is a usage error.
  void number(std::string name, std::string metavar, std::string help, double* into, double min,
              double max);
  void integer(std::string name, std::string metavar, std::string help, int64_t* into, int64_t min,
               int64_t max);
  // One of `choices` (the synopsis shows them joined with "|").
  void choice(std::string name, std::vector<std::string> choices, std::string help,
              std::string* into);

  // Exactly one operand. A command has one operand declaration at most.
  void operand(std::string metavar, std::string help, std::string* into);
  // Any number of operands, at least `min`; `metavar` stands in the synopsis
  // as written (say "URL..." or "(--urls FILE | URL...)").
  void operands(std::string metavar, std::string help, std::vector<std::string>* into, size_t min);

  // Text after the option list of --help (notes, exit statuses).
  void epilogue(std::string text) { epilogue_ = std::move(text); }

  // Options and operands may come in any order; "--" ends the options and
  // "-" is an operand. False when -h or --help was given (nothing else is
  // then checked or set); UsageError for anything it cannot take.
  bool parse(const std::vector<std::string>& args);

  // "usage: siteaudit CMD [OPTIONS...] OPERANDS\n", wrapped at 80 columns.
  std::string usage() const;
  // The usage, the summary, each option and operand with its help, the epilogue.
  std::string help() const;

 private:
  struct Option {
    std::string name, metavar, help;
    std::function<void(const std::string&)> set;  // takes the value, or "" for a flag
  };
  struct Operands {
    std::string metavar, help;
    std::function<void(std::vector<std::string>)> set;
    size_t min = 1, max = 1;
  };

  const Option* find(const std::string& name) const;

  std::string command_, summary_, epilogue_;
  std::vector<Option> options_;
  std::optional<Operands> operands_;
};

// Parses a whole decimal number; UsageError naming `what` otherwise.
int64_t parse_integer(const std::string& what, const std::string& text, int64_t min, int64_t max);
double parse_number(const std::string& what, const std::string& text, double min, double max);

}  // namespace audit::host
