// The process around a command: the standard streams, whether stderr is a
// terminal (progress is shown only there), and SIGINT/SIGTERM/SIGHUP turned into a
// flag that a command polls or is told of, so it can stop its workers and
// still end its output cleanly.
#pragma once

#include <sys/types.h>

#include <QCoreApplication>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>

namespace audit::host {

// The Qt application that a command's workers and event loop need: make one
// per command run, on the main thread, before any worker.
class CommandApplication : public QCoreApplication {
 public:
  CommandApplication();
};

// Makes sure descriptors 0, 1 and 2 are open (on /dev/null when they were
// closed), so no file the program opens can take their place; true when
// standard output was open before.
bool guard_standard_streams();

// isatty on the descriptor.
bool is_terminal(int fd);

// A write to a closed pipe fails with EPIPE instead of ending the process by
// SIGPIPE, and a write past the file-size limit (ulimit -f) with EFBIG
// instead of SIGXFSZ, so each is an output failure like any other (74, a
// message, whole lines, no temporary file left). Call it before any thread
// starts.
void ignore_write_signals();

// From now on SIGINT, SIGTERM and SIGHUP set the interrupt flag instead of
// ending the process; a second one ends it by that signal as soon as no
// whole-line write is under way, and within a second of the second one
// whatever the writes under way are doing (a reader that does not read;
// interrupts after the second do not put that off).
// Takes SIGALRM for that second. Idempotent.
void catch_interrupts();
// True once SIGINT, SIGTERM or SIGHUP arrived after catch_interrupts(). Any
// thread.
bool interrupted();

// Runs `hook` when the program ends without its destructors: by a second
// interrupt (see catch_interrupts) or by SIGABRT (an abort), whose default
// action then follows. For the rest of the process, up to its last exit
// step: `hook` must be async-signal-safe and do nothing once what it removes
// is gone; at most 8 (more are not run).
void at_forced_end(void (*hook)());

// Which file a name led to: a forced end tells by it whether a temporary
// name still holds the file made there.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
};
// The file open on `fd`; {} when it cannot be told.
FileId file_id(int fd);

// A file that a forced end (see at_forced_end) removes while it is set: a
// temporary file not yet renamed, or a temporary name that holds a target's
// earlier file while the new one is put in place, which it puts back. At
// most 16 in the process at once; past that, or for a path of PATH_MAX bytes
// or more, the file is left. One thread per object.
class RemovedAtForcedEnd {
 public:
  RemovedAtForcedEnd() = default;
  RemovedAtForcedEnd(RemovedAtForcedEnd&& other) noexcept : slot_(std::exchange(other.slot_, -1)) {}
  RemovedAtForcedEnd& operator=(RemovedAtForcedEnd&&) = delete;
  ~RemovedAtForcedEnd() { set(""); }

  // The file to remove from now on; "" for none.
  void set(std::string_view path);

  // A temporary name that holds, or is about to hold, `target`'s earlier
  // file: a forced end renames the file there back over `target`, unless it
  // is still the one made there (`made`) or `done_path` holds `done` (every
  // new file is in place), when it removes it instead.
  struct PutBack {
    std::string_view target;
    FileId made;
    std::string_view done_path;
    FileId done;
  };
  void set(std::string_view path, const PutBack& put_back);

 private:
  int slot_ = -1;
};

// Where a second interrupt meets the whole-line writes under way: the count
// of writes and the signal that waits for them share one atomic word, so a
// write that ends while the signal arrives cannot miss it, whichever thread
// each runs on. Async-signal-safe.
class InterruptGate {
 public:
  void begin_write();
  // The signal to end by now that no write is under way, or 0.
  int end_write();
  // A second interrupt: true when no write is under way (end now); otherwise
  // the end of the last write returns it.
  bool end_now_or_after_writes(int signal);
  // The signal that waits for the writes under way, or 0.
  int waiting_signal() const;

 private:
  static constexpr uint32_t kSignalShift = 24;  // below: the writes under way
  static constexpr uint32_t kWritesMask = (1u << kSignalShift) - 1;
  std::atomic<uint32_t> word_{0};
};

// Held while whole lines are written: a second interrupt that comes
// meanwhile ends the program right after the write instead of cutting a
// line in two, unless the write has not ended a second later.
class WholeLineWrite {
 public:
  WholeLineWrite();
  ~WholeLineWrite();
  WholeLineWrite(const WholeLineWrite&) = delete;
  WholeLineWrite& operator=(const WholeLineWrite&) = delete;
};

// Runs `event` on the application's thread, from its event loop, in
// posting order. Any thread may post. The events wait in a queue of our own
// under a mutex, so ThreadSanitizer sees them handed over (it cannot see
// the lock inside Qt's event queue); Qt's queue only carries the wake-up.
void post_to_main(std::function<void()> event);

// Calls `react` once on `context`'s thread, from its event loop, soon after
// the first interrupt (at once when one came already). Calls
// catch_interrupts().
void on_interrupt(QObject* context, std::function<void()> react);

// Calls `react` once, on a thread of its own, as soon as the first interrupt
// comes (at once when one came already), whatever the main thread is busy
// with; destroyed before, it never calls it. Calls catch_interrupts(). A
// thread the system refuses throws CommandError (71, the system's reason).
class InterruptWatch {
 public:
  explicit InterruptWatch(std::function<void()> react);
  ~InterruptWatch();
  InterruptWatch(const InterruptWatch&) = delete;
  InterruptWatch& operator=(const InterruptWatch&) = delete;

 private:
  int cancel_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace audit::host
