#!/usr/bin/env bash
# The worker, crawl-control and crawl command tests under ThreadSanitizer, in
# a build folder of their own. Any report fails the run. Works run with bash or sourced from the
# repository root. Qt's own libraries are not instrumented, so the
# happens-before of its event queue is invisible: the reports that come only
# from that (posted events, queued slot calls, their argument copies, the
# thread's wait condition) are suppressed by Qt function name. A whole-library
# pattern would hide every race, since each worker stack starts in Qt.
# With several workers posting to the host thread (the crawl), two more Qt
# internals show: a queued slot call reading the arguments Qt allocated
# (only as the top frame, so our slot bodies stay checked), and Qt's
# container storage grown under Qt's own mutex (leaf functions that call
# only the allocator).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
jobs=${JOBS:-$(nproc)}
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAUDIT_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  >/dev/null
cmake --build build-tsan -j"$jobs" --target pageprobe_test crawl_control_test crawlprobe_test \
  crawl_host_test crawl_cmd_test siteaudit
tsan_supp=$PWD/build-tsan/tsan.supp
printf '%s\n' 'race:QCoreApplicationPrivate::sendPostedEvents' 'race:QMetaCallEvent' \
  'race:QtPrivate::FunctorCall' 'race:QMetaType::destroy' 'race:QWaitCondition::~QWaitCondition' \
  'mutex:libQt6Core.so' 'deadlock:libQt6Core.so' \
  'race_top:QtPrivate::FunctorCall' 'race:QArrayData::reallocateUnaligned' \
  'race:QArrayData::allocate' >"$tsan_supp"
echo "== worker and crawl-control tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$tsan_supp" \
  ctest --test-dir build-tsan -R '^(pageprobe_test|crawl_control_test|crawlprobe_test|crawl_host_test|crawl_cmd_test)\.' --output-on-failure -j"$jobs"
