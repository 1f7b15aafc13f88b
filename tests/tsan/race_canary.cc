// A deliberate data race in our own code, for the ThreadSanitizer job to
// prove that its suppressions of Qt's unseen locking leave our races
// reported. Each mode races on one plain int from two threads:
//   thread  two std::threads, no Qt involved;
//   worker  a QThread's run and the main thread;
//   slot    a queued call run by the main thread's event loop (as the hosts
//           receive the workers' signals) and the worker that queued it.
// The second side waits for the first through a relaxed atomic, which orders
// nothing for the sanitizer, so the race is seen on every run. Exits 0 when
// the sanitizer stays silent, 2 for an unknown mode.
#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const char* mode = argc > 1 ? argv[1] : "";
  if (std::strcmp(mode, "thread") == 0) return race_threads();
  if (std::strcmp(mode, "worker") == 0) return race_worker();
  if (std::strcmp(mode, "slot") == 0) return race_slot(app);
  return 2;
}
