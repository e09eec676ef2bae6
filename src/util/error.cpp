/*
 * Reports violated invariants by running a process-wide hook and then throwing, with a per-thread
 * count that postpones the hook until log_failure.
 */
#include "util/error.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace kvolt {
namespace {

std::mutex hook_mutex;
std::shared_ptr<const FailureHook> hook;
// A count, so that nested DeferredFailureLog objects keep deferring until the outermost ends.
thread_local int deferred_depth = 0;

void run_hook(const std::string& text, const std::source_location& where) {
  std::shared_ptr<const FailureHook> current;
  {
    std::lock_guard lock(hook_mutex);
    // The copy keeps the hook alive if another thread replaces it, and calling it outside the lock
    // lets a hook call set_failure_hook without deadlock.
    current = hook;
  }
  if (current && *current) {
    try {
      (*current)(text, where);
    } catch (...) {
      // Logging must never replace the failure being reported.
    }
  }
}

}  // namespace

DeferredFailureLog::DeferredFailureLog() { ++deferred_depth; }
DeferredFailureLog::~DeferredFailureLog() { --deferred_depth; }

void log_failure(const InternalFailure& e) {
  if (!e.logged()) run_hook(e.what(), e.where());
}

void set_failure_hook(FailureHook h) {
  auto next = std::make_shared<const FailureHook>(std::move(h));
  std::lock_guard lock(hook_mutex);
  hook = std::move(next);
}

void internal_failure(const std::string& text, std::source_location where) {
  if (deferred_depth > 0) throw InternalFailure(text, where, false);
  run_hook(text, where);
  throw InternalFailure(text, where);
}

void assertion_failed(const char* what, std::source_location where) {
  internal_failure(std::string("assertion failed: ") + what, where);
}

}  // namespace kvolt
