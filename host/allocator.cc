// jemalloc's settings for siteaudit, read when it starts (the program is
// linked with jemalloc when it is installed; see CMakeLists.txt). Arena per
// thread, jemalloc's default, kept what each crawl worker had freed of its
// largest pages for ten seconds. One arena shared by all threads: what one
// worker freed of a large page is what the next large page, on any worker,
// reuses (with four, two large pages on two arenas held both; the threads'
// caches keep the shared arena's lock off the common path, though not
// wholly: the crawl of the manuals takes about a tenth longer than with
// four, at 60-64 MB peak instead of about 94). A background
// thread returns what stays unused within 100 ms. The threads' caches keep
// blocks of up to 4 KB only (the default, 32 KB, held about 2.5 MB more at
// a crawl's peak for no measurable speed).
// Visible, so jemalloc's weak default gives way to it.
extern "C" {
extern __attribute__((visibility("default"))) const char* malloc_conf;
const char* malloc_conf =
    "narenas:1,background_thread:true,dirty_decay_ms:100,muzzy_decay_ms:0,lg_tcache_max:12";
}
