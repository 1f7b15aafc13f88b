#include "crawlProbe/page_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace audit {
namespace {

using namespace std::chrono_literals;

TEST(PageBudgetTest, SharesWithinTheBudgetAreGrantedAtOnceAndGivenBack) {
  PageBudget budget(100);
  {
    PageBudget::Share a = *budget.take(30, {});
    PageBudget::Share b = *budget.take(70, {});
    EXPECT_EQ(a.bytes(), 30u);
    EXPECT_EQ(budget.free_bytes(), 0u);
    a.reset();
    EXPECT_EQ(budget.free_bytes(), 30u);
    PageBudget::Share moved = std::move(b);
    EXPECT_EQ(budget.free_bytes(), 30u);
    // What a page still holds after its tree, kept until it is reported.
    moved.shrink_to(90);
    EXPECT_EQ(moved.bytes(), 70u);
    moved.shrink_to(20);
    EXPECT_EQ(moved.bytes(), 20u);
    EXPECT_EQ(budget.free_bytes(), 80u);
  }
  EXPECT_EQ(budget.free_bytes(), 100u);
}

// A page over the budget takes all of it once the others are done, and a
// small page that comes after it waits its turn rather than starve it.
TEST(PageBudgetTest, ALargePageWaitsForAllAndIsServedBeforeLaterOnes) {
  PageBudget budget(100);
  PageBudget::Share small = *budget.take(10, {});
  std::atomic<int> order{0};
  std::atomic<int> large_at{0}, later_at{0};
  std::thread large([&] {
    std::optional<PageBudget::Share> s = budget.take(500, {});
    large_at = ++order;
    EXPECT_EQ(s->bytes(), 100u);
  });
  while (budget.waiting() < 1) std::this_thread::sleep_for(1ms);
  std::thread later([&] {
    std::optional<PageBudget::Share> s = budget.take(10, {});
    later_at = ++order;
  });
  // It would fit beside the first share, but comes after the large page.
  while (budget.waiting() < 2) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(order, 0) << "nothing is granted while the first share is held";
  small.reset();
  large.join();
  later.join();
  EXPECT_EQ(large_at, 1);
  EXPECT_EQ(later_at, 2);
  EXPECT_EQ(budget.free_bytes(), 100u);
}

// A take that a stop ends gets nothing and leaves its place in line: the
// take behind it is served once it fits, as if the stopped one had never
// come.
TEST(PageBudgetTest, AStoppedTakeLeavesTheLine) {
  PageBudget budget(100);
  PageBudget::Share held = *budget.take(60, {});
  std::stop_source stop;
  std::optional<PageBudget::Share> stopped = PageBudget::Share();
  std::thread large([&] { stopped = budget.take(100, stop.get_token()); });
  while (budget.waiting() < 1) std::this_thread::sleep_for(1ms);
  std::optional<PageBudget::Share> later;
  std::thread behind([&] { later = budget.take(40, {}); });
  while (budget.waiting() < 2) std::this_thread::sleep_for(1ms);
  stop.request_stop();
  large.join();
  behind.join();
  EXPECT_FALSE(stopped);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->bytes(), 40u);
  EXPECT_EQ(budget.waiting(), 0u);
  EXPECT_EQ(budget.free_bytes(), 0u);
}

TEST(PageBudgetTest, TryTakeGrantsOnlyAtOnce) {
  PageBudget budget(100);
  std::optional<PageBudget::Share> a = budget.try_take(60);
  ASSERT_TRUE(a);
  EXPECT_FALSE(budget.try_take(50)) << "over what is free";
  EXPECT_FALSE(budget.try_take(500)) << "over the budget";
  std::thread waiting([&] { std::optional<PageBudget::Share> s = budget.take(100, {}); });
  while (budget.waiting() < 1) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(budget.try_take(10)) << "a waiting take comes first";
  a.reset();
  waiting.join();
  EXPECT_TRUE(budget.try_take(100));
  EXPECT_EQ(budget.free_bytes(), 100u);
}

}  // namespace
}  // namespace audit
