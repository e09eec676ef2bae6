// The digests of the parameter files this build accepts: BLAKE2b-512 of the
// whole file, 128 lower-case hex digits, fixed when the library is configured
// (CMake cache variables KVOLT_SPEND_PARAMS_DIGEST and
// KVOLT_OUTPUT_PARAMS_DIGEST). The defaults are the digests of the files
// kvolt-params makes from the published test-network seed: usable on the
// test network only, since whoever knows that seed can forge proofs.
#pragma once

#include <string_view>

namespace kvolt::prover {

// Expected digest of the Spend parameter file (quorvel-spend.params).
extern const std::string_view kSpendParamsDigest;
// Expected digest of the Output parameter file (quorvel-output.params).
extern const std::string_view kOutputParamsDigest;

}  // namespace kvolt::prover
