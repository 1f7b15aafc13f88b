#!/usr/bin/env bash
# The whole suite under ThreadSanitizer, in a build folder of its own: every
# test that starts a thread (workers, the test server, the log, the caches)
# runs here. Any report fails the run. Works run with bash or sourced from the
# repository root.
#
# Qt's own libraries are not instrumented, so the happens-before of its event
# queue is invisible. Only the reports that come from that alone are
# suppressed, by Qt function name: the posted-event loop that runs queued
# slots, the queued call's event and the copies of its arguments (made on
# the emitting thread, handed over under Qt's own lock, destroyed on the
# receiving one), a queued slot call reading those arguments (as the top
# frame only, so our slot bodies stay checked), Qt's container storage grown
# under its own mutex (leaf functions that call only the allocator), and the
# wait condition QThread::wait uses. called_from_lib drops only what Qt's own
# code does through the allocator and memcpy (at thread end and at exit,
# with no frame of ours): every access of our code stays checked, also when
# Qt calls it. A race: suppression of our slots, lambdas or of a whole Qt
# library would hide the races we look for.
#
# One more comes from the programs' exit: QThread::wait() returns when run()
# has returned, before the worker thread's own exit releases its OpenSSL
# state, so OpenSSL's exit-time cleanup on the main thread can free a lock
# that exit is still unlocking. Suppressed by that cleanup's function only.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
jobs=${JOBS:-$(nproc)}
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAUDIT_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  >/dev/null
cmake --build build-tsan -j"$jobs"
tsan_supp=$PWD/build-tsan/tsan.supp
printf '%s\n' 'race:QCoreApplicationPrivate::sendPostedEvents' 'race:QMetaType::destroy' \
  'race:QMetaType::create' 'race:QMetaType::construct' 'race:QMetaCallEvent' \
  'race:QWaitCondition::~QWaitCondition' 'race_top:QtPrivate::FunctorCall' \
  'race:QArrayData::reallocateUnaligned' 'race:QArrayData::allocate' \
  'called_from_lib:libQt6Core.so.6' 'race:CRYPTO_THREAD_lock_free' >"$tsan_supp"
echo "== the suite under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$tsan_supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs"
