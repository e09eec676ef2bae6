/*
 * Keeps one process-wide sink and minimum level, and filters every record against them. Logging
 * holds the shared lock for the whole sink call, so installing or removing a sink waits for
 * running calls to return, and a sink is not destroyed while in use. That is also why a sink must
 * not install or remove one itself.
 */
#include "util/log.hpp"

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace kvolt::util {
namespace {

struct LoggerConfig {
  LogSink sink;
  LogLevel min_level = LogLevel::trace;
};

std::shared_mutex config_mutex;
std::unique_ptr<LoggerConfig> config;  // null until install_logger

}  // namespace

bool install_logger(LogSink sink, LogLevel min_level) {
  bool first;
  {
    std::unique_lock lock(config_mutex);
    first = config == nullptr;
    config = std::make_unique<LoggerConfig>(LoggerConfig{std::move(sink), min_level});
  }
  // Reported after the block has released the exclusive lock: log takes the same mutex, which is
  // not recursive.
  if (!first) {
    log(LogLevel::debug, kLogTargetBridge,
        "a logger was already installed; only its configuration has been replaced");
  }
  return first;
}

void uninstall_logger() {
  std::unique_lock lock(config_mutex);
  config.reset();
}

bool log_enabled(LogLevel level) {
  std::shared_lock lock(config_mutex);
  return config != nullptr && config->sink && level >= config->min_level;
}

void log(LogLevel level, std::string_view target, std::string_view message,
         std::source_location where) {
  std::shared_lock lock(config_mutex);
  if (config == nullptr || !config->sink || level < config->min_level) return;
  try {
    config->sink(LogRecord{level, target, message, where});
  } catch (...) {
    // A failing sink must not turn logging into a failure of the caller.
  }
}

std::string_view to_string(LogLevel level) {
  switch (level) {
    case LogLevel::trace: return "trace";
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::warn: return "warn";
    case LogLevel::error: return "error";
  }
  return "unknown";
}

}  // namespace kvolt::util
