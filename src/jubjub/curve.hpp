// The curve constants d, A, 2A and scale. They are needed by the group law
// itself, so they live apart from JubjubConstants (whose construction uses the
// group law) in their own once-only static.
#pragma once

#include "fields/fields.hpp"

namespace kvolt::jubjub {

struct CurveConstants {
  fields::Fr curve_d;     // d = -10240/10241
  fields::Fr curve_2d;    // 2*d
  fields::Fr mont_a;      // A = 40962
  fields::Fr mont_2a;     // 2*A
  fields::Fr mont_scale;  // scale, scale^2 = -4/(1 + d)
};

// Built from the decimal texts on first use (thread-safe), never freed.
const CurveConstants& curve_constants();

}  // namespace kvolt::jubjub
