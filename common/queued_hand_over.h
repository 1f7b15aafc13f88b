// A worker's queued signals as ThreadSanitizer sees them. Qt copies a
// queued signal's arguments on the emitting thread and hands the copies to
// the receiving thread under its own lock; Qt is not instrumented, so the
// race checker cannot see that order and takes a slot's reads of its
// arguments for a race with the copy. The emitting thread calls emitted()
// right after each emit, and each slot that receives one of those signals
// calls received() before anything else: under the sanitizer a release and
// an acquire on one address of the sender, in any other build nothing.
//
// The copies are made inside the emit, so the release follows it, and a
// slot may start before: the n-th received() waits for the n-th emitted()
// (a few instructions away). So every emit of the sender's queued signals
// is marked and reaches one slot that calls received(), no more; an emit
// that no one marked leaves its slot to go on unordered after ten seconds,
// and the sanitizer to report what the slot reads. A value Qt's copy
// shares (a QString) is let go of before the mark, as a temporary of the
// emit: Qt drops its own share in its own code, unseen, so a drop of ours
// after the release would race with it. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace audit {

class QueuedHandOver {
 public:
  // The emitting thread, after an emit.
  void emitted() {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(&order_);
    emitted_.fetch_add(1, std::memory_order_relaxed);
#endif
  }

  // The receiving thread, first thing in the slot.
  void received() {
#if defined(__SANITIZE_THREAD__)
    const uint64_t mine = received_.fetch_add(1, std::memory_order_relaxed) + 1;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (emitted_.load(std::memory_order_relaxed) < mine) {
      if (std::chrono::steady_clock::now() > give_up) return;
      std::this_thread::yield();
    }
    __tsan_acquire(&order_);
#endif
  }

 private:
  // Relaxed, so that they order nothing for the sanitizer: only the release
  // and the acquire on order_ do.
  std::atomic<uint64_t> emitted_{0};
  std::atomic<uint64_t> received_{0};
  char order_ = 0;
};

}  // namespace audit
