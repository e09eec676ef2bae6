/*
 * Parses and prepares a verifying key, naming the path when the open or the parse fails; preparing
 * runs outside the try, so an error from it would arrive without that prefix.
 */
#include "verifying_key_file.hpp"

#include "groth16/hashing_reader.hpp"
#include "groth16/parameters.hpp"
#include "util/error.hpp"

namespace kvolt::check {

groth16::PreparedVerifyingKey load_prepared_verifying_key(const std::string& path) {
  const std::unique_ptr<groth16::FileReader> file = groth16::FileReader::open(path);
  if (!file) throw WalletError("couldn't open parameter file " + path);
  groth16::VerifyingKey vk;
  try {
    vk = groth16::read_verifying_key(*file);
  } catch (const WalletError& e) {
    throw WalletError("couldn't read the verifying key of " + path + ": " + e.what());
  }
  return groth16::prepare_key(vk);
}

}  // namespace kvolt::check
