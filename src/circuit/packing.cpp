/*
 * Packs bits into field elements twice over: as constrained public inputs inside the circuit, and
 * as plain values outside it. Both loops must agree on chunk size, bit order and weights, or the
 * verifier's inputs differ from the proved ones.
 */
#include "circuit/packing.hpp"

#include <algorithm>
#include <string>

#include "circuit/num.hpp"

namespace kvolt::circuit {

std::vector<Variable> pack_into_inputs(ConstraintSystem& cs, std::span<const BoolTerm> bits) {
  std::vector<Variable> inputs;
  for (std::size_t start = 0, chunk = 0; start < bits.size(); start += kPackingChunkBits, ++chunk) {
    // The last chunk takes what remains: 512 bits give chunks of 254, 254 and 4, hence three
    // inputs. An empty bit string gives none.
    const std::size_t end = std::min(bits.size(), start + kPackingChunkBits);
    NumTerm num = NumTerm::zero();
    Fr coeff = Fr::one();
    for (std::size_t i = start; i < end; ++i) {
      num.add_bool_with_coeff(bits[i], coeff);
      coeff.double_in_place();
    }
    Namespace ns(cs, "chunk", chunk);
    Variable x = cs.alloc_input("input", [&] { return assigned(num.value); });
    cs.enforce("packing constraint", num.lc(Fr::one()), LinearCombination::of(ConstraintSystem::one()),
               LinearCombination::of(x));
    inputs.push_back(x);
  }
  return inputs;
}

std::vector<bool> bytes_to_bits(std::span<const std::uint8_t> bytes) {
  std::vector<bool> bits;
  bits.reserve(bytes.size() * 8);
  // Bits come out least significant first within each byte, so the byte 0x05 yields 1, 0, 1 and
  // then five zeros.
  for (std::size_t i = 0; i < bytes.size() * 8; ++i) bits.push_back(((bytes[i / 8] >> (i % 8)) & 1) != 0);
  return bits;
}

std::vector<Fr> compute_packing(const std::vector<bool>& bits) {
  std::vector<Fr> out;
  for (std::size_t start = 0; start < bits.size(); start += kPackingChunkBits) {
    const std::size_t end = std::min(bits.size(), start + kPackingChunkBits);
    Fr acc = Fr::zero();
    // The weight restarts at 1 for each chunk, as it does in pack_into_inputs.
    Fr coeff = Fr::one();
    for (std::size_t i = start; i < end; ++i) {
      if (bits[i]) acc += coeff;
      coeff.double_in_place();
    }
    out.push_back(acc);
  }
  return out;
}

}  // namespace kvolt::circuit
