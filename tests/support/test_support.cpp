/*
 * Reads test settings, vector files and hex strings. Loading a vector goes through vector_path,
 * which builds on vectors_dir, so a missing file is reported with its full path before any parsing
 * starts.
 */
#include "support/test_support.hpp"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace kvolt::test {

std::size_t iterations() {
  const char* env = std::getenv("KVOLT_TEST_ITERATIONS");
  // An empty variable counts as unset.
  if (env == nullptr || *env == '\0') return 16;
  return static_cast<std::size_t>(std::strtoull(env, nullptr, 10));
}

// The directory is compiled in through a macro, not looked up at run time.
std::filesystem::path vectors_dir() { return KVOLT_VECTORS_DIR; }

std::filesystem::path vector_path(const std::string& file) {
  const auto path = vectors_dir() / file;
  if (!std::filesystem::is_regular_file(path)) throw std::runtime_error("missing vector file " + path.string());
  return path;
}

nlohmann::json load_vector(const std::string& file) {
  std::ifstream in(vector_path(file));
  if (!in) throw std::runtime_error("cannot open vector file " + file);
  return nlohmann::json::parse(in);
}

std::vector<std::uint8_t> from_hex(const std::string& hex) {
  // Checked first because the size is halved below; "0aff" gives the two bytes 0x0a and 0xff.
  if (hex.size() % 2 != 0) throw std::invalid_argument("odd hex length");
  std::vector<std::uint8_t> out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<std::uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return out;
}

std::string to_hex(const std::uint8_t* data, std::size_t len) {
  static const char* digits = "0123456789abcdef";
  std::string s(2 * len, '0');
  for (std::size_t i = 0; i < len; ++i) {
    // High nibble first, so 0xa5 becomes "a5".
    s[2 * i] = digits[data[i] >> 4];
    s[2 * i + 1] = digits[data[i] & 15];
  }
  return s;
}

}  // namespace kvolt::test
