// The command line of kvolt-wallet: a command name followed by --name value
// options and --flag switches.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/bytes.hpp"
#include "util/error.hpp"

namespace kvolt::wallet_cli {

// A mistake in the command line (unknown option, missing or malformed value):
// reported with the usage text.
class UsageError : public WalletError {
 public:
  using WalletError::WalletError;
};

class Arguments {
 public:
  // Parses argv[first..argc) as options. `flags` names the options that take
  // no value; every other option takes the next argument as its value.
  // Throws UsageError for a positional argument, a repeated option or a
  // missing value.
  Arguments(int argc, char** argv, int first, const std::set<std::string>& flags);

  // Throws UsageError naming any option not in `known` (without "--").
  void allow_only(const std::set<std::string>& known) const;

  bool has(const std::string& name) const { return values_.count(name) != 0; }
  // The value of --name; UsageError("missing --name") when absent.
  const std::string& text(const std::string& name) const;
  std::optional<std::string> optional_text(const std::string& name) const;
  // Whole-string decimal integers in the range of the type the host passes
  // (jint, jlong): UsageError("--name must be a 32-bit integer: <text>").
  std::int32_t int32(const std::string& name) const;
  std::int64_t int64(const std::string& name) const;
  // Hexadecimal bytes: UsageError("--name must be hexadecimal").
  util::Bytes hex(const std::string& name) const;

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace kvolt::wallet_cli
