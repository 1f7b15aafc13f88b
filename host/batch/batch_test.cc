#include "host/batch/batch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace audit::host::batch {
namespace {

using Lines = std::vector<std::string>;

TEST(BatchFilesTest, ReportStemNamesPositionHostPathAndHash) {
  const std::string md5 = "0123456789abcdef0123456789abcdef";
  struct {
    size_t position;
    std::string url;
    std::string stem;
  } cases[] = {
      {1, "http://site.test:8080/", "001-site.test--01234567"},
      {12, "https://Site.Test/a/b_c.html?q=1#f", "012-site.test-a-b_c.html-01234567"},
      {1234, "site.test/no-scheme", "1234-site.test-no-scheme-01234567"},
      {7, "http://alice:s3cret@site.test/x", "007-site.test-x-01234567"},
      {2, "http://site.test/caf\xc3\xa9 x", "002-site.test-caf--x-01234567"},
      {3, "http://site.test/" + std::string(80, 'p'),
       "003-site.test-" + std::string(50, 'p') + "-01234567"},
      {4, "http://[::1/", "004-http------1--01234567"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_stem(c.position, c.url, md5), c.stem) << c.url;
}

// Each step is (event, position): "report", "completed", "parse error",
// "failed" (a fetch failure), or "finish" with the last position taken (-1:
// none). Signals come in list order; the lines must too.
TEST(OutcomeBookTest, EveryEntryGetsOneOutcomeInListOrder) {
  struct Step {
    const char* event;
    int position;
  };
  struct {
    const char* name;
    std::vector<Step> steps;
    size_t ready_after_first;  // lines printable after the first step
    Lines outcomes;
  } cases[] = {
      {"a report alone is no outcome yet",
       {{"report", 0}, {"completed", 0}, {"parse error", 1}, {"finish", 1}},
       0,
       {"completed", "parse error", "skipped"}},
      {"an audit ended without a signal fails once a later entry is taken",
       {{"completed", 1}, {"finish", 2}},
       2,
       {"failed", "completed", "failed"}},
      {"stopped before anything was taken", {{"finish", -1}}, 3, {"skipped", "skipped", "skipped"}},
      {"a fetch failure, then the stop",
       {{"failed", 0}, {"finish", 0}},
       1,
       {"failed", "skipped", "skipped"}},
      // An entry that is no address never reaches the worker.
      {"a rejected entry fails even when nothing was taken",
       {{"reject", 1}, {"finish", -1}},
       0,
       {"skipped", "failed", "skipped"}},
      {"a rejected entry first",
       {{"reject", 0}, {"completed", 1}, {"finish", 1}},
       1,
       {"failed", "completed", "skipped"}},
  };
  for (const auto& c : cases) {
    OutcomeBook book({" a ", "b", "c"});
    Lines printed;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      const std::string event = s.event;
      if (event == "report") {
        book.set_report(s.position, "r.html", std::nullopt, "hash");
      } else if (event == "reject") {
        book.reject(s.position);
      } else if (event == "finish") {
        book.finish(s.position < 0 ? std::nullopt : std::optional<size_t>(s.position));
      } else {
        book.set_outcome(s.position, event == "completed"     ? Outcome::kCompleted
                                     : event == "parse error" ? Outcome::kParseError
                                                              : Outcome::kFailed);
      }
      for (const Result& r : book.take_ready()) printed.push_back(outcome_word(*r.outcome));
      if (i == 0) {
        EXPECT_EQ(printed.size(), c.ready_after_first) << c.name;
      }
    }
    EXPECT_EQ(printed, c.outcomes) << c.name;
    EXPECT_EQ(book.done(), 3u) << c.name;
  }
  OutcomeBook book({" a "});
  book.set_report(0, "r.html", "r.pdf", "hash");
  book.set_outcome(0, Outcome::kCompleted);
  const Result r = book.take_ready().at(0);
  EXPECT_EQ(r.url, "a");
  EXPECT_EQ(r.report, "r.html");
  EXPECT_EQ(r.pdf, "r.pdf");
  EXPECT_EQ(r.md5, "hash");
}

TEST(OutcomeBookTest, LinesShowAddressesAsRequestedPasswordsMasked) {
  // A blank, a control byte and UTF-8 as the fetch sends them.
  Result done{"http://u:pw@site.test/a b\x1b\xc3\xa9", Outcome::kCompleted, "out/001-x.html",
              "out/001-x.pdf", "abc"};
  Result failed{"http://site.test/b", Outcome::kFailed, {}, {}, {}};
  EXPECT_EQ(text_line(done), "completed\thttp://u:***@site.test/a%20b%1B%C3%A9\tout/001-x.html");
  EXPECT_EQ(text_line(failed), "failed\thttp://site.test/b\t-");
  EXPECT_EQ(
      json_line(failed),
      R"({"url":"http://site.test/b","outcome":"failed","report":null,"pdf":null,"md5":null})");
  const auto json = nlohmann::ordered_json::parse(json_line(done));
  EXPECT_EQ(json["url"], "http://u:***@site.test/a%20b%1B%C3%A9");
  EXPECT_EQ(json["pdf"], "out/001-x.pdf");
  EXPECT_EQ(json["md5"], "abc");
}

}  // namespace
}  // namespace audit::host::batch
