#!/usr/bin/env bash
# The whole suite under ThreadSanitizer, in a build folder of its own: every
# test that starts a thread (workers, the test server, the log, the caches)
# runs here. Any report but a race of Qt's alone (below) fails the run. Works
# run with bash or sourced from the repository root.
#
# Qt's own libraries are not instrumented, so the happens-before of its event
# queue and its mutexes is invisible. Only the reports that come from that
# alone are suppressed, each by the Qt function that makes them:
# - race_top (the entry must be the access itself, frame 0): a queued slot
#   call reading the argument array Qt made on the emitting thread (by file,
#   qobjectdefs_impl.h, as its inlined frames are symbolized by short names;
#   the slot bodies it calls are frames of their own and stay checked), and at a worker's end the moc-made metaObject() or
#   the QObject private pointer it reads: after run() returns Qt reads the
#   worker's meta-object on the worker's thread to emit finished, and
#   QThread::wait() returns after that under Qt's own lock.
# - race (any frame): Qt functions that reach TSan only through the allocator
#   or pthread (frame 0 is malloc, free or pthread_cond_destroy, so race_top
#   cannot name them): the posted-event loop and the queued call's event, the
#   copies of a queued call's arguments (made on the emitting thread, handed
#   over under Qt's lock, destroyed on the receiving one), Qt's container
#   storage grown under its own mutex, and the wait condition QThread::wait
#   uses. Qt's frames are not on TSan's own call stack: such a name shows
#   only as the direct caller of the allocator or of our code, never around
#   a slot body, so a race in our slots, lambdas or workers is still
#   reported (checked with a deliberate race in a queued slot). No library is
#   ignored as a whole (called_from_lib would drop every allocation and copy
#   Qt makes). OpenSSL's per-thread state, which used to race the exit-time
#   cleanup, is released by each worker as the last step of run.
# - Qt's internal functions have no names here (Debian ships no debug
#   symbols for Qt within reach), so a race between two of them (the
#   posted-event list under Qt's own mutex: free against memmove) matches no
#   name. Every program runs through tsan_run, which sets such a report
#   aside only when both its accesses are made of Qt's, the C library's and
#   the sanitizer's frames alone (or, on a queued call's argument copy whose
#   earlier stack is lost, the current one); a module rule could not say
#   that. Its filter is tested over saved reports first.
# A deliberate race in our own code (tests/tsan/race_canary.cc: plain
# threads, a QThread, a queued slot, a queued call's argument copy whose
# earlier stack the sanitizer lost) must still fail, or the job fails.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
echo "== the report filter sets aside Qt's own races only"
bash tests/tsan/report_filter_test.sh
jobs=${JOBS:-$(nproc)}
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAUDIT_WERROR=ON -DAUDIT_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/scripts/ci.d/tsan_run" \
  >/dev/null
cmake --build build-tsan -j"$jobs"
tsan_supp=$PWD/build-tsan/tsan.supp
printf '%s\n' 'race_top:qobjectdefs_impl.h' 'race_top:metaObject' \
  'race_top:QScopedPointer<QObjectData' \
  'race:QCoreApplicationPrivate::sendPostedEvents' 'race:QMetaCallEvent' \
  'race:QMetaType::create' 'race:QMetaType::construct' 'race:QMetaType::destroy' \
  'race:QArrayData::allocate' 'race:QArrayData::reallocateUnaligned' \
  'race:QWaitCondition::~QWaitCondition' \
  >"$tsan_supp"
# tsan_run adds its own halt_on_error=0, exitcode=0 and log_path, and
# exits 66 when a report counts. The options are split at blanks: a path in
# them is quoted.
tsan_options="second_deadlock_stack=1 suppressions='$tsan_supp'"
echo "== a deliberate race in our code is reported"
# The argument mode's earlier stack must be lost: the least history the
# sanitizer keeps.
for mode in thread worker slot argument; do
  status=0
  options=$tsan_options
  [[ $mode == argument ]] && options+=" history_size=0"
  TSAN_OPTIONS=$options scripts/ci.d/tsan_run build-tsan/tests/tsan/tsan_race_canary "$mode" \
    2>/dev/null || status=$?
  if ((status != 66)); then
    echo "tsan: the deliberate race ($mode) was not reported (status $status)" >&2
    exit 1
  fi
done
echo "== the suite under ThreadSanitizer"
TSAN_OPTIONS=$tsan_options ctest --test-dir build-tsan --output-on-failure -j"$jobs"
