// Logging set-up of the library (behind initLogs).
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "util/log.hpp"

namespace kvolt::bridge {

inline constexpr const char* kAndroidLogTag = "veltro.native.logs";

// Android priority of a facade level: trace is verbose, the rest map by name.
int android_priority(util::LogLevel level);

// The text of the Android log record for one facade record: "<target>: <message>".
std::string android_log_text(const util::LogRecord& record);

// The record the failure hook writes for an internal failure:
// "thread '<name>' failed at <file>:<line>:<column> in <function>: <text>".
std::string failure_record(std::string_view thread_name, const std::string& text,
                           const std::source_location& where);

// Name of the calling thread, "unnamed" when it has none.
std::string current_thread_name();

// Installs the Android logger (tag kAndroidLogTag, minimum level trace;
// on a second call only its configuration is replaced), installs the
// process-wide failure hook, and logs "logs have been initialized
// successfully" at debug level with target "kvoltwalletsdk".
void init_logs();

}  // namespace kvolt::bridge
