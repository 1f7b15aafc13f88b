// The page bytes that the crawl workers of a process hold parsed at once.
// A page's tree takes about ten times its bytes, so a crawl that met
// several large pages together would need memory for all of them: a worker
// takes its page's share before it parses and gives it back once the tree
// is gone. A page larger than the whole budget waits until it has it all.
// Shares are granted first come, first served, so a large page is not
// starved by small ones; a take that a stop ends leaves its place in line.
// Thread-safe.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>

#include "common/export.h"

namespace audit {

class AUDIT_EXPORT PageBudget {
 public:
  explicit PageBudget(size_t bytes) : total_(bytes), free_(bytes) {}
  PageBudget(const PageBudget&) = delete;
  PageBudget& operator=(const PageBudget&) = delete;

  // A share held until it is destroyed or reset; an empty share holds none.
  class Share {
   public:
    Share() = default;
    Share(Share&& other) noexcept { *this = std::move(other); }
    Share& operator=(Share&& other) noexcept;
    ~Share() { reset(); }
    void reset();
    // Gives back all but `bytes` (when it holds more).
    void shrink_to(size_t bytes);
    size_t bytes() const { return bytes_; }

   private:
    friend class PageBudget;
    Share(PageBudget* budget, size_t bytes) : budget_(budget), bytes_(bytes) {}
    PageBudget* budget_ = nullptr;
    size_t bytes_ = 0;
  };

  // Waits for the share of a page of `page_bytes` (at most the whole
  // budget); none when `stop` ends the wait first.
  std::optional<Share> take(size_t page_bytes, std::stop_token stop);
  // The share at once when it fits and no take is waiting; none otherwise
  // (nor for a page over the budget).
  std::optional<Share> try_take(size_t page_bytes);
  size_t free_bytes() const;
  // Takes still waiting for their share.
  size_t waiting() const;

 private:
  void give_back(size_t bytes);

  const size_t total_;
  mutable std::mutex mu_;
  std::condition_variable_any changed_;
  size_t free_;                // guarded by mu_
  uint64_t next_ticket_ = 0;   // guarded by mu_
  std::deque<uint64_t> line_;  // guarded by mu_: the waiting takes, first come first
};

// The budget of the crawl workers of this process.
AUDIT_EXPORT PageBudget& crawl_page_budget();

// A crawl worker's share for its page: a small page goes on a small lane of
// its own when that has room, so that the workers go on with common pages
// while a large page holds the whole budget; any other page waits for its
// share of crawl_page_budget(). None when `stop` ends that wait.
AUDIT_EXPORT std::optional<PageBudget::Share> take_crawl_page_share(size_t page_bytes,
                                                                    std::stop_token stop);

}  // namespace audit
