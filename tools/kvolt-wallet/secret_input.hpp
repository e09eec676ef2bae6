// Reading a secret (seed, spending key) from standard input.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace kvolt::wallet_cli {

// The first line of `in` (absent at end of input). When `terminal` is set,
// `in` is the terminal on standard input: `prompt` is written on `err` first
// and the terminal's echo is off while the line is typed, so the secret is
// never shown.
std::optional<std::string> read_secret_line(std::istream& in, std::ostream& err, bool terminal,
                                            const std::string& prompt);

}  // namespace kvolt::wallet_cli
