// The two failure channels of the library.
//
// WalletError: an expected failure (bad argument, database error, decoding
// error, insufficient funds) with one human-readable message. Lower layers
// throw it (or a subclass) with their own fixed texts; callers that need a
// different text catch and rethrow.
//
// InternalFailure: a violated invariant. Raised only through internal_failure(),
// which first runs the process-wide failure hook (installed by initLogs) so the
// failure is logged with its thread and source location, then throws. It unwinds
// to the bridge's guarded call and never ends the process.
#pragma once

#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace kvolt {

class WalletError : public std::runtime_error {
 public:
  explicit WalletError(const std::string& message) : std::runtime_error(message) {}
};

class InternalFailure : public std::runtime_error {
 public:
  InternalFailure(const std::string& text, std::source_location where, bool logged = true)
      : std::runtime_error(text), where_(where), logged_(logged) {}
  const std::source_location& where() const { return where_; }
  // False when it was raised inside a DeferredFailureLog and its hook has not run.
  bool logged() const { return logged_; }

 private:
  std::source_location where_;
  bool logged_;
};

// Called with the failure text and location before an InternalFailure unwinds.
using FailureHook = std::function<void(const std::string& text, const std::source_location& where)>;

// Installs (or replaces) the process-wide failure hook. Thread-safe.
void set_failure_hook(FailureHook hook);

// Runs the failure hook, then throws InternalFailure(text).
[[noreturn]] void internal_failure(const std::string& text,
                                   std::source_location where = std::source_location::current());

// While one lives on a thread, internal_failure there throws without running
// the hook: the thread works ahead of a sequence (a scan's read-ahead), and a
// failure belongs in the log only if the sequence reaches it, where
// log_failure runs the hook.
class DeferredFailureLog {
 public:
  DeferredFailureLog();
  ~DeferredFailureLog();
  DeferredFailureLog(const DeferredFailureLog&) = delete;
  DeferredFailureLog& operator=(const DeferredFailureLog&) = delete;
};

// Runs the failure hook for e if it has not run for it.
void log_failure(const InternalFailure& e);

// internal_failure("assertion failed: " + what).
[[noreturn]] void assertion_failed(const char* what, std::source_location where);

// internal_failure("assertion failed: " + what) unless cond holds. The text
// is built out of line, so that a check costs its test alone where it is
// inlined (hot loops check every index).
inline void ensure(bool cond, const char* what,
                   std::source_location where = std::source_location::current()) {
  if (!cond) [[unlikely]] assertion_failed(what, where);
}

}  // namespace kvolt
