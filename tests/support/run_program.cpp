/*
 * Passes input and output through files in a temporary directory, which is removed once both
 * outputs have been read into the result.
 */
#include "support/run_program.hpp"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace kvolt::test {
namespace {

std::string slurp(const std::string& file) {
  std::ifstream f(file, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

ProgramRun run_program(const std::string& command, const std::string& input) {
  const TempDir dir;
  const std::string in = dir.file("stdin"), out = dir.file("stdout"), err = dir.file("stderr");
  // The unnamed stream closes at the end of this statement, so the input is on file before the
  // child starts.
  std::ofstream(in, std::ios::binary) << input;
  const int status = std::system((command + " <" + in + " >" + out + " 2>" + err).c_str());
  // A command the shell cannot find does not throw; it shows up as exit status 127.
  if (status == -1) throw std::runtime_error("cannot start " + command);
  ProgramRun r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

}  // namespace kvolt::test
