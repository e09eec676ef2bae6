/*
 * Builds the commitment as the sum of two fixed-base products and makes it public, handing back
 * the value bits so that the caller can bind the same value in further constraints.
 */
#include "circuit/value_commitment.hpp"

#include "circuit/ecc.hpp"

namespace kvolt::circuit {

std::vector<BoolTerm> expose_value_commitment(ConstraintSystem& cs, const std::optional<ValueCommitmentOpening>& opening) {
  std::optional<std::uint64_t> value;
  std::optional<fields::Fs> rcv;
  // With no opening both optionals stay empty, yet the gadgets below are called in the same order,
  // so synthesis without a witness follows the same path.
  if (opening) {
    value = opening->value;
    rcv = opening->rcv;
  }
  std::vector<BoolTerm> value_bits;
  {
    Namespace ns(cs, "value bits");
    value_bits = u64_into_bits(cs, value);
  }
  CircuitEdwardsPoint v = [&] {
    Namespace ns(cs, "compute the value in the exponent");
    return fixed_base_multiplication(cs, jubjub::FixedGenerator::G_value, value_bits);
  }();
  std::vector<BoolTerm> rcv_bits;
  {
    Namespace ns(cs, "rcv");
    rcv_bits = field_into_bits<fields::Fs>(cs, rcv);
  }
  CircuitEdwardsPoint r = [&] {
    Namespace ns(cs, "computation of rcv");
    return fixed_base_multiplication(cs, jubjub::FixedGenerator::G_value_rand, rcv_bits);
  }();
  CircuitEdwardsPoint cv = [&] {
    Namespace ns(cs, "computation of cv");
    return v.add(cs, r);
  }();
  {
    Namespace ns(cs, "commitment point");
    cv.inputize(cs);
  }
  return value_bits;
}

}  // namespace kvolt::circuit
