#!/usr/bin/env bash
# The whole suite under ThreadSanitizer, in a build folder of its own: every
# test that starts a thread (workers, the test server, the log, the caches)
# runs here. Any report but a race of Qt's alone (below) fails the run. Works
# run with bash or sourced from the repository root.
#
# Qt's own libraries are not instrumented, so the happens-before of its event
# queue and its mutexes is invisible. Where our code hands data over through
# Qt, it says so: a worker's queued signals are marked by a release after
# the emit and an acquire as the slot starts (common/queued_hand_over.h), so
# a slot's reads of the copies Qt made on the worker are ordered, and no
# rule by the shape of a report is needed for them. What is left is Qt's
# own, each line for one reason:
# - race_top:qobjectdefs_impl.h (the access itself, frame 0, is there): the
#   queued call's machinery, inlined from Qt's header, reading the slot
#   object and the argument pointers Qt made on the emitting thread and
#   frees under its own atomics. It runs before the slot body, so before
#   any acquire of ours; every slot body is a frame of its own and stays
#   checked.
# - race_top:metaObject, race_top:QScopedPointer<QObjectData (the access
#   itself): a worker's end. After run() returns, Qt reads the worker's
#   moc-made metaObject() and its private pointer on the worker's thread to
#   emit finished, and QThread::wait() returns after that under Qt's lock;
#   no code of ours runs there to mark it.
# - race:QCoreApplicationPrivate::sendPostedEvents: a posted event Qt made
#   on the posting thread (the call of a signal of Qt's own, as a worker's
#   finished(), which no code of ours can mark) and deletes once delivered.
#   The name shows only as the caller of operator delete or free: our code
#   never touches Qt's events.
# - race:QArrayData::reallocateUnaligned: the posted-event list grown by one
#   posting thread under Qt's mutex, against another's insert or the
#   receiving thread's take. The name shows only as the caller of realloc;
#   no Qt container of ours is shared between threads.
# - race:QWaitCondition::~QWaitCondition: a QThread's destruction against
#   the wakeAll its thread made as it ended, ordered by QThread::wait under
#   Qt's lock. Qt's frames are not on the sanitizer's own call stack, so the
#   name shows only as the caller of pthread_cond_destroy or
#   pthread_mutex_destroy; we have no wait condition of our own.
# - Qt's internal functions have no names here (Debian ships no debug
#   symbols for Qt within reach), so a race between two of them (the
#   posted-event list under Qt's own mutex: free against memmove) matches no
#   name. Every program runs through tsan_run, which sets such a report
#   aside only when both its accesses were made by Qt's unnamed internal
#   functions. Its filter is tested over saved reports first.
# No library is ignored as a whole (called_from_lib would drop every
# allocation and copy Qt makes). A deliberate race in our own code
# (tests/tsan/race_canary.cc: plain threads, a QThread, a queued slot, a
# queued call's argument copy written by a slot and a thread of ours, by a
# slot through one of Qt's functions, and by a thread of ours unordered
# with Qt's freeing it) must still be reported, or the job fails.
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
  'race_top:QScopedPointer<QObjectData' 'race:QCoreApplicationPrivate::sendPostedEvents' \
  'race:QArrayData::reallocateUnaligned' 'race:QWaitCondition::~QWaitCondition' \
  >"$tsan_supp"
# tsan_run adds its own halt_on_error=0, exitcode=0 and log_path, and
# exits 66 when a report counts. The options are split at blanks: a path in
# them is quoted.
tsan_options="second_deadlock_stack=1 suppressions='$tsan_supp'"
echo "== a deliberate race in our code is reported"
# In the argument modes the earlier stack must be lost: the least history
# the sanitizer keeps.
for mode in thread worker slot argument qt-writes unordered-copy; do
  status=0
  options=$tsan_options
  [[ $mode == argument || $mode == qt-writes ]] && options+=" history_size=0"
  TSAN_OPTIONS=$options scripts/ci.d/tsan_run build-tsan/tests/tsan/tsan_race_canary "$mode" \
    2>/dev/null || status=$?
  if ((status != 66)); then
    echo "tsan: the deliberate race ($mode) was not reported (status $status)" >&2
    exit 1
  fi
done
echo "== the suite under ThreadSanitizer"
TSAN_OPTIONS=$tsan_options ctest --test-dir build-tsan --output-on-failure -j"$jobs"
