// Reading the verifying key at the head of a Groth16 parameter file.
#pragma once

#include <string>

#include "groth16/verifier.hpp"

namespace kvolt::check {

// Opens path, reads the verifying key that starts the file (the proving
// queries after it are not read, and the file's digest is not checked: a
// wrong file shows as proofs that fail), and prepares it. Throws WalletError
// "couldn't open parameter file <path>" or "couldn't read the verifying key
// of <path>: <cause>".
groth16::PreparedVerifyingKey load_prepared_verifying_key(const std::string& path);

}  // namespace kvolt::check
