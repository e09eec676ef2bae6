// The commands of kvolt-wallet, one per step a host takes through the
// library's native methods. Each prints its result on `out` and its progress
// on `err`, and throws on failure: UsageError for a bad command line,
// WalletError with the text (and prefix) the native method would put in its
// exception, and InternalFailure unchanged.
#pragma once

#include <istream>
#include <ostream>
#include <string>

#include "arguments.hpp"

namespace kvolt::wallet_cli {

struct Streams {
  std::istream& in;   // secrets given as "-" are read from here
  std::ostream& out;  // results
  std::ostream& err;  // progress
  bool err_is_terminal = false;
};

// The option names that take no value, for parsing before dispatch.
const std::set<std::string>& flag_options();

// Runs command `name` ("init", "checkpoint", "scan", "balance", "address",
// "send", "memo"); UsageError for any other name.
void run_command(const std::string& name, const Arguments& args, Streams& io);

// Text for a terminal: control characters other than newline and tab are
// shown as \xNN, so stored text cannot drive the terminal.
std::string printable(const std::string& text);

}  // namespace kvolt::wallet_cli
