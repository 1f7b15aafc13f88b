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
      {8, "http://site.test/a,u:S3cr3t@proxy.test:3128",
       "008-site.test-a-u-----proxy.test-3128-01234567"},
      {9, "http://site.test/a:b@c?x=d:e@f", "009-site.test-a-b-c-01234567"},
      {2, "http://site.test/caf\xc3\xa9 x", "002-site.test-caf--x-01234567"},
      {3, "http://site.test/" + std::string(80, 'p'),
       "003-site.test-" + std::string(50, 'p') + "-01234567"},
      {4, "http://[::1/", "004-http------1--01234567"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_stem(c.position, c.url, md5), c.stem) << c.url;
}

EntryList list_of(const Lines& entries) {
  EntryList list;
  for (const std::string& entry : entries) list.add(entry);
  return list;
}

// The worker sees only the addresses; every event and line goes by the
// entry's position in the whole list.
TEST(EntryListTest, KeepsEachEntryOnceAndMapsTheWorkersEntriesToTheirPositions) {
  struct {
    const char* name;
    Lines entries;
    Lines audited;                 // what the worker gets
    std::vector<size_t> position;  // of each audited one
    Lines shown;                   // per entry
  } cases[] = {
      {"all audited",
       {" a.test ", "HTTP://B.test/x"},
       {"http://a.test/", "http://b.test/x"},
       {0, 1},
       {"http://a.test/", "http://b.test/x"}},
      {"refused among them",
       {"ftp://x", "a.test", "mailto:m", " file:///f ", "b.test", "http:///nohost"},
       {"http://a.test/", "http://b.test/"},
       {1, 4},
       {"ftp://x", "http://a.test/", "mailto:m", "file:///f", "http://b.test/", "http:///nohost"}},
      {"all refused", {"ftp://x", "ftp://y"}, {}, {}, {"ftp://x", "ftp://y"}},
      {"refused ones first and last",
       {"ftp://x", "ftp://y", "a.test", "ftp://z"},
       {"http://a.test/"},
       {2},
       {"ftp://x", "ftp://y", "http://a.test/", "ftp://z"}},
  };
  for (const auto& c : cases) {
    const EntryList list = list_of(c.entries);
    ASSERT_EQ(list.size(), c.entries.size()) << c.name;
    const auto audited = list.audited();
    ASSERT_EQ(audited->size(), c.audited.size()) << c.name;
    for (size_t i = 0; i < audited->size(); ++i) {
      EXPECT_EQ((*audited)[i], c.audited[i]) << c.name << " " << i;
      EXPECT_EQ(list.position_of(i), c.position[i]) << c.name << " " << i;
    }
    for (size_t p = 0; p < list.size(); ++p) {
      bool refused = false;
      EXPECT_EQ(list.shown(p, &refused), c.shown[p]) << c.name << " " << p;
      EXPECT_EQ(refused, refusal(c.entries[p]).has_value()) << c.name << " " << p;
    }
  }
}

// Each step is (event, position): "report", "completed", "parse error",
// "failed" (a fetch failure), "note" (why), or "finish" with the last
// position taken (-1: none). Signals come in list order; the lines must too.
TEST(OutcomeBookTest, EveryEntryGetsOneOutcomeInListOrder) {
  struct Step {
    const char* event;
    int position;
  };
  struct {
    const char* name;
    Lines entries;
    std::vector<Step> steps;
    size_t ready_after_first;  // lines printable after the first step
    Lines outcomes;
  } cases[] = {
      {"a report alone is no outcome yet",
       {" a ", "b", "c"},
       {{"report", 0}, {"completed", 0}, {"parse error", 1}, {"finish", 1}},
       0,
       {"completed", "parse error", "skipped"}},
      {"an audit ended without a signal fails once a later entry is taken",
       {" a ", "b", "c"},
       {{"completed", 1}, {"finish", 2}},
       2,
       {"failed", "completed", "failed"}},
      {"stopped before anything was taken",
       {" a ", "b", "c"},
       {{"finish", -1}},
       3,
       {"skipped", "skipped", "skipped"}},
      {"a fetch failure, then the stop",
       {" a ", "b", "c"},
       {{"failed", 0}, {"finish", 0}},
       1,
       {"failed", "skipped", "skipped"}},
      // An entry that is no address never reaches the worker.
      {"a refused entry fails even when nothing was taken",
       {"a", "ftp://b", "c"},
       {{"finish", -1}},
       3,
       {"skipped", "failed", "skipped"}},
      {"a refused entry first",
       {"ftp://a", "b", "c"},
       {{"completed", 1}, {"finish", 1}},
       2,
       {"failed", "completed", "skipped"}},
  };
  for (const auto& c : cases) {
    const EntryList list = list_of(c.entries);
    OutcomeBook book(list);
    Lines printed;
    const auto print = [&](const Result& r) { printed.push_back(outcome_word(r.outcome)); };
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      const std::string event = s.event;
      if (event == "report") {
        book.set_report(s.position, "r.html", std::nullopt, "hash");
      } else if (event == "finish") {
        book.finish(s.position < 0 ? std::nullopt : std::optional<size_t>(s.position));
      } else {
        book.set_outcome(s.position, event == "completed"     ? Outcome::kCompleted
                                     : event == "parse error" ? Outcome::kParseError
                                                              : Outcome::kFailed);
      }
      book.take_ready(print);
      if (i == 0) {
        EXPECT_EQ(printed.size(), c.ready_after_first) << c.name;
      }
    }
    EXPECT_EQ(printed, c.outcomes) << c.name;
    EXPECT_EQ(book.done(), 3u) << c.name;
  }
}

// A refused entry fails once the run has passed it; one the run had not
// passed when the stop came is skipped with the rest.
TEST(OutcomeBookTest, RefusedEntriesTheRunHadNotPassedAreSkippedAfterAStop) {
  const EntryList list = list_of({"ftp://a", "b", "ftp://c", "d", "ftp://e"});
  struct {
    const char* name;
    bool stopped;
    Lines outcomes;
  } cases[] = {
      {"run to its end", false, {"failed", "completed", "failed", "skipped", "failed"}},
      {"stopped", true, {"failed", "completed", "skipped", "skipped", "skipped"}},
  };
  for (const auto& c : cases) {
    OutcomeBook book(list);
    std::stop_source stop;
    if (c.stopped) stop.request_stop();
    book.set_outcome(1, Outcome::kCompleted);
    book.finish(1);
    Lines printed, errors;
    book.take_ready(
        [&](const Result& r) {
          printed.push_back(outcome_word(r.outcome));
          errors.push_back(r.error.value_or("-"));
        },
        stop.get_token());
    EXPECT_EQ(printed, c.outcomes) << c.name;
    EXPECT_EQ(errors[4], c.stopped ? "not audited: the run was stopped first"
                                   : "only http and https addresses are audited, not \"ftp:\"")
        << c.name;
  }
}

// Every line but a completed one says why; a note given for an entry that
// completed after all (its pause failed) is not shown.
TEST(OutcomeBookTest, EachLineCarriesItsFilesAndItsReason) {
  const EntryList list = list_of(
      {" http://u:pw@a.test/ ", "ftp://b", "c.test", "d.test", "http://u:pw@e.test/", "f.test"});
  OutcomeBook book(list);
  book.set_report(0, "r.html", "r.pdf", "hash");
  book.set_error(0, "the pause failed");
  book.set_outcome(0, Outcome::kCompleted);
  book.set_error(2, "the reply is image/png, not HTML");
  book.set_outcome(2, Outcome::kParseError);
  // Its audit failed: a note, no signal.
  book.set_error(3, "the audit failed: boom");
  book.set_error(4, "could not connect to http://u:pw@e.test/");
  book.set_outcome(4, Outcome::kFailed);
  // Taken, with neither a note nor a signal.
  book.finish(5);
  std::vector<std::pair<std::string, std::optional<std::string>>> lines;
  book.take_ready([&](const Result& r) {
    lines.emplace_back(std::string(r.url), r.error);
    if (r.report) {
      EXPECT_EQ(r.report, "r.html");
      EXPECT_EQ(r.pdf, "r.pdf");
      EXPECT_EQ(r.md5, "hash");
    }
  });
  const std::vector<std::pair<std::string, std::optional<std::string>>> expected = {
      {"http://u:pw@a.test/", std::nullopt},
      {"ftp://b", "only http and https addresses are audited, not \"ftp:\""},
      {"http://c.test/", "the reply is image/png, not HTML"},
      {"http://d.test/", "the audit failed: boom"},
      {"http://u:pw@e.test/", "could not connect to http://u:***@e.test/"},
      {"http://f.test/", "the audit ended without a result"},
  };
  EXPECT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < std::min(lines.size(), expected.size()); ++i) {
    EXPECT_EQ(lines[i], expected[i]) << i;
  }
}

TEST(OutcomeBookTest, LinesShowAddressesAsRequestedPasswordsMasked) {
  // A blank, a control byte and UTF-8 as the fetch sends them.
  Result done{"http://u:pw@site.test/a b\x1b\xc3\xa9",
              Outcome::kCompleted,
              "out/001-x.html",
              "out/001-x.pdf",
              "abc",
              std::nullopt};
  Result failed{"http://site.test/b", Outcome::kFailed, {}, {}, {}, "no reply: closed\x1b"};
  EXPECT_EQ(text_line(done), "completed\thttp://u:***@site.test/a%20b%1B%C3%A9\tout/001-x.html\t-");
  EXPECT_EQ(text_line(failed), "failed\thttp://site.test/b\t-\tno reply: closed\\x1B");
  EXPECT_EQ(json_line(failed),
            R"({"url":"http://site.test/b","outcome":"failed","report":null,"pdf":null,)"
            R"("md5":null,"error":"no reply: closed\u001b"})");
  const auto json = nlohmann::ordered_json::parse(json_line(done));
  EXPECT_EQ(json["url"], "http://u:***@site.test/a%20b%1B%C3%A9");
  EXPECT_EQ(json["pdf"], "out/001-x.pdf");
  EXPECT_EQ(json["md5"], "abc");
  EXPECT_TRUE(json["error"].is_null());
}

}  // namespace
}  // namespace audit::host::batch
