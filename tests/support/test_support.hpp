// Shared helpers for the unit tests: vector files, hex, iteration count.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "util/error.hpp"

namespace kvolt::test {

// Number of iterations random tests take: KVOLT_TEST_ITERATIONS, default 16.
// Kept small by default so the suite stays fast on two cores.
std::size_t iterations();

// Directory of the independently computed vectors (tests/vectors unless the
// build sets KVOLT_VECTORS_DIR elsewhere).
std::filesystem::path vectors_dir();

// Path of a vector file; throws (failing the test) when the file is missing,
// so an incomplete vector directory can never pass as skipped tests.
std::filesystem::path vector_path(const std::string& file);

// Parses a JSON vector file; throws (failing the test) when it cannot be read.
nlohmann::json load_vector(const std::string& file);

std::vector<std::uint8_t> from_hex(const std::string& hex);
std::string to_hex(const std::uint8_t* data, std::size_t len);
template <class Bytes>
std::string to_hex(const Bytes& b) { return to_hex(b.data(), b.size()); }

// Runs f and returns the text of the WalletError it throws, "" when it throws
// none (any other exception passes through).
template <class F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const WalletError& e) {
    return e.what();
  }
  return "";
}

}  // namespace kvolt::test
