// The value commitment inside the Spend and Output circuits.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "circuit/boolean.hpp"
#include "circuit/constraint_system.hpp"

namespace kvolt::circuit {

// The opening of a value commitment cv = [value] G_value + [rcv] G_value_rand.
struct ValueCommitmentOpening {
  std::uint64_t value = 0;  // pebbits
  fields::Fs rcv;
};

// Allocates the 64 value bits, V = fixed_base(G_value, value bits), the 252
// rcv bits, R = fixed_base(G_value_rand, rcv bits), cv = V + R (V the
// receiver), and makes cv.x, cv.y public inputs. Returns the value bits.
std::vector<BoolTerm> expose_value_commitment(ConstraintSystem& cs, const std::optional<ValueCommitmentOpening>& opening);

}  // namespace kvolt::circuit
