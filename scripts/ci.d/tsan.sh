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
# One more comes from a worker's end: after run() returns, Qt reads the
# worker's meta-object on the worker's thread to emit finished, and
# QThread::wait() on the host's thread returns only after that, under Qt's
# own lock; a host that then deletes the worker looks like a race. Suppressed
# when the moc-made metaObject(), or the QObject private pointer it reads, is
# the top frame only (no code of ours reads that pointer). (OpenSSL's per-thread
# state, which used to race the exit-time cleanup the same way, is released
# by each worker as the last step of run.)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
jobs=${JOBS:-$(nproc)}
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DAUDIT_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
  -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread \
  >/dev/null
cmake --build build-tsan -j"$jobs"
tsan_supp=$PWD/build-tsan/tsan.supp
printf '%s\n' 'race:QCoreApplicationPrivate::sendPostedEvents' 'race:QMetaType::destroy' \
  'race:QMetaType::create' 'race:QMetaType::construct' 'race:QMetaCallEvent' \
  'race:QWaitCondition::~QWaitCondition' 'race_top:QtPrivate::FunctorCall' \
  'race:QArrayData::reallocateUnaligned' 'race:QArrayData::allocate' \
  'called_from_lib:libQt6Core.so.6' 'race_top:metaObject' 'race_top:QScopedPointer<QObjectData' \
  >"$tsan_supp"
echo "== the suite under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$tsan_supp" \
  ctest --test-dir build-tsan --output-on-failure -j"$jobs"
