// The logging facade, the Android logger installed by initLogs, and the
// failure hook.
#include "bridge/logging.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture_stderr.hpp"

#include "util/error.hpp"
#include "util/log.hpp"

namespace kvolt::bridge {
namespace {

using kvolt::test::capture_stderr;

using util::LogLevel;

struct Captured {
  // The target and message are copied into strings of their own, so a captured record can be
  // examined after the sink has returned.
  LogLevel level;
  std::string target, message;
};

class LoggingTest : public ::testing::Test {
 protected:
  // The logger and the failure hook are process-wide. Left installed, a sink from capture() would
  // keep pointing to a destroyed fixture and receive records from later tests.
  void TearDown() override {
    util::uninstall_logger();
    set_failure_hook({});
  }

  // The lock allows the sink to be called from several threads at once.
  util::LogSink capture() {
    return [this](const util::LogRecord& r) {
      std::lock_guard lock(mutex);
      records.push_back({r.level, std::string(r.target), std::string(r.message)});
    };
  }

  std::mutex mutex;
  std::vector<Captured> records;
};

TEST_F(LoggingTest, RecordsBeforeInstallationAreDropped) {
  util::log(LogLevel::error, util::kLogTargetBridge, "lost");
  EXPECT_FALSE(util::log_enabled(LogLevel::error));
  // True means that no logger was installed before; a replacement returns false, as the test of a
  // second installation shows.
  EXPECT_TRUE(util::install_logger(capture(), LogLevel::trace));
  util::log(LogLevel::trace, util::kLogTargetSql, "kept");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "kept");
  EXPECT_EQ(records[0].target, "kvoltwalletsdk::sql");
}

// The minimum is inclusive: with warn, the warn and error records arrive and the three lower
// levels are dropped.
TEST_F(LoggingTest, MinimumLevelFilters) {
  util::install_logger(capture(), LogLevel::warn);
  for (LogLevel l : {LogLevel::trace, LogLevel::debug, LogLevel::info, LogLevel::warn, LogLevel::error}) {
    util::log(l, "t", std::string(util::to_string(l)));
  }
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].message, "warn");
  EXPECT_EQ(records[1].message, "error");
}

TEST_F(LoggingTest, SecondInstallationReplacesTheConfigurationAndSaysSo) {
  std::vector<std::string> first;
  util::install_logger([&](const util::LogRecord& r) { first.emplace_back(r.message); }, LogLevel::error);
  EXPECT_FALSE(util::install_logger(capture(), LogLevel::trace));
  EXPECT_TRUE(first.empty());
  // The notice about the replacement goes to the new sink. It is a debug record, so it is seen
  // here only because the new minimum is trace.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::debug);
  EXPECT_EQ(records[0].message, "a logger was already installed; only its configuration has been replaced");
}

// Logging must not add a failure of its own to the code that logs, so an exception from the sink
// stops inside util::log.
TEST_F(LoggingTest, AThrowingSinkIsContained) {
  util::install_logger([](const util::LogRecord&) { throw std::runtime_error("sink broke"); },
                       LogLevel::trace);
  EXPECT_NO_THROW(util::log(LogLevel::info, "t", "m"));
}

TEST_F(LoggingTest, ConcurrentRecordsAndReinstallation) {
  std::atomic<int> delivered{0};
  auto counting = [&](const util::LogRecord&) { delivered.fetch_add(1); };
  util::install_logger(counting, LogLevel::info);
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([] {
      for (int i = 0; i < 2000; ++i) util::log(LogLevel::info, "t", "m");
    });
  }
  // Runs on the main thread while the writers are logging, so replacement and delivery overlap. A
  // record lost during a swap would leave the total below 4 x 2000 = 8000.
  for (int i = 0; i < 200; ++i) util::install_logger(counting, LogLevel::info);
  for (auto& w : writers) w.join();
  // Every record reached a sink (each reinstallation adds one debug record,
  // filtered out by the info minimum).
  EXPECT_EQ(delivered.load(), 8000);
}

TEST_F(LoggingTest, AndroidRecordMapping) {
  // The numbers are Android's own log priorities, from VERBOSE at 2 to ERROR at 6.
  EXPECT_EQ(android_priority(LogLevel::trace), 2);
  EXPECT_EQ(android_priority(LogLevel::debug), 3);
  EXPECT_EQ(android_priority(LogLevel::info), 4);
  EXPECT_EQ(android_priority(LogLevel::warn), 5);
  EXPECT_EQ(android_priority(LogLevel::error), 6);
  util::LogRecord r{LogLevel::info, "kvoltwalletsdk::sql", "Selected note with value 5",
                    std::source_location::current()};
  EXPECT_EQ(android_log_text(r), "kvoltwalletsdk::sql: Selected note with value 5");
}

TEST_F(LoggingTest, ThreadNames) {
  std::string named, unnamed;
  // Each thread names itself and writes to its own string; the strings are read only after both
  // joins, so no lock is needed.
  std::thread a([&] {
    pthread_setname_np(pthread_self(), "scan-worker");
    named = current_thread_name();
  });
  std::thread b([&] {
    // An empty name counts as no name, which makes current_thread_name fall back to "unnamed".
    pthread_setname_np(pthread_self(), "");
    unnamed = current_thread_name();
  });
  a.join();
  b.join();
  EXPECT_EQ(named, "scan-worker");
  EXPECT_EQ(unnamed, "unnamed");
}

TEST_F(LoggingTest, InitLogsWritesToTheAndroidLogAndHooksFailures) {
  int failure_line = 0;
  std::string out = capture_stderr([&] {
    init_logs();
    std::thread t([&] {
      pthread_setname_np(pthread_self(), "probe");
      try {
        // Yields the line of the internal_failure call, which must stay directly below; a line
        // inserted between them breaks the expected location.
        failure_line = __LINE__ + 1;
        // The exception is caught at once, yet the failure must still be logged: the hook reports
        // it whether or not anyone handles it.
        internal_failure("Couldn't get Java string!: null string reference");
      } catch (const InternalFailure&) {
      }
    });
    t.join();
  });
  // Stops at the colon after the line number. What follows is left open, and the message is looked
  // for separately further down.
  std::string expected_failure = "E/veltro.native.logs: kvoltwalletsdk::utils::exception: thread 'probe' failed at " +
                                 std::string(__FILE__) + ":" + std::to_string(failure_line) + ":";
  std::istringstream lines(out);
  std::string first, second, rest;
  std::getline(lines, first);
  std::getline(lines, second);
  std::getline(lines, rest);
  EXPECT_EQ(first, "D/veltro.native.logs: kvoltwalletsdk: logs have been initialized successfully");
  EXPECT_EQ(second.rfind(expected_failure, 0), 0u) << second;
  EXPECT_NE(second.find(": Couldn't get Java string!: null string reference"), std::string::npos) << second;
  // The output must consist of exactly two lines, so a failure logged twice would show up here.
  EXPECT_TRUE(rest.empty()) << rest;
}

}  // namespace
}  // namespace kvolt::bridge
