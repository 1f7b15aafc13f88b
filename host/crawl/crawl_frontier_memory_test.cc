// What the frontier holds per address, counted by this program's own
// operator new (it stands for every allocation of this test program).
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "host/crawl/crawl_policy.h"

namespace {
std::atomic<size_t> live_bytes{0};
}  // namespace

void* operator new(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  live_bytes += malloc_usable_size(p);
  return p;
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  live_bytes -= malloc_usable_size(p);
  std::free(p);
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace audit::host {
namespace {

TEST(CrawlFrontierMemoryTest, AnAddressTakesLittleMoreThanItsText) {
  constexpr int kAddresses = 100000;
  const size_t before = live_bytes;
  Frontier frontier("http://site.test/", 0);
  size_t text = 0;
  std::string link;
  for (int i = 0; i < kAddresses; ++i) {
    link = "http://site.test/section/page-" + std::to_string(i) + ".html";
    text += link.size();
    ASSERT_TRUE(frontier.offer(link));
  }
  link = std::string();
  const size_t held = live_bytes - before;
  // A list of strings beside a set of them took about 180 bytes beyond
  // each text of some 40.
  EXPECT_LT(held, text + 64 * kAddresses) << held / kAddresses << " bytes per address";
}

}  // namespace
}  // namespace audit::host
