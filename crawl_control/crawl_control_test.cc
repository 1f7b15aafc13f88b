/*
 * Checks the in-process backend and the process-wide provider through their public interfaces. It
 * covers first-in-first-out order, takes that fail at once or after their limit, and takes woken
 * by a put, a stop or close. It also checks that many producers and consumers lose and duplicate
 * nothing, and covers the flag, the option table and provider replacement. The timing tests bound
 * waits far below the limits they pass, so a take that sat out its whole limit fails rather than
 * merely running slow.
 */
#include "crawl_control/crawl_control.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

namespace audit::crawl {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(AddressQueueTest, GivesOutAddressesFirstInFirstOut) {
  auto control = make_local_crawl_control();
  AddressQueue& q = control->queue();
  EXPECT_TRUE(q.empty());
  q.put("http://a.test/");
  q.put("http://b.test/");
  EXPECT_FALSE(q.empty());
  EXPECT_EQ(q.size(), 2u);
  EXPECT_EQ(q.get(true, 1), "http://a.test/");
  // A non-blocking take still returns a queued address; block and timeout matter only when the
  // queue is empty.
  EXPECT_EQ(q.get(false, 0), "http://b.test/");
  EXPECT_TRUE(q.empty());
}

TEST(AddressQueueTest, AnEmptyQueueFailsTheTakeWhenTheLimitPasses) {
  struct {
    const char* name;
    bool block;
    double timeout;
    double at_least;  // seconds the take waits before it fails
  } cases[] = {
      {"no blocking", false, 120, 0},
      {"limit 0", true, 0, 0},
      {"negative limit", true, -1, 0},
      {"not a number", true, std::numeric_limits<double>::quiet_NaN(), 0},
      {"short limit", true, 0.05, 0.05},
  };
  auto control = make_local_crawl_control();
  for (const auto& c : cases) {
    const auto start = Clock::now();
    // Each case expects none. The NaN case checks that a limit failing `> 0` is treated as no
    // wait, and the short limit checks that a real wait lasts at least its 0.05 s.
    EXPECT_EQ(control->queue().get(c.block, c.timeout), std::nullopt) << c.name;
    const double waited = seconds_since(start);
    EXPECT_GE(waited, c.at_least) << c.name;
    if (c.at_least == 0) {
      // 60 s sits far below the 120 s limit of the no-blocking case, so only a take that honoured
      // that limit would trip it.
      EXPECT_LT(waited, 60.0) << c.name << ": waited for the limit";
    }
  }
}

TEST(AddressQueueTest, APutWakesATakeThatWaits) {
  auto control = make_local_crawl_control();
  std::optional<std::string> taken;
  std::thread taker([&] { taken = control->queue().get(true, 30); });
  // The 20 ms pause usually lets the taker start waiting first; if the put comes first, the take
  // finds the address without waiting and the result is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  control->queue().put("http://late.test/");
  taker.join();  // long before the 30 s limit
  EXPECT_EQ(taken, "http://late.test/");
}

// A take's stop ends its wait, and the shared flag's token is stopped
// while the flag is set.
TEST(AddressQueueTest, AStopEndsATakeThatWaits) {
  auto control = make_local_crawl_control();
  EXPECT_FALSE(control->stop_flag().stop_token().stop_requested());
  std::optional<std::string> taken = "none yet";
  // The token is taken inside the thread before the flag is set, so it belongs to the source that
  // store(1) stops.
  std::thread taker(
      [&] { taken = control->queue().get(true, 600, control->stop_flag().stop_token()); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  control->stop_flag().store(1);
  taker.join();  // long before the limit
  EXPECT_EQ(taken, std::nullopt);
  EXPECT_TRUE(control->stop_flag().stop_token().stop_requested());
  // A stopped take still takes what is queued.
  control->queue().put("http://kept.test/");
  // With the token already stopped, the take skips its wait yet still returns the queued address.
  EXPECT_EQ(control->queue().get(true, 600, control->stop_flag().stop_token()),
            "http://kept.test/");
  // Storing 0 replaces the stopped source, so a token taken afterwards is not stopped.
  control->stop_flag().store(0);
  EXPECT_FALSE(control->stop_flag().stop_token().stop_requested());
}

TEST(AddressQueueTest, ClosingEndsTheWaitsButKeepsTheAddresses) {
  auto control = make_local_crawl_control();
  AddressQueue& q = control->queue();
  std::vector<std::thread> takers;
  std::atomic<int> failed{0};
  for (int i = 0; i < 3; ++i) {
    takers.emplace_back([&] {
      if (!q.get(true, 30)) ++failed;
    });
  }
  while (q.waiting() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The polling loop above ensures all three takers are inside their wait, so it is close that
  // ends them, not a take that began after it.
  q.close();
  for (auto& t : takers) t.join();  // long before the 30 s limit
  EXPECT_EQ(failed.load(), 3);
  EXPECT_EQ(q.waiting(), 0u);
  q.put("http://kept.test/");
  EXPECT_EQ(q.get(true, 30), "http://kept.test/");
  const auto start = Clock::now();
  // On a closed, empty queue a blocking take returns at once despite its 120 s limit.
  EXPECT_EQ(q.get(true, 120), std::nullopt);
  EXPECT_LT(seconds_since(start), 60.0) << "waited for the limit";
}

TEST(AddressQueueTest, ManyThreadsTakeEveryAddressExactlyOnce) {
  auto control = make_local_crawl_control();
  AddressQueue& q = control->queue();
  constexpr int kProducers = 4, kConsumers = 4, kEach = 500;
  std::vector<std::vector<std::string>> taken(kConsumers);
  std::vector<std::thread> threads;
  for (int c = 0; c < kConsumers; ++c) {
    // Each consumer writes only its own vector, so no lock is needed; the vectors are merged after
    // join.
    threads.emplace_back([&, c] {
      // A take that waits 0.5 s in vain means the producers are done.
      while (auto address = q.get(true, 0.5)) taken[c].push_back(*address);
    });
  }
  for (int p = 0; p < kProducers; ++p) {
    threads.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i)
        q.put("http://p" + std::to_string(p) + ".test/" + std::to_string(i));
    });
  }
  for (auto& t : threads) t.join();
  std::multiset<std::string> all;
  for (const auto& list : taken) all.insert(list.begin(), list.end());
  // 4 producers times 500 addresses gives 2000 takes in total.
  EXPECT_EQ(all.size(), static_cast<size_t>(kProducers * kEach));
  // A set drops duplicates, so equal sizes mean no address was taken twice.
  EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
  EXPECT_TRUE(q.empty());
}

TEST(CrawlControlTest, FlagAndOptionsKeepWhatTheHostStores) {
  auto control = make_local_crawl_control();
  EXPECT_EQ(control->stop_flag().load(), 0);
  control->stop_flag().store(true);
  EXPECT_EQ(control->stop_flag().load(), 1);

  OptionTable& options = control->options();
  EXPECT_EQ(options.value("hash"), std::nullopt);
  options.set("hash", 1);
  options.set("hash", 2);
  EXPECT_EQ(options.value("hash"), 2);
  options.erase("hash");
  options.erase("never set");
  EXPECT_EQ(options.value("hash"), std::nullopt);
}

TEST(GlobalVarsTest, AccessorsReachTheInstalledProvider) {
  // The provider is process-wide, so the test starts with none installed and uninstalls at the
  // end, leaving no state for other tests.
  global_vars::install(nullptr);
  EXPECT_FALSE(global_vars::installed());
  EXPECT_THROW(global_vars::thread_queue(), NoCrawlControl);
  EXPECT_THROW(global_vars::thread_stop_flag(), NoCrawlControl);
  EXPECT_THROW(global_vars::thread_options(), NoCrawlControl);

  auto first = make_local_crawl_control();
  global_vars::install(first);
  auto queue = global_vars::thread_queue();
  queue->put("http://a.test/");
  EXPECT_EQ(first->queue().size(), 1u);

  // A new provider takes over; a pointer already handed out keeps the old
  // one alive.
  global_vars::install(make_local_crawl_control());
  // After reset, the only owner of the first provider is the aliasing queue pointer, which keeps
  // its queued address reachable.
  first.reset();
  EXPECT_TRUE(global_vars::thread_queue()->empty());
  EXPECT_EQ(queue->get(false, 0), "http://a.test/");
  global_vars::install(nullptr);
}

}  // namespace
}  // namespace audit::crawl
