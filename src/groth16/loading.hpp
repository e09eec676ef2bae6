// Loading the Spend and Output proving parameters for one send operation.
#pragma once

#include <string>

#include "groth16/parameters.hpp"
#include "groth16/verifier.hpp"

namespace kvolt::groth16 {

// What a send needs to prove: both circuits' parameters and their prepared
// verifying keys (every proof is checked right after it is made). Owned by
// the send operation; read-only while it lasts.
struct SendParameters {
  ProvingParameters spend_params;
  PreparedVerifyingKey spend_vk;
  ProvingParameters output_params;
  PreparedVerifyingKey output_vk;
};

// Opens both files, parses each (query points unchecked) while hashing it,
// reads each to its end so the digest covers the whole file, compares each
// BLAKE2b-512 hex digest with the expected text (exact, case-sensitive), and
// prepares both verifying keys. Every failure is an internal failure:
//   "couldn't load Quorvel spend|output parameters file"
//   "couldn't deserialize Quorvel spend|output parameters file: <cause>"
//   "couldn't finish reading Quorvel spend|output parameter file: <cause>"
//   "Quorvel spend|output parameter file is not correct, please clean your
//    `~/.kvolt-params/` and re-run `fetch-params`."
// Files are closed on every path.
SendParameters load_proving_parameters(const std::string& spend_path, const std::string& spend_digest,
                                    const std::string& output_path, const std::string& output_digest);

}  // namespace kvolt::groth16
