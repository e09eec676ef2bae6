#include "prover/parameter_digests.hpp"

// Both come from the build configuration, which checks their form.
#if !defined(KVOLT_SPEND_PARAMS_DIGEST) || !defined(KVOLT_OUTPUT_PARAMS_DIGEST)
#error "KVOLT_SPEND_PARAMS_DIGEST and KVOLT_OUTPUT_PARAMS_DIGEST must be defined by the build"
#endif

namespace kvolt::prover {

const std::string_view kSpendParamsDigest = KVOLT_SPEND_PARAMS_DIGEST;
const std::string_view kOutputParamsDigest = KVOLT_OUTPUT_PARAMS_DIGEST;

static_assert(sizeof(KVOLT_SPEND_PARAMS_DIGEST) == 129 && sizeof(KVOLT_OUTPUT_PARAMS_DIGEST) == 129,
              "a parameter digest is 128 hex digits");

}  // namespace kvolt::prover
