// Running a program as a child process and collecting what it wrote.
#pragma once

#include <string>

namespace kvolt::test {

struct ProgramRun {
  int status = -1;  // exit status; -1 when the program did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs a shell command line (arguments already quoted where needed) with
// `input` on its standard input.
ProgramRun run_program(const std::string& command, const std::string& input = "");

}  // namespace kvolt::test
