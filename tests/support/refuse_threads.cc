// Preloaded into a program under test (LD_PRELOAD), it refuses threads as a
// task limit does (pthread_create answers EAGAIN), for chosen threads only,
// the same in every run and as root too:
//   REFUSE_THREADS_OF      a piece of the path of the library whose code the
//                          thread starts in: libQt6Core for a QThread,
//                          libstdc++ for a std::thread
//   REFUSE_THREADS_BEYOND  how many of those may run at once (default 0)
// Other threads start as usual.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<long> g_running{0};  // threads of the chosen library running

bool chosen(void* (*start)(void*)) {
  const char* of = std::getenv("REFUSE_THREADS_OF");
  if (of == nullptr || *of == '\0') return false;
  Dl_info info{};
  return dladdr(reinterpret_cast<void*>(start), &info) != 0 && info.dli_fname != nullptr &&
         std::strstr(info.dli_fname, of) != nullptr;
}

struct Start {
  void* (*start)(void*);
  void* arg;
};

// A chosen thread's run: it counts as running until its start function
// returns or the thread exits.
void* counted(void* start) {
  const Start run = *static_cast<Start*>(start);
  delete static_cast<Start*>(start);
  struct Leave {
    ~Leave() { g_running.fetch_sub(1); }
  } leave;
  return run.start(run.arg);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread,
                                                                     const pthread_attr_t* attr,
                                                                     void* (*start)(void*),
                                                                     void* arg) {
  static const auto next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  if (!chosen(start)) return next(thread, attr, start, arg);
  const char* beyond = std::getenv("REFUSE_THREADS_BEYOND");
  const long most = beyond != nullptr ? std::atol(beyond) : 0;
  if (g_running.fetch_add(1) >= most) {
    g_running.fetch_sub(1);
    return EAGAIN;
  }
  auto* run = new Start{start, arg};
  const int error = next(thread, attr, counted, run);
  if (error != 0) {
    delete run;
    g_running.fetch_sub(1);
  }
  return error;
}
