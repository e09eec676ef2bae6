// Wallet operations in a child process (fork), so that tests can kill them
// at any point or run several at once. The child reports the operation's
// error text through a pipe and leaves with _exit, running nothing of the
// parent's.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "store/scan_loop.hpp"

namespace kvolt::reliability {

struct ScanOutcome {
  bool killed = false;  // ended by SIGKILL
  int exit_code = 0;    // 0: the scan succeeded; 3: it threw (message holds the text)
  std::string message;
};

class ChildProcess {
 public:
  // Forks a child that runs body. With a barrier (a pipe's read and write
  // ends), the child closes its copy of the write end and waits for end of
  // file on the read end, which comes once the parent closes its own write
  // end: every child so started begins at the same moment.
  explicit ChildProcess(const std::function<void()>& body, const int* barrier = nullptr) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      close(fds[0]);
      if (barrier != nullptr) {
        close(barrier[1]);
        char c;
        while (read(barrier[0], &c, 1) > 0) {
        }
      }
      std::string message;
      int code = 0;
      try {
        body();
      } catch (const std::exception& e) {
        message = e.what();
        code = 3;
      } catch (...) {
        message = "unknown exception";
        code = 4;
      }
      for (std::size_t off = 0; off < message.size();) {
        const ssize_t n = write(fds[1], message.data() + off, message.size() - off);
        if (n <= 0) break;
        off += static_cast<std::size_t>(n);
      }
      _exit(code);
    }
    close(fds[1]);
    fd_ = fds[0];
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait();
    }
  }

  void kill_now() { kill(pid_, SIGKILL); }

  // True once the child has ended (without reaping it).
  bool ended() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
  }

  // Reaps the child and collects its report.
  ScanOutcome wait() {
    ScanOutcome out;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    char buf[512];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) out.message.append(buf, static_cast<std::size_t>(n));
    close(fd_);
    out.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  }

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
};

// A scan of cache into data in a child process.
class ScanProcess : public ChildProcess {
 public:
  ScanProcess(const std::string& cache, const std::string& data, const int* barrier = nullptr,
              const store::ScanOptions& options = {})
      : ChildProcess([&cache, &data, &options] { store::scan_cached_blocks(cache, data, {}, options); }, barrier) {}
};

}  // namespace kvolt::reliability
