/*
 * Turns each command's declared options and operands into a parser and into its usage and help
 * text. flag, value, number, integer and choice each append an Option whose set() closure checks
 * or converts the text and writes through the caller's pointer. operand and operands fill the
 * single Operands slot. parse() walks the arguments once, calling setters as options appear and
 * collecting operands to check against the slot's bounds at the end. usage() and help() render the
 * same declarations, wrapped at 80 columns.
 */
#include "host/kit/options.h"

#include <charconv>
#include <cmath>

#include "common/text.h"
#include "common/value.h"
#include "host/kit/messages.h"

namespace audit::host {

namespace {

constexpr size_t kWidth = 80;
constexpr size_t kHelpColumn = 24;

// Appends `words` to `out`, a blank before each, breaking the line before
// `kWidth` and going on at column `indent`.
void wrap(std::string& out, const std::vector<std::string>& words, size_t indent) {
  // Counts the column from the last newline already in out, so wrap continues a line that
  // help_line or usage began.
  const size_t line_start = out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1;
  size_t column = out.size() - line_start;
  // A line holding only indentation counts as empty, so the first word goes there with no extra
  // blank and is never pushed to a new line, even when it is longer than the width.
  bool line_empty = column <= indent && out.find_first_not_of(' ', line_start) == std::string::npos;
  for (const std::string& word : words) {
    // For example, at column 70 a 12-letter word needs 70+1+12 = 83 > 80, so it starts a new line
    // at the indent; a single over-long word still gets a line to itself.
    if (!line_empty && column + 1 + word.size() > kWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    line_empty = false;
  }
}

// "  --name VALUE        help", the help wrapped at its own column.
std::string help_line(const std::string& left, const std::string& help) {
  std::string out = "  " + left;
  // A left part of 23 or more characters leaves no room for the gap, so the help starts on its own
  // line at column 24. For example, "  --config FILE" (15 characters) is padded to 23, and wrap's
  // blank puts the help at column 24.
  if (out.size() + 2 > kHelpColumn) {
    out += "\n" + std::string(kHelpColumn, ' ');
  } else {
    out += std::string(kHelpColumn - 1 - out.size(), ' ');  // wrap() puts one blank
  }
  wrap(out, split_ascii(help), kHelpColumn);
  return out + "\n";
}

}  // namespace

OptionParser::OptionParser(std::string command, std::string summary)
    : command_(std::move(command)), summary_(std::move(summary)) {}

// A flag's empty metavar is how parse() rejects "--name=value" for it and how help() leaves out a
// value name.
void OptionParser::flag(std::string name, std::string help, bool* into) {
  options_.push_back(
      {std::move(name), "", std::move(help), [into](const std::string&) { *into = true; }});
}

void OptionParser::value(std::string name, std::string metavar, std::string help,
                         std::function<void(const std::string&)> set) {
  options_.push_back({std::move(name), std::move(metavar), std::move(help), std::move(set)});
}

void OptionParser::value(std::string name, std::string metavar, std::string help,
                         std::string* into) {
  value(std::move(name), std::move(metavar), std::move(help),
        [into](const std::string& text) { *into = text; });
}

void OptionParser::number(std::string name, std::string metavar, std::string help, double* into,
                          double min, double max) {
  // name is both passed on and captured by copy, so the closure can name the option in its usage
  // error.
  value(name, std::move(metavar), std::move(help), [name, into, min, max](const std::string& text) {
    *into = parse_number(name, text, min, max);
  });
}

void OptionParser::integer(std::string name, std::string metavar, std::string help, int64_t* into,
                           int64_t min, int64_t max) {
  value(name, std::move(metavar), std::move(help), [name, into, min, max](const std::string& text) {
    *into = parse_integer(name, text, min, max);
  });
}

void OptionParser::choice(std::string name, std::vector<std::string> choices, std::string help,
                          std::string* into) {
  std::string metavar;
  // Joins the choices with "|", so {"text","json"} gives "text|json", which both the synopsis and
  // the error show.
  for (const auto& c : choices) metavar += (metavar.empty() ? "" : "|") + c;
  value(name, metavar, std::move(help), [name, choices, metavar, into](const std::string& text) {
    for (const auto& c : choices) {
      if (text == c) {
        *into = text;
        return;
      }
    }
    throw UsageError(name + " takes " + metavar + ", not \"" + text + "\"");
  });
}

void OptionParser::operand(std::string metavar, std::string help, std::string* into) {
  // Replaces any earlier operand declaration; min and max of 1 make parse() demand exactly one, so
  // given[0] exists whenever this setter runs.
  operands_ =
      Operands{std::move(metavar), std::move(help),
               [into](std::vector<std::string> given) { *into = std::move(given[0]); }, 1, 1};
}

void OptionParser::operands(std::string metavar, std::string help, std::vector<std::string>* into,
                            size_t min) {
  // SIZE_MAX leaves no upper bound; with min 0 and no operands given, the setter is never called
  // and *into keeps its value.
  operands_ =
      Operands{std::move(metavar), std::move(help),
               [into](std::vector<std::string> given) { *into = std::move(given); }, min, SIZE_MAX};
}

const OptionParser::Option* OptionParser::find(const std::string& name) const {
  for (const Option& option : options_) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

bool OptionParser::parse(const std::vector<std::string>& args) {
  // This first pass finds help before anything is set, so "-h" after a bad option still returns
  // false. It stops at "--", after which "-h" is an operand.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help") return false;
  }
  std::vector<std::string> given;
  bool options_end = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-", anything not starting with "-", and everything after "--" are operands, kept in
    // order.
    if (options_end || arg == "-" || !starts_with(arg, "-")) {
      given.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    // Splits at the first '='; with no '=' the npos makes substr take the whole argument as the
    // name.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const Option* option = find(name);
    if (!option) throw UsageError("unknown option: " + name);
    if (option->metavar.empty()) {
      if (equals != std::string::npos) throw UsageError(name + " takes no value");
      option->set("");
    } else if (equals != std::string::npos) {
      option->set(arg.substr(equals + 1));
    } else if (i + 1 < args.size()) {
      option->set(args[++i]);
    } else {
      throw UsageError(name + " needs a value (" + option->metavar + ")");
    }
  }
  // With no operand declaration both bounds are 0, so any operand becomes "unexpected argument".
  // operands_ is read in the messages only when a bound is nonzero, which means it is set.
  const size_t min = operands_ ? operands_->min : 0;
  const size_t max = operands_ ? operands_->max : 0;
  if (given.size() < min) throw UsageError("missing " + operands_->metavar);
  if (given.size() > max) {
    throw UsageError(max == 0 ? "unexpected argument: " + given[0]
                              : "more than one " + operands_->metavar);
  }
  if (operands_ && !given.empty()) operands_->set(std::move(given));
  return true;
}

std::string OptionParser::usage() const {
  std::string out = "usage: siteaudit " + command_;
  std::vector<std::string> words;
  for (const Option& option : options_) {
    words.push_back("[" + option.name + (option.metavar.empty() ? "" : " " + option.metavar) + "]");
  }
  if (operands_) words.push_back(operands_->metavar);
  // Continuation lines indent one column past "usage: siteaudit COMMAND", lining options up under
  // the first one.
  wrap(out, words, std::string("usage: siteaudit " + command_).size() + 1);
  return out + "\n";
}

std::string OptionParser::help() const {
  // The one-line summary of the command list, as a sentence.
  std::string sentence = summary_;
  // Capitalises an ASCII lowercase first letter and adds a missing final period: "audits one page"
  // becomes "Audits one page.".
  if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] -= 'a' - 'A';
  if (!sentence.empty() && sentence.back() != '.') sentence += '.';
  std::string out = usage() + "\n" + sentence + "\n\noptions:\n";
  for (const Option& option : options_) {
    out +=
        help_line(option.name + (option.metavar.empty() ? "" : " " + option.metavar), option.help);
  }
  out += help_line("-h, --help", "show this help and exit");
  if (operands_) out.append("\n").append(help_line(operands_->metavar, operands_->help));
  if (!epilogue_.empty()) out.append("\n").append(epilogue_);
  return out;
}

int64_t parse_integer(const std::string& what, const std::string& text, int64_t min, int64_t max) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars takes an optional '-' but no '+' or blanks. ptr != end rejects trailing text such
  // as "10s", and an overflowing value sets ec to result_out_of_range.
  if (text.empty() || ec != std::errc() || ptr != end || value < min || value > max) {
    throw UsageError(what + " takes a whole number from " + std::to_string(min) + " to " +
                     std::to_string(max) + ", not \"" + text + "\"");
  }
  return value;
}

double parse_number(const std::string& what, const std::string& text, double min, double max) {
  double value = 0;
  const char* end = text.data() + text.size();
  // The fixed format takes plain decimals like "2.5" but not exponents like "1e3". isfinite
  // rejects "inf" and "nan"; a NaN would otherwise pass both range comparisons.
  auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || ec != std::errc() || ptr != end || !std::isfinite(value) || value < min ||
      value > max) {
    throw UsageError(what + " takes a number from " + to_text(Value(min)) + " to " +
                     to_text(Value(max)) + ", not \"" + text + "\"");
  }
  return value;
}

}  // namespace audit::host
