#include "analyser/readability.h"

#include <gtest/gtest.h>

namespace audit::analyser {
namespace {

TEST(Readability, Syllables) {
  struct {
    const char* word;
    int64_t syllables;
  } cases[] = {
      {"the", 1}, {"cat", 1},    {"make", 1},      {"table", 2},   {"people", 2},
      {"yes", 1}, {"rhythm", 1}, {"beautiful", 3}, {"Reading", 2}, {"queue", 1},
      {"be", 1},  {"42", 1},     {"mat.", 1},      {"e-mail", 2},  {"university", 5},
  };
  for (const auto& c : cases) EXPECT_EQ(syllables_in(c.word), c.syllables) << c.word;
}

TEST(Readability, Counts) {
  struct {
    const char* text;
    TextCounts expected;
  } cases[] = {
      {"The cat sat on the mat.", {6, 1, 6}},
      {"Hi. Go now! Why? Yes", {5, 4, 5}},  // a last sentence needs no stop
      {"He said \"stop.\" Then left", {5, 2, 5}},
      {"Pi is 3.14 today", {4, 1, 5}},       // a point inside a word ends nothing
      {"Wait ... what ?! - ok", {3, 3, 3}},  // lone marks are no words
      {"", {0, 0, 0}},
      {" ... — ", {0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(count_text(c.text), c.expected) << c.text;
}

TEST(Readability, Score) {
  struct {
    const char* text;
    double raw;  // before clamping into [0, 1]
    double score;
  } cases[] = {
      // 206.835 - 1.015 * 6 - 84.6 * 1 = 116.145
      {"The cat sat on the mat.", 1.16145, 1.0},
      // 206.835 - 1.015 * 4 - 84.6 * 6 / 4 = 75.875
      {"Reading helps people learn.", 0.75875, 0.75875},
      {"Notwithstanding considerable institutional deliberation, organisational "
       "responsibilities remain indeterminate.",
       -2.03135, 0.0},
      {"", 0.0, 0.0},
      {"?!", 0.0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(flesch_score(count_text(c.text)), c.raw, 1e-4) << c.text;
    EXPECT_NEAR(readability(c.text), c.score, 1e-9) << c.text;
  }
  EXPECT_GT(readability("We go out. It is fun. We sit in the sun."),
            readability("Comprehensive evaluation necessitates methodological sophistication."));
}

}  // namespace
}  // namespace audit::analyser
