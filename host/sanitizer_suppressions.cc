// Built into siteaudit only under the sanitizers. QThread::wait() returns
// once run() has returned, before the thread's own exit frees libxml2's
// per-thread state; when the program ends right after, LeakSanitizer can
// catch that state in between and call it a leak.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:xmlGetGlobalState\n";
}
