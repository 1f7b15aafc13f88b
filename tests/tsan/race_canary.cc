// A deliberate data race in our own code, for the ThreadSanitizer job to
// prove that its suppressions of Qt's unseen locking leave our races
// reported. Each mode races on one plain value from two threads:
//   thread  two std::threads, no Qt involved;
//   worker  a QThread's run and the main thread;
//   slot    a queued call run by the main thread's event loop (as the hosts
//           receive the workers' signals) and the worker that queued it;
//   argument  the copy Qt made of a queued signal's argument, written by the
//           slot and by a thread the slot hands it to, which then makes
//           enough accesses of its own for the sanitizer to lose the stack
//           of its write (a hundred times the history history_size=0
//           keeps), as a busy worker's is lost in a long run;
//   qt-writes  the same, but the slot writes the copy through one of Qt's
//           functions (qsnprintf), so the access's first frame is Qt's;
//   unordered-copy  a thread the slot hands the copy to writes it with
//           nothing ordering that write before the slot's return, after
//           which Qt frees the copy.
// The last two emit from a worker thread, their hand-over marked as the
// workers' are (common/queued_hand_over.h), which must leave both reported.
// The second side waits for the first through a relaxed atomic, which orders
// nothing for the sanitizer, so the race is seen on every run. Exits 0 when
// the sanitizer stays silent, 2 for an unknown mode.
#include <QCoreApplication>
#include <QObject>
#include <QThread>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "common/queued_hand_over.h"

namespace {

int shared = 0;
std::atomic<bool> first_done{false};

void write_first(int value) {
  shared = value;
  first_done.store(true, std::memory_order_relaxed);
}

void write_second(int value) {
  while (!first_done.load(std::memory_order_relaxed)) std::this_thread::yield();
  shared = value;
}

struct Tally {
  int count = 0;
};

struct Note {
  char text[16] = {};
};

class Counter : public QObject {
  Q_OBJECT
 signals:
  void counted(Tally tally);
  void noted(Note note);
};

int race_threads() {
  std::thread a(write_first, 1);
  std::thread b(write_second, 2);
  a.join();
  b.join();
  return 0;
}

int race_worker() {
  std::unique_ptr<QThread> worker(QThread::create([] { write_first(1); }));
  worker->start();
  write_second(2);
  worker->wait();
  return 0;
}

int race_slot(QCoreApplication& app) {
  QObject receiver;
  std::unique_ptr<QThread> worker(QThread::create([&receiver] {
    QMetaObject::invokeMethod(
        &receiver, [] { write_first(1); }, Qt::QueuedConnection);
    write_second(2);
  }));
  QObject::connect(worker.get(), &QThread::finished, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  worker->start();
  app.exec();
  worker->wait();
  return 0;
}

// Far more accesses than the history the sanitizer keeps for a thread.
void forget_own_history() {
  std::vector<int> scratch(4096);
  for (int i = 0; i < (1 << 20); ++i) scratch[i % scratch.size()] = i;
}

int race_argument(QCoreApplication& app) {
  Counter counter;
  QObject::connect(
      &counter, &Counter::counted, &app,
      [&app](const Tally& tally) {
        int* count = const_cast<int*>(&tally.count);
        std::atomic<bool> written{false};
        std::thread helper([count, &written] {
          *count = 1;
          forget_own_history();
          written.store(true, std::memory_order_relaxed);
        });
        while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
        *count = 2;
        helper.join();
        app.quit();
      },
      Qt::QueuedConnection);
  emit counter.counted(Tally{});
  app.exec();
  return 0;
}

// Calls `send` (an emit) on a worker thread of its own, marked as the
// workers mark theirs, and runs the event loop until a slot quits it.
template <typename Emit>
void emit_from_worker(QCoreApplication& app, audit::QueuedHandOver& hand_over, Emit send) {
  std::unique_ptr<QThread> worker(QThread::create([&] {
    send();
    hand_over.emitted();
  }));
  worker->start();
  app.exec();
  worker->wait();
}

int race_qt_writes(QCoreApplication& app) {
  Counter counter;
  audit::QueuedHandOver hand_over;
  QObject::connect(
      &counter, &Counter::noted, &app,
      [&app, &hand_over](const Note& note) {
        hand_over.received();
        char* text = const_cast<char*>(note.text);
        std::atomic<bool> written{false};
        std::thread helper([text, &written] {
          text[0] = '1';
          forget_own_history();
          written.store(true, std::memory_order_relaxed);
        });
        while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
        qsnprintf(text, sizeof note.text, "%d", 2);
        helper.join();
        app.quit();
      },
      Qt::QueuedConnection);
  emit_from_worker(app, hand_over, [&counter] { emit counter.noted(Note{}); });
  return 0;
}

int race_unordered_copy(QCoreApplication& app) {
  Counter counter;
  audit::QueuedHandOver hand_over;
  std::thread late;
  QObject::connect(
      &counter, &Counter::counted, &app,
      [&app, &hand_over, &late](const Tally& tally) {
        hand_over.received();
        int* count = const_cast<int*>(&tally.count);
        std::atomic<bool> written{false};
        late = std::thread([count, &written] {
          *count = 1;
          written.store(true, std::memory_order_relaxed);
        });
        // The write is done before the copy is freed, but nothing orders it.
        while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
        app.quit();
      },
      Qt::QueuedConnection);
  emit_from_worker(app, hand_over, [&counter] { emit counter.counted(Tally{}); });
  late.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "thread") == 0) return race_threads();
  if (std::strcmp(mode, "worker") == 0) return race_worker();
  if (std::strcmp(mode, "slot") == 0) return race_slot(app);
  if (std::strcmp(mode, "argument") == 0) return race_argument(app);
  if (std::strcmp(mode, "qt-writes") == 0) return race_qt_writes(app);
  if (std::strcmp(mode, "unordered-copy") == 0) return race_unordered_copy(app);
  return 2;
}

#include "race_canary.moc"
