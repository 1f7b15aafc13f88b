// A word of a shell command for the tests that run one. Header-only.
#ifndef AUDIT_TESTS_SUPPORT_SHELL_WORD_H_
#define AUDIT_TESTS_SUPPORT_SHELL_WORD_H_

#include <string>
#include <string_view>

namespace audit::testing {

// `word` as one word of a shell command, whatever it holds: the checkout,
// the build and the temporary folder may have blanks or quotes in their
// paths.
inline std::string shell_word(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace audit::testing

#endif  // AUDIT_TESTS_SUPPORT_SHELL_WORD_H_
