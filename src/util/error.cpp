#include "util/error.hpp"

#include <memory>
#include <mutex>
#include <utility>

namespace kvolt {
namespace {

std::mutex hook_mutex;
std::shared_ptr<const FailureHook> hook;

}  // namespace

void set_failure_hook(FailureHook h) {
  auto next = std::make_shared<const FailureHook>(std::move(h));
  std::lock_guard lock(hook_mutex);
  hook = std::move(next);
}

void internal_failure(const std::string& text, std::source_location where) {
  std::shared_ptr<const FailureHook> current;
  {
    std::lock_guard lock(hook_mutex);
    current = hook;
  }
  if (current && *current) {
    try {
      (*current)(text, where);
    } catch (...) {
      // Logging must never replace the failure being reported.
    }
  }
  throw InternalFailure(text, where);
}

}  // namespace kvolt
