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

using tools::Arguments;
using tools::UsageError;

struct Streams {
  std::istream& in;   // secrets given as "-" are read from here
  std::ostream& out;  // results
  std::ostream& err;  // progress, prompts and hints
  bool err_is_terminal = false;
  bool in_is_terminal = false;  // secrets are then prompted for and typed without echo
};

// The options' kinds (those that take no value), for parsing before dispatch.
const tools::OptionKinds& option_kinds();

// Runs command `name` ("init", "checkpoint", "scan", "rewind", "balance",
// "address", "keys", "send", "memo", "memos"); UsageError for any other name.
void run_command(const std::string& name, const Arguments& args, Streams& io);

}  // namespace kvolt::wallet_cli
