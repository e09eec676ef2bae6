/*
 * Builds a whole log record in memory, one prefixed line for each line of text, then writes it to
 * standard error.
 */
#include "platform/android_log.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace kvolt::platform {

char android_log_priority_letter(int prio) {
  switch (prio) {
    case kAndroidLogVerbose: return 'V';
    case kAndroidLogDebug: return 'D';
    case kAndroidLogInfo: return 'I';
    case kAndroidLogWarn: return 'W';
    case kAndroidLogError: return 'E';
    case kAndroidLogFatal: return 'F';
    case kAndroidLogSilent: return 'S';
    default: return '?';
  }
}

}  // namespace kvolt::platform

extern "C" int __android_log_write(int prio, const char* tag, const char* text) {
  std::string prefix;
  prefix += kvolt::platform::android_log_priority_letter(prio);
  prefix += '/';
  prefix += tag != nullptr ? tag : "";
  prefix += ": ";

  std::string_view body = text != nullptr ? text : "";
  std::string out;
  std::size_t start = 0;
  // The body runs before the test, so an empty text still gives one prefixed line. A final newline
  // adds no extra line: for "a\n" start becomes 2, which equals the size, and the loop ends.
  do {
    std::size_t end = body.find('\n', start);
    if (end == std::string_view::npos) end = body.size();
    out += prefix;
    out.append(body.substr(start, end - start));
    out += '\n';
    start = end + 1;
  } while (start < body.size());

  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n < 0) {
      // An interrupted write took no bytes, so the same range is tried again. After a partial
      // write, done moves on and only the rest is sent.
      if (errno == EINTR) continue;
      return -errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<int>(done);
}
