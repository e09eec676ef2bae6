// The logging facade: leveled records with a target, handed to one
// process-wide sink.
//
// Until a sink is installed (the bridge's initLogs does it) every record is
// dropped. The configuration (sink and minimum level) sits behind a
// reader-writer lock: logging takes the shared side, installation the
// exclusive side, so records from many threads never block one another.
#pragma once

#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace kvolt::util {

// Severity, lowest first.
enum class LogLevel { trace, debug, info, warn, error };

// Targets used across the library.
inline constexpr std::string_view kLogTargetBridge = "kvoltwalletsdk";
inline constexpr std::string_view kLogTargetSql = "kvoltwalletsdk::sql";
inline constexpr std::string_view kLogTargetException = "kvoltwalletsdk::utils::exception";

// One log record. The views are valid only for the duration of the sink call.
struct LogRecord {
  LogLevel level;
  std::string_view target;
  std::string_view message;
  std::source_location where;
};

// Receives every record at or above the minimum level. Called concurrently
// from any thread; must not log itself and should not throw (an exception it
// throws is swallowed).
using LogSink = std::function<void(const LogRecord&)>;

// Installs sink with the given minimum level. Returns false when a sink was
// already installed, in which case only the configuration is replaced and the
// replacement is reported through the new sink at debug level.
bool install_logger(LogSink sink, LogLevel min_level);

// Removes the sink, so records are dropped again. For tests only.
void uninstall_logger();

// True when a record of this level would reach a sink; lets callers skip
// building expensive messages.
bool log_enabled(LogLevel level);

// Hands one record to the sink, or drops it. Never throws.
void log(LogLevel level, std::string_view target, std::string_view message,
         std::source_location where = std::source_location::current());

// Lower-case name of a level ("trace" ... "error").
std::string_view to_string(LogLevel level);

}  // namespace kvolt::util
