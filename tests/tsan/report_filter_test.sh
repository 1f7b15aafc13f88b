#!/usr/bin/env bash
# The ThreadSanitizer job's report filter over saved report files: Qt's own
# races are set aside, every other report is kept and fails the program.
set -euo pipefail
filter=$(dirname "${BASH_SOURCE[0]}")/../../scripts/ci.d/tsan_filter.awk
cases=$(mktemp -d)
trap 'rm -rf "$cases"' EXIT
# "case NAME VERDICT" starts a report file; the lines up to the next case
# are its text.
awk -v dir="$cases" '/^case / { file = dir "/" $2 "." $3; next } { print > file }' <<'EOF'
case both-accesses-qt-internals aside
==================
WARNING: ThreadSanitizer: data race (pid=10)
  Write of size 8 at 0x7b0c00000010 by main thread:
    #0 free tsan_interceptors_posix.cpp:706 (libtsan.so.2+0x4ae58)
    #1 <null> <null> (libQt6Core.so.6+0x11a0d1)
    #2 main host/main.cc:40 (siteaudit+0x1234)

  Previous write of size 8 at 0x7b0c00000010 by thread T1 (mutexes: write M1):
    #0 memmove sanitizer_common_interceptors.inc:813 (libtsan.so.2+0x5f9a1)
    #1 <null> <null> (libQt6Core.so.6+0x1192f3)
    #2 run crawlProbe/crawlprobe.cc:80 (libcrawlProbe.so+0x9a10)

  Location is heap block of size 64 at 0x7b0c00000010 allocated by thread T1:
    #0 malloc tsan_interceptors_posix.cpp:647 (libtsan.so.2+0x4b6ef)
    #1 <null> <null> (libQt6Core.so.6+0x119f10)

SUMMARY: ThreadSanitizer: data race (libQt6Core.so.6+0x11a0d1)
==================
case ours-against-qt-internals kept
==================
WARNING: ThreadSanitizer: data race (pid=11)
  Read of size 8 at 0x7b0c00000010 by main thread:
    #0 on_page host/crawl/crawl_run.cc:120 (libsiteaudit_host.so+0x5510)
    #1 <null> <null> (libQt6Core.so.6+0x15f9b7)

  Previous write of size 8 at 0x7b0c00000010 by thread T1:
    #0 memmove sanitizer_common_interceptors.inc:813 (libtsan.so.2+0x5f9a1)
    #1 <null> <null> (libQt6Core.so.6+0x1192f3)

SUMMARY: ThreadSanitizer: data race host/crawl/crawl_run.cc:120 in on_page
==================
case argument-copy-freed-by-qt-earlier-lost kept
==================
WARNING: ThreadSanitizer: data race (pid=12)
  Write of size 8 at 0x7b0400000210 by main thread:
    #0 operator delete(void*, unsigned long) tsan_new_delete.cpp:150 (libtsan.so.2+0x88a4c)
    #1 QMetaType::destroy(void*) const <null> (libQt6Core.so.6+0x13b0e2)
    #2 <null> <null> (libQt6Core.so.6+0x15f9b7)
    #3 main host/main.cc:40 (siteaudit+0x1234)

  Previous write of size 8 at 0x7b0400000210 by thread T3:
    [failed to restore the stack]

  Location is heap block of size 8 at 0x7b0400000210 allocated by thread T3:
    #0 operator new(unsigned long) tsan_new_delete.cpp:64 (libtsan.so.2+0x87323)
    #1 QMetaType::create(void const*) const <null> (libQt6Core.so.6+0x13af91)
    #2 run pageProbe/pageprobe.cc:60 (libpageProbe.so+0x7a30)

SUMMARY: ThreadSanitizer: data race (libQt6Core.so.6+0x13b0e2) in QMetaType::destroy(void*) const
==================
case argument-copy-written-through-qt kept
==================
WARNING: ThreadSanitizer: data race (pid=16)
  Write of size 1 at 0x7b0400000830 by main thread:
    #0 __vsnprintf_chk sanitizer_common_interceptors.inc:1670 (libtsan.so.2+0x51e71)
    #1 qsnprintf(char*, unsigned long, char const*, ...) <null> (libQt6Core.so.6+0x1ed7ae)
    #2 call qt6/QtCore/qobjectdefs_impl.h:127 (tsan_race_canary+0xa378)
    #3 QObject::event(QEvent*) <null> (libQt6Core.so.6+0x15f9b7)
    #4 main tests/tsan/race_canary.cc:194 (tsan_race_canary+0x66ed)

  Previous write of size 1 at 0x7b0400000830 by thread T2:
    [failed to restore the stack]

  Location is heap block of size 16 at 0x7b0400000830 allocated by thread T1:
    #0 operator new(unsigned long) tsan_new_delete.cpp:64 (libtsan.so.2+0x87323)
    #1 QMetaType::create(void const*) const <null> (libQt6Core.so.6+0x13af91)
    #2 operator() tests/tsan/race_canary.cc:157 (tsan_race_canary+0x610d)

SUMMARY: ThreadSanitizer: data race (libQt6Core.so.6+0x1ed7ae) in qsnprintf(char*, unsigned long, char const*, ...)
==================
case ours-through-qt-on-both-sides kept
==================
WARNING: ThreadSanitizer: data race (pid=17)
  Write of size 1 at 0x7b0800000040 by main thread:
    #0 memcpy sanitizer_common_interceptors.inc:827 (libtsan.so.2+0x6003d)
    #1 QBuffer::readData(char*, long long) <null> (libQt6Core.so.6+0x1a00f0)
    #2 on_page host/crawl/crawl_run.cc:120 (libsiteaudit_host.so+0x5510)

  Previous write of size 1 at 0x7b0800000040 by thread T2:
    #0 __vsnprintf_chk sanitizer_common_interceptors.inc:1670 (libtsan.so.2+0x51e71)
    #1 qsnprintf(char*, unsigned long, char const*, ...) <null> (libQt6Core.so.6+0x1ed7ae)
    #2 run crawlProbe/crawlprobe.cc:80 (libcrawlProbe.so+0x9a10)

SUMMARY: ThreadSanitizer: data race (libQt6Core.so.6+0x1a00f0) in QBuffer::readData(char*, long long)
==================
case argument-copy-freed-after-the-slot kept
==================
WARNING: ThreadSanitizer: data race (pid=18)
  Write of size 8 at 0x7b0400000830 by main thread:
    #0 operator delete(void*) tsan_new_delete.cpp:126 (libtsan.so.2+0x868bd)
    #1 QMetaCallEvent::~QMetaCallEvent() <null> (libQt6Core.so.6+0x15e7b9)
    #2 main tests/tsan/race_canary.cc:195 (tsan_race_canary+0x6717)

  Previous write of size 4 at 0x7b0400000830 by thread T2:
    #0 operator() tests/tsan/race_canary.cc:172 (tsan_race_canary+0x6285)
    #1 <null> <null> (libstdc++.so.6+0xd44a2)

SUMMARY: ThreadSanitizer: data race tsan_new_delete.cpp:126 in operator delete(void*)
==================
case argument-copy-written-by-ours kept
==================
WARNING: ThreadSanitizer: data race (pid=13)
  Write of size 4 at 0x7b0400000210 by main thread:
    #0 operator() tests/tsan/race_canary.cc:101 (tsan_race_canary+0x5dae)
    #1 call qt6/QtCore/qobjectdefs_impl.h:127 (tsan_race_canary+0x815c)
    #2 QObject::event(QEvent*) <null> (libQt6Core.so.6+0x15f9b7)
    #3 main tests/tsan/race_canary.cc:119 (tsan_race_canary+0x5fdb)

  Previous write of size 4 at 0x7b0400000210 by thread T1:
    [failed to restore the stack]

  Location is heap block of size 4 at 0x7b0400000210 allocated by main thread:
    #0 operator new(unsigned long) tsan_new_delete.cpp:64 (libtsan.so.2+0x87323)
    #1 QMetaType::create(void const*) const <null> (libQt6Core.so.6+0x13af91)
    #2 race_argument tests/tsan/race_canary.cc:106 (tsan_race_canary+0x5e89)

SUMMARY: ThreadSanitizer: data race tests/tsan/race_canary.cc:101 in operator()
==================
case lost-stack-on-a-block-of-ours kept
==================
WARNING: ThreadSanitizer: data race (pid=14)
  Read of size 8 at 0x7b0800000040 by main thread:
    #0 memcpy sanitizer_common_interceptors.inc:827 (libtsan.so.2+0x6003d)
    #1 <null> <null> (libQt6Core.so.6+0x1192f3)

  Previous write of size 8 at 0x7b0800000040 by thread T2:
    [failed to restore the stack]

  Location is heap block of size 16 at 0x7b0800000040 allocated by thread T2:
    #0 operator new(unsigned long) tsan_new_delete.cpp:64 (libtsan.so.2+0x87323)
    #1 run bulkProbe/bulkprobe.cc:70 (libbulkProbe.so+0x6c00)

SUMMARY: ThreadSanitizer: data race (libQt6Core.so.6+0x1192f3)
==================
case qt-own-then-ours-in-one-file kept
==================
WARNING: ThreadSanitizer: data race (pid=15)
  Write of size 8 at 0x7b0400000210 by main thread:
    #0 free tsan_interceptors_posix.cpp:706 (libtsan.so.2+0x4ae58)
    #1 <null> <null> (libQt6Core.so.6+0x13b0e2)

  Previous write of size 8 at 0x7b0400000210 by thread T3:
    #0 memmove sanitizer_common_interceptors.inc:813 (libtsan.so.2+0x5f9a1)
    #1 <null> <null> (libQt6Core.so.6+0x1192f3)

SUMMARY: ThreadSanitizer: data race (libQt6Core.so.6+0x13b0e2)
==================
==================
WARNING: ThreadSanitizer: data race (pid=15)
  Write of size 4 at 0x7b0400000310 by thread T4:
    #0 operator() host/batch/batch_run.cc:88 (libsiteaudit_host.so+0x6120)

  Previous write of size 4 at 0x7b0400000310 by main thread:
    #0 on_done host/batch/batch_run.cc:95 (libsiteaudit_host.so+0x61a0)

SUMMARY: ThreadSanitizer: data race host/batch/batch_run.cc:88 in operator()
==================
ThreadSanitizer: reported 2 warnings
case sanitizer-failure-outside-a-report kept
ThreadSanitizer: CHECK failed: tsan_rtl.cpp:42 "((x)) != (0)" (0x0, 0x0)
EOF
failed=0
for report in "$cases"/*; do
  name=${report##*/}
  expected=${name##*.}
  if awk -f "$filter" "$report" >/dev/null; then actual=aside; else actual=kept; fi
  if [[ $actual != "$expected" ]]; then
    echo "report filter: ${name%.*} was ${actual/aside/set aside}, expected ${expected/aside/set aside}" >&2
    failed=1
  fi
done
exit "$failed"
