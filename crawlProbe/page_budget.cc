#include "crawlProbe/page_budget.h"

#include <algorithm>

namespace audit {

namespace {

// About 30 MB of trees and their lists (a crawl's tree, in its arena, takes
// 7 to 10 times its page): every worker's pages at once as long as they are
// of common sizes, and a page of a few MB beside some others; a page of
// more than 3 MB alone. With less, a large page waited for every share to
// come back while the other workers queued behind it.
constexpr size_t kCrawlPageBudget = 3 * 1024 * 1024;
// The small pages' lane: about 4 MB of trees beside the budget's.
constexpr size_t kSmallPage = 64 * 1024;
constexpr size_t kSmallPageLane = 256 * 1024;

}  // namespace

PageBudget::Share& PageBudget::Share::operator=(Share&& other) noexcept {
  if (this != &other) {
    reset();
    budget_ = other.budget_;
    bytes_ = other.bytes_;
    other.budget_ = nullptr;
    other.bytes_ = 0;
  }
  return *this;
}

void PageBudget::Share::reset() {
  if (budget_ != nullptr) budget_->give_back(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

void PageBudget::Share::shrink_to(size_t bytes) {
  if (budget_ == nullptr || bytes >= bytes_) return;
  budget_->give_back(bytes_ - bytes);
  bytes_ = bytes;
}

std::optional<PageBudget::Share> PageBudget::take(size_t page_bytes, std::stop_token stop) {
  const size_t bytes = std::min(page_bytes, total_);
  std::unique_lock<std::mutex> lock(mu_);
  const uint64_t ticket = next_ticket_++;
  line_.push_back(ticket);
  const bool granted =
      changed_.wait(lock, stop, [&] { return line_.front() == ticket && free_ >= bytes; });
  // Granted or stopped, it leaves the line: a stopped take must not hold up
  // the ones behind it.
  line_.erase(std::find(line_.begin(), line_.end(), ticket));
  if (granted) free_ -= bytes;
  lock.unlock();
  // The next in line may fit beside this share, or now be first.
  changed_.notify_all();
  if (!granted) return std::nullopt;
  return Share(this, bytes);
}

std::optional<PageBudget::Share> PageBudget::try_take(size_t page_bytes) {
  std::lock_guard<std::mutex> lock(mu_);
  if (page_bytes > total_ || !line_.empty() || free_ < page_bytes) return std::nullopt;
  free_ -= page_bytes;
  return Share(this, page_bytes);
}

size_t PageBudget::free_bytes() const {
  std::lock_guard<std::mutex> lock(mu_);
  return free_;
}

size_t PageBudget::waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return line_.size();
}

void PageBudget::give_back(size_t bytes) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    free_ += bytes;
  }
  changed_.notify_all();
}

PageBudget& crawl_page_budget() {
  static PageBudget budget(kCrawlPageBudget);
  return budget;
}

std::optional<PageBudget::Share> take_crawl_page_share(size_t page_bytes, std::stop_token stop) {
  static PageBudget small_pages(kSmallPageLane);
  if (page_bytes <= kSmallPage) {
    if (std::optional<PageBudget::Share> share = small_pages.try_take(page_bytes)) return share;
  }
  return crawl_page_budget().take(page_bytes, std::move(stop));
}

}  // namespace audit
