// Stand-in for the host's crawl-control module: the queue of addresses, the
// shared stop flag and the option table that a crawl's workers share with
// the host. Workers reach them only through the global_vars accessors, over
// whichever provider the host installed, so another backend (another
// process, a persistent queue) can stand in without touching the workers.
// Thread rule: every operation is safe from any thread at any time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <string_view>

#include "common/export.h"

namespace audit::crawl {

// The crawl queue. The order in which it gives out addresses is the
// provider's (first in, first out here).
class AUDIT_EXPORT AddressQueue {
 public:
  virtual ~AddressQueue() = default;
  // Whether it holds no address at this moment.
  virtual bool empty() const = 0;
  // The next address. With `block` it waits up to `timeout` seconds for one;
  // none when the limit passes or `stop` is requested before one comes. An
  // address already queued is handed out whatever `stop` says. Without
  // `block`, or with a limit of 0 or less (or not a number), none at once
  // when the queue is empty.
  virtual std::optional<std::string> get(bool block, double timeout, std::stop_token stop) = 0;
  std::optional<std::string> get(bool block, double timeout) { return get(block, timeout, {}); }
  virtual void put(std::string address) = 0;
  virtual size_t size() const = 0;

  // For the host. The takes waiting for an address now.
  virtual size_t waiting() const = 0;
  // Ends every wait: from now on a take on an empty queue fails at once
  // (queued addresses are still given out). For a host that knows no
  // address can come any more.
  virtual void close() = 0;
};

// The shared stop flag: any value but 0 asks the workers to stop.
class AUDIT_EXPORT StopFlag {
 public:
  virtual ~StopFlag() = default;
  virtual int64_t load() const = 0;
  virtual void store(int64_t value) = 0;
  // Stopped once a value but 0 is stored; a worker's stop source follows it
  // (std::stop_callback). After 0 is stored again, a token taken then is
  // not stopped.
  virtual std::stop_token stop_token() const = 0;
};

// Measure name -> value; a measure is on when its value is 1.
class AUDIT_EXPORT OptionTable {
 public:
  virtual ~OptionTable() = default;
  // None when the table lacks the key.
  virtual std::optional<int64_t> value(std::string_view key) const = 0;
  virtual void set(std::string_view key, int64_t value) = 0;
  virtual void erase(std::string_view key) = 0;
};

class AUDIT_EXPORT CrawlControl {
 public:
  virtual ~CrawlControl() = default;
  virtual AddressQueue& queue() = 0;
  virtual StopFlag& stop_flag() = 0;
  virtual OptionTable& options() = 0;
};

// The in-process backend: a locked queue with a condition variable, an
// atomic flag and a locked table.
AUDIT_EXPORT std::shared_ptr<CrawlControl> make_local_crawl_control();

// No provider is installed.
class AUDIT_EXPORT NoCrawlControl : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

}  // namespace audit::crawl

// What the crawl workers call, afresh at every use. Each accessor keeps the
// provider alive for as long as the caller holds the pointer, so a host may
// replace the provider while workers run; each throws NoCrawlControl when
// none is installed.
namespace audit::global_vars {

// Installs `provider` for the whole process (nullptr uninstalls it).
AUDIT_EXPORT void install(std::shared_ptr<crawl::CrawlControl> provider);
AUDIT_EXPORT bool installed();

AUDIT_EXPORT std::shared_ptr<crawl::AddressQueue> thread_queue();
AUDIT_EXPORT std::shared_ptr<crawl::StopFlag> thread_stop_flag();
AUDIT_EXPORT std::shared_ptr<crawl::OptionTable> thread_options();

}  // namespace audit::global_vars
