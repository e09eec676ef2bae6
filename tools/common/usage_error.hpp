// The two ways a command line ends a tool before it starts its work.
#pragma once

#include "util/error.hpp"

namespace kvolt::tools {

// A mistake in the command line (unknown option, missing or malformed
// value): the tool prints it with its usage and exits with status 2.
class UsageError : public WalletError {
 public:
  using WalletError::WalletError;
};

// "--help" or "-h" where an option may stand: the tool prints its help text
// on standard output and exits with status 0.
struct HelpRequested {};

}  // namespace kvolt::tools
