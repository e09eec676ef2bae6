/*
 * Sends the library's log records and its internal failures to the Android log. init_logs sets up
 * both paths: a logger that turns each record into a priority and a text for __android_log_write,
 * and a failure hook that formats the failure with its thread and source position and passes it to
 * util::log. Failures therefore travel through the same logger as ordinary records, at error
 * level.
 */
#include "bridge/logging.hpp"

#include <sys/prctl.h>

#include "platform/android_log.hpp"
#include "util/error.hpp"

namespace kvolt::bridge {

int android_priority(util::LogLevel level) {
  switch (level) {
    case util::LogLevel::trace: return platform::kAndroidLogVerbose;
    case util::LogLevel::debug: return platform::kAndroidLogDebug;
    case util::LogLevel::info: return platform::kAndroidLogInfo;
    case util::LogLevel::warn: return platform::kAndroidLogWarn;
    case util::LogLevel::error: return platform::kAndroidLogError;
  }
  // Reached only when level holds a value outside the enumerators listed above; a new enumerator
  // needs its own case, or its records get this default priority.
  return platform::kAndroidLogDefault;
}

std::string android_log_text(const util::LogRecord& record) {
  std::string text(record.target);
  text += ": ";
  text += record.message;
  return text;
}

std::string failure_record(std::string_view thread_name, const std::string& text,
                           const std::source_location& where) {
  std::string out = "thread '";
  out += thread_name;
  out += "' failed at ";
  out += where.file_name();
  out += ':';
  out += std::to_string(where.line());
  out += ':';
  out += std::to_string(where.column());
  out += " in ";
  out += where.function_name();
  out += ": ";
  out += text;
  return out;
}

// The calling thread's name as the kernel keeps it (at most 15 bytes);
// prctl rather than pthread_getname_np, which older Android releases lack.
std::string current_thread_name() {
  // PR_GET_NAME writes at most 16 bytes including the terminator, so this zeroed buffer always
  // ends in a NUL.
  char name[17] = {};
  if (prctl(PR_GET_NAME, name, 0, 0, 0) != 0 || name[0] == '\0') {
    return "unnamed";
  }
  return name;
}

void init_logs() {
  util::install_logger(
      [](const util::LogRecord& record) {
        std::string text = android_log_text(record);
        __android_log_write(android_priority(record.level), kAndroidLogTag, text.c_str());
      },
      util::LogLevel::trace);
  set_failure_hook([](const std::string& text, const std::source_location& where) {
    util::log(util::LogLevel::error, util::kLogTargetException,
              failure_record(current_thread_name(), text, where), where);
  });
  util::log(util::LogLevel::debug, util::kLogTargetBridge, "logs have been initialized successfully");
}

}  // namespace kvolt::bridge
