/*
 * Backs the crawl-control interfaces with in-process objects and keeps the one process-wide
 * provider. LocalCrawlControl owns a mutex-guarded deque with a condition variable, an atomic flag
 * paired with a std::stop_source, and a mutex-guarded map, and hands out references to them. The
 * global_vars functions copy the installed provider's shared_ptr under provider_mu and return
 * aliasing pointers to its parts. A part handed out this way stays valid after the host installs
 * another provider or nullptr. A waiting take ends on a put, on close, on its stop token or at its
 * deadline.
 */
#include "crawl_control/crawl_control.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace audit::crawl {
namespace {

class LocalQueue : public AddressQueue {
 public:
  bool empty() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return items_.empty();
  }

  std::optional<std::string> get(bool block, double timeout, std::stop_token stop) override {
    std::unique_lock<std::mutex> lock(mu_);
    // Waits only when all four conditions hold. A NaN timeout fails the `> 0` comparison, so it
    // acts like 0 and the take returns at once. A closed queue or an already requested stop also
    // skips the wait.
    if (block && timeout > 0 && items_.empty() && !closed_ && !stop.stop_requested()) {
      // Beyond a few years the limit means "wait": keeps the deadline in range.
      const double seconds = std::min(timeout, 1e8);
      const auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                std::chrono::duration<double>(seconds));
      // Counted under the lock so that waiting() reports the takes that are inside wait_until; the
      // counter drops again however the wait ends.
      ++waiting_;
      // The stop-token overload also returns when `stop` is requested, and the deadline ends it
      // too. In those two cases the queue may still be empty, which the check below turns into
      // none.
      ready_.wait_until(lock, stop, deadline, [this] { return !items_.empty() || closed_; });
      --waiting_;
    }
    // Reached after a wait or directly, so a queued address is handed out even when stop was
    // requested or the queue is closed.
    if (items_.empty()) return std::nullopt;
    std::string address = std::move(items_.front());
    items_.pop_front();
    return address;
  }

  void put(std::string address) override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      items_.push_back(std::move(address));
    }
    // Notified after the lock is released, so the woken take does not block on mu_ at once; one
    // address wakes at most one waiter.
    ready_.notify_one();
  }

  size_t size() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return items_.size();
  }

  size_t waiting() const override {
    std::lock_guard<std::mutex> lock(mu_);
    return waiting_;
  }

  void close() override {
    {
      std::lock_guard<std::mutex> lock(mu_);
      closed_ = true;
    }
    // Every waiter wakes, finds closed_ true in its predicate and, with no item queued, returns
    // none. Nothing here sets closed_ back to false.
    ready_.notify_all();
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable_any ready_;
  std::deque<std::string> items_;  // guarded by mu_
  size_t waiting_ = 0;             // guarded by mu_
  bool closed_ = false;            // guarded by mu_
};

class LocalFlag : public StopFlag {
 public:
  int64_t load() const override { return value_.load(); }
  void store(int64_t value) override {
    std::lock_guard<std::mutex> lock(mu_);
    value_.store(value);
    if (value != 0) {
      source_.request_stop();
    } else if (source_.stop_requested()) {
      // Cleared: later work watches a source not yet stopped.
      source_ = std::stop_source();
    }
  }
  std::stop_token stop_token() const override {
    std::lock_guard<std::mutex> lock(mu_);
    // A token copied earlier stays tied to the source it came from, so a token taken before a
    // reset to 0 stays stopped.
    return source_.get_token();
  }

 private:
  std::atomic<int64_t> value_{0};
  mutable std::mutex mu_;
  std::stop_source source_;  // guarded by mu_
};

class LocalOptions : public OptionTable {
 public:
  std::optional<int64_t> value(std::string_view key) const override {
    std::lock_guard<std::mutex> lock(mu_);
    // std::less<> lets find search by the string_view without building a std::string; set must
    // build one to insert.
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }
  void set(std::string_view key, int64_t value) override {
    std::lock_guard<std::mutex> lock(mu_);
    values_.insert_or_assign(std::string(key), value);
  }
  void erase(std::string_view key) override {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = values_.find(key);
    if (it != values_.end()) values_.erase(it);
  }

 private:
  mutable std::mutex mu_;
  std::map<std::string, int64_t, std::less<>> values_;  // guarded by mu_
};

class LocalCrawlControl : public CrawlControl {
 public:
  AddressQueue& queue() override { return queue_; }
  StopFlag& stop_flag() override { return flag_; }
  OptionTable& options() override { return options_; }

 private:
  LocalQueue queue_;
  LocalFlag flag_;
  LocalOptions options_;
};

}  // namespace

std::shared_ptr<CrawlControl> make_local_crawl_control() {
  return std::make_shared<LocalCrawlControl>();
}

}  // namespace audit::crawl

namespace audit::global_vars {
namespace {

std::mutex provider_mu;
std::shared_ptr<crawl::CrawlControl> provider;  // guarded by provider_mu

std::shared_ptr<crawl::CrawlControl> current() {
  std::lock_guard<std::mutex> lock(provider_mu);
  // Throws while holding the lock. Otherwise the returned copy adds one owner, so a later install
  // cannot destroy the provider while the caller holds it.
  if (!provider) throw crawl::NoCrawlControl("no crawl-control module is installed");
  return provider;
}

}  // namespace

void install(std::shared_ptr<crawl::CrawlControl> p) {
  std::lock_guard<std::mutex> lock(provider_mu);
  provider = std::move(p);
}

bool installed() {
  std::lock_guard<std::mutex> lock(provider_mu);
  return provider != nullptr;
}

// Each pointer shares ownership of the whole provider.
std::shared_ptr<crawl::AddressQueue> thread_queue() {
  auto p = current();
  return {p, &p->queue()};
}

std::shared_ptr<crawl::StopFlag> thread_stop_flag() {
  auto p = current();
  return {p, &p->stop_flag()};
}

std::shared_ptr<crawl::OptionTable> thread_options() {
  auto p = current();
  return {p, &p->options()};
}

}  // namespace audit::global_vars
