// One-line hints a newcomer needs beside the native methods' error texts,
// which name the failure but not what to do about it here.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "usage_error.hpp"

namespace kvolt::wallet_cli {

// Each returns the hint, or "" when it does not apply. They never create a
// database and never throw.

// When account is not one of the wallet's accounts at path.
std::string account_hint(const std::string& path, std::uint32_t account);
// When the wallet at path has no checkpoint (empty blocks table): a scan
// then expects the chain's first block.
std::string checkpoint_hint(const std::string& path);
// When a scan's error is the chain-break error: how to recover, with the
// rewind height when the error names one.
std::string chain_break_hint(const std::string& error, const std::string& cache, const std::string& path);
// For the texts of a send that fails: the parameter files' (which name a
// folder and a program this project does not have) and the insufficient
// balance's (whose "have" is the verified balance).
std::string send_hint(const std::string& error);

// Runs fn; an error that is not a usage error and for which hint(what) is
// not empty becomes a WalletError of its text and the line "hint: HINT".
template <class F>
auto with_hint(F fn, const std::function<std::string(const std::string&)>& hint) -> decltype(fn()) {
  try {
    return fn();
  } catch (const tools::UsageError&) {
    throw;
  } catch (const std::exception& e) {
    const std::string text = hint(e.what());
    if (text.empty()) throw;
    throw WalletError(std::string(e.what()) + "\nhint: " + text);
  }
}

}  // namespace kvolt::wallet_cli
