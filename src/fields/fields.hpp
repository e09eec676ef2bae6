// The three prime fields: Fr (BLS12-381 scalars, Jubjub coordinates), Fs
// (Jubjub scalars) and Fq (BLS12-381 base field).
#pragma once

#include "fields/field_error.hpp"
#include "fields/fp.hpp"
#include "fields/params.hpp"
#include "fields/repr.hpp"

namespace kvolt::fields {

using Fr = Fp<FrParams>;
using Fs = Fp<FsParams>;
using Fq = Fp<FqParams>;

}  // namespace kvolt::fields
