/*
 * Checks the text that the log call puts on standard error, the letter chosen for each priority,
 * and the result when the write fails. Output is captured for the first check, while the last one
 * swaps the descriptor itself.
 */
#include "platform/android_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/capture_stderr.hpp"

namespace kvolt::platform {
namespace {

using kvolt::test::capture_stderr;

TEST(AndroidLog, WritesOneLogcatLinePerTextLine) {
  int written = 0;
  std::string out = capture_stderr([&] {
    written = __android_log_write(kAndroidLogDebug, "veltro.native.logs", "kvoltwalletsdk: ready");
    __android_log_write(kAndroidLogError, "tag", "first\nsecond");
    __android_log_write(kAndroidLogInfo, nullptr, nullptr);
  });
  // Each line of a multi-line message repeats the priority and tag, and a null tag or text prints
  // as empty.
  EXPECT_EQ(out,
            "D/veltro.native.logs: kvoltwalletsdk: ready\n"
            "E/tag: first\n"
            "E/tag: second\n"
            "I/: \n");
  // The result counts the whole emitted line, prefix and newline included.
  EXPECT_EQ(written, static_cast<int>(std::string("D/veltro.native.logs: kvoltwalletsdk: ready\n").size()));
}

TEST(AndroidLog, PriorityLetters) {
  // Only 2 to 8 have letters; values on either side, negatives included, give '?'.
  const std::pair<int, char> cases[] = {{0, '?'}, {1, '?'}, {2, 'V'}, {3, 'D'}, {4, 'I'},
                                        {5, 'W'}, {6, 'E'}, {7, 'F'}, {8, 'S'}, {99, '?'}, {-1, '?'}};
  for (auto [prio, letter] : cases) EXPECT_EQ(android_log_priority_letter(prio), letter) << prio;
}

TEST(AndroidLog, ReportsAnUnwritableStandardError) {
  int saved = dup(STDERR_FILENO);
  // Writing to a read-only descriptor fails, which forces the error path.
  int ro = open("/dev/null", O_RDONLY);
  dup2(ro, STDERR_FILENO);
  int rc = __android_log_write(kAndroidLogWarn, "t", "x");
  // Standard error is restored before the check so that later output reaches it again.
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(ro);
  EXPECT_LT(rc, 0);
}

}  // namespace
}  // namespace kvolt::platform
