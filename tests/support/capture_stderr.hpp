// Captures what a piece of code writes to standard error (the log layer's
// output off the device).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace kvolt::test {

// Runs fn with standard error redirected to a temporary file and returns what
// it wrote.
template <class Fn>
std::string capture_stderr(Fn fn) {
  char name[] = "/tmp/kvolt-stderr-XXXXXX";
  int fd = mkstemp(name);
  std::fflush(stderr);
  int saved = dup(STDERR_FILENO);
  dup2(fd, STDERR_FILENO);
  fn();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fd);
  std::ifstream in(name);
  std::stringstream out;
  out << in.rdbuf();
  std::remove(name);
  return out.str();
}

}  // namespace kvolt::test
