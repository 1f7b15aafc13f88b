#include "host/kit/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "common/queued_hand_over.h"
#include "host/kit/thread_start.h"

namespace audit::host {

namespace {

std::atomic<bool> g_interrupted{false};
int g_wake[2] = {-1, -1};  // the handler writes a byte; on_interrupt's notifier reads it
InterruptGate g_gate;      // whole-line writes and a second interrupt that waits for them

constexpr size_t kMostForcedEndHooks = 8;
std::atomic<void (*)()> g_forced_end_hooks[kMostForcedEndHooks];
std::atomic<bool> g_forced_end_run{false};

// The files a forced end removes or puts back: each slot is free, being
// filled, or holds a path. A path longer than a slot is not kept (the file
// stays).
constexpr size_t kMostRemovedFiles = 16;
enum SlotState : int { kFree, kFilling, kHeld };
struct RemovedFile {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
  char target[PATH_MAX];  // "" to remove the file; else put back over it
  FileId made;
  char done_path[PATH_MAX];
  FileId done;
};
RemovedFile g_removed_files[kMostRemovedFiles];

bool same_file(const struct stat& now, FileId id) {
  return now.st_dev == id.dev && now.st_ino == id.ino;
}

// Async-signal-safe: lstat, stat, unlink and rename only.
void remove_or_put_back(const RemovedFile& file) {
  if (file.target[0] == '\0') {
    ::unlink(file.path);
    return;
  }
  struct stat now;
  if (::lstat(file.path, &now) != 0) return;  // renamed or removed already
  struct stat done;
  const bool all_in_place =
      file.done_path[0] != '\0' && ::stat(file.done_path, &done) == 0 && same_file(done, file.done);
  if (same_file(now, file.made) || all_in_place) {
    ::unlink(file.path);
  } else {
    ::rename(file.path, file.target);
  }
}

void run_forced_end_hooks() {
  if (g_forced_end_run.exchange(true)) return;
  for (auto& slot : g_forced_end_hooks) {
    if (auto* hook = slot.load()) hook();
  }
  for (auto& file : g_removed_files) {
    if (file.state.load() == kHeld) remove_or_put_back(file);
  }
}

// Ends the process by `signal`'s default action, destructors unrun.
void end_by(int signal) {
  run_forced_end_hooks();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// How long a second interrupt waits for the whole-line writes under way: a
// write that has not ended by then waits on a reader that does not read.
constexpr unsigned kWriteGraceSeconds = 1;

void handle_interrupt(int signal) {
  if (g_interrupted.exchange(true)) {
    // The user insists: end now, as the default action would, but not in
    // the middle of a line of output that can still be written whole.
    if (g_gate.end_now_or_after_writes(signal)) end_by(signal);
    // The grace runs from the second interrupt: later ones do not extend it.
    static std::atomic<bool> grace_started{false};
    if (!grace_started.exchange(true)) ::alarm(kWriteGraceSeconds);
    return;
  }
  const int saved = errno;
  const char byte = 1;
  if (g_wake[1] >= 0) (void)!::write(g_wake[1], &byte, 1);
  errno = saved;
}

// The grace of a second interrupt has passed with a write still under way.
void handle_stalled_write(int) {
  const int signal = g_gate.waiting_signal();
  end_by(signal != 0 ? signal : SIGTERM);
}

std::mutex g_posted_mutex;
std::deque<std::function<void()>> g_posted;  // guarded by g_posted_mutex
// Each post_to_main's queued call to run_posted, for the race checker; one
// thread posts at a time (a batch's worker).
QueuedHandOver g_posted_calls;

void run_posted() {
  g_posted_calls.received();
  std::deque<std::function<void()>> events;
  {
    std::lock_guard<std::mutex> lock(g_posted_mutex);
    events.swap(g_posted);
  }
  for (auto& event : events) event();
}

int g_argc = 1;
char g_name[] = "siteaudit";
char* g_argv[] = {g_name, nullptr};

}  // namespace

// Qt keeps a reference to argc and argv for the application's life.
CommandApplication::CommandApplication() : QCoreApplication(g_argc, g_argv) {}

bool guard_standard_streams() {
  bool stdout_open = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) stdout_open = false;
    // open() takes the lowest free descriptor: this one.
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null != fd && null >= 0) ::close(null);
  }
  return stdout_open;
}

bool is_terminal(int fd) { return ::isatty(fd) == 1; }

void ignore_write_signals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void catch_interrupts() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) g_wake[0] = g_wake[1] = -1;
    struct sigaction action = {};
    action.sa_handler = handle_interrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A closed terminal or a dropped connection is an interrupt too.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
    action.sa_handler = handle_stalled_write;
    ::sigaction(SIGALRM, &action, nullptr);
  });
}

bool interrupted() { return g_interrupted.load(); }

namespace {

// An abort runs the forced-end hooks before its default action.
void end_aborts_by_hooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action = {};
    action.sa_handler = end_by;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGABRT, &action, nullptr);
  });
}

}  // namespace

void at_forced_end(void (*hook)()) {
  for (auto& slot : g_forced_end_hooks) {
    void (*none)() = nullptr;
    if (slot.compare_exchange_strong(none, hook)) break;
  }
  end_aborts_by_hooks();
}

FileId file_id(int fd) {
  struct stat made;
  if (::fstat(fd, &made) != 0) return {};
  return {made.st_dev, made.st_ino};
}

void RemovedAtForcedEnd::set(std::string_view path) { set(path, PutBack{}); }

void RemovedAtForcedEnd::set(std::string_view path, const PutBack& put_back) {
  if (slot_ >= 0) g_removed_files[slot_].state.store(kFree);
  slot_ = -1;
  if (path.empty()) return;
  for (std::string_view p : {path, put_back.target, put_back.done_path}) {
    if (p.size() >= PATH_MAX) return;
  }
  const auto copy = [](std::string_view from, char* to) {
    from.copy(to, from.size());
    to[from.size()] = '\0';
  };
  for (size_t i = 0; i < kMostRemovedFiles; ++i) {
    RemovedFile& file = g_removed_files[i];
    int free = kFree;
    if (!file.state.compare_exchange_strong(free, kFilling)) continue;
    copy(path, file.path);
    copy(put_back.target, file.target);
    file.made = put_back.made;
    copy(put_back.done_path, file.done_path);
    file.done = put_back.done;
    file.state.store(kHeld);
    slot_ = static_cast<int>(i);
    end_aborts_by_hooks();
    return;
  }
}

void post_to_main(std::function<void()> event) {
  {
    std::lock_guard<std::mutex> lock(g_posted_mutex);
    g_posted.push_back(std::move(event));
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), &run_posted, Qt::QueuedConnection);
  g_posted_calls.emitted();
}

void InterruptGate::begin_write() { word_.fetch_add(1); }

int InterruptGate::end_write() {
  const uint32_t before = word_.fetch_sub(1);
  const bool last = (before & kWritesMask) == 1;
  return last ? static_cast<int>(before >> kSignalShift) : 0;
}

bool InterruptGate::end_now_or_after_writes(int signal) {
  // One read-modify-write: either a write still under way sees the signal
  // as it ends, or the signal sees that none is. A signal already waiting
  // stays.
  uint32_t before = word_.load();
  uint32_t after;
  do {
    after = (before >> kSignalShift) != 0 ? before
                                          : before | static_cast<uint32_t>(signal) << kSignalShift;
  } while (!word_.compare_exchange_weak(before, after));
  return (before & kWritesMask) == 0;
}

int InterruptGate::waiting_signal() const { return static_cast<int>(word_.load() >> kSignalShift); }

WholeLineWrite::WholeLineWrite() { g_gate.begin_write(); }

WholeLineWrite::~WholeLineWrite() {
  if (const int signal = g_gate.end_write()) end_by(signal);
}

void on_interrupt(QObject* context, std::function<void()> react) {
  catch_interrupts();
  auto once = std::make_shared<std::function<void()>>(std::move(react));
  auto fire = [once] {
    if (*once) std::exchange(*once, nullptr)();
  };
  if (g_wake[0] >= 0) {
    // The byte stays in the pipe, so every notifier sees it; each stops
    // watching after its first sight.
    auto* notifier = new QSocketNotifier(g_wake[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, fire] {
      notifier->setEnabled(false);
      fire();
    });
  }
  if (interrupted()) QMetaObject::invokeMethod(context, fire, Qt::QueuedConnection);
}

InterruptWatch::InterruptWatch(std::function<void()> react) {
  catch_interrupts();
  if (::pipe2(cancel_, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category());
  try {
    thread_ = std::thread([this, react = std::move(react)] {
      // The handler's byte stays in the wake pipe, so every watcher sees it.
      pollfd fds[2] = {{g_wake[0], POLLIN, 0}, {cancel_[0], POLLIN, 0}};
      for (;;) {
        if (interrupted()) return react();
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
      }
    });
  } catch (const std::system_error& refused) {
    ::close(cancel_[0]);
    ::close(cancel_[1]);
    throw_thread_refused("the thread that watches for interrupts", refused);
  }
}

InterruptWatch::~InterruptWatch() {
  const char byte = 1;
  (void)!::write(cancel_[1], &byte, 1);
  thread_.join();
  ::close(cancel_[0]);
  ::close(cancel_[1]);
}

}  // namespace audit::host
