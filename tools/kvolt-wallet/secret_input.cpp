#include "secret_input.hpp"

#include <termios.h>
#include <unistd.h>

namespace kvolt::wallet_cli {

namespace {

// Turns the echo of the terminal on standard input off for its lifetime.
class EchoOff {
 public:
  EchoOff() {
    if (tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
  }
  ~EchoOff() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

}  // namespace

std::optional<std::string> read_secret_line(std::istream& in, std::ostream& err, bool terminal,
                                            const std::string& prompt) {
  std::string line;
  if (!terminal) {
    if (!std::getline(in, line)) return std::nullopt;
    return line;
  }
  bool read = false;
  {
    // Echo off before the prompt: whatever is typed after it is not shown.
    const EchoOff quiet;
    err << prompt << std::flush;
    read = static_cast<bool>(std::getline(in, line));
  }
  err << "\n" << std::flush;  // the newline typed was not echoed
  if (!read) return std::nullopt;
  return line;
}

}  // namespace kvolt::wallet_cli
