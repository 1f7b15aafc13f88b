// The catch-all used by every operation that "logs the failure and returns
// what it has": run a body, and on any exception write the operation's error
// line with the exception's text as the variable. A failed allocation is
// the exception no operation goes on from: it passes through every catch-all
// that turns other failures into a value, up to the worker, which fails the
// page with "out of memory" (a page measured on what was allocated before
// would pass for a shorter page).
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "common/log.h"

namespace audit {

// The text of the exception in flight ("unknown error" for non-standard ones,
// kOutOfMemory for a failed allocation).
AUDIT_EXPORT std::string current_error_text();

// The reason a failed allocation gives: short enough to be held without
// allocating.
inline constexpr char kOutOfMemory[] = "out of memory";

// Runs body(); returns true when it completed. On an exception writes
// `error_message` with the exception's text at error level and returns false;
// a failed allocation (std::bad_alloc) goes on to the caller, unlogged.
template <typename F>
bool guarded(const Logging& who, std::string_view error_message, F&& body) {
  try {
    std::forward<F>(body)();
    return true;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    who.log("error", error_message, current_error_text());
    return false;
  }
}

// Runs body() and returns its result; on an exception writes the error line
// and lets the exception through to the caller.
template <typename F>
decltype(auto) guarded_rethrow(const Logging& who, std::string_view error_message, F&& body) {
  try {
    return std::forward<F>(body)();
  } catch (...) {
    who.log("error", error_message, current_error_text());
    throw;
  }
}

}  // namespace audit
