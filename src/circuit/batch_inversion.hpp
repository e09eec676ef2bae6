// Inverting many witness values with one field inversion (Montgomery's
// trick): the gadgets' chains of point operations compute their values
// outside the circuit this way instead of dividing at every step.
#pragma once

#include <span>
#include <vector>

#include "fields/fields.hpp"

namespace kvolt::circuit {

// Replaces every element by its inverse: prefix products, one inversion of
// the whole product, then a walk back. Returns false, changing nothing, when
// some element is zero.
inline bool invert_all(std::span<fields::Fr> values) {
  using fields::Fr;
  std::vector<Fr> prefix(values.size());
  Fr acc = Fr::one();
  for (std::size_t k = 0; k < values.size(); ++k) {
    prefix[k] = acc;
    acc *= values[k];
  }
  if (acc.is_zero()) return false;
  Fr inv = acc.inverse();  // walking back: (v_0 ... v_k)^-1
  for (std::size_t k = values.size(); k-- > 0;) {
    const Fr v = values[k];
    values[k] = inv * prefix[k];
    inv *= v;
  }
  return true;
}

}  // namespace kvolt::circuit
