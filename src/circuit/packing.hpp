// Packing of bit strings into public inputs, and the matching computations
// outside the circuit that give the verifier the same input values.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "circuit/boolean.hpp"
#include "circuit/constraint_system.hpp"

namespace kvolt::circuit {

// Bits per packed input: the capacity of Fr (254), so every chunk fits below r.
inline constexpr std::size_t kPackingChunkBits = 254;

// Cuts bits into consecutive chunks of 254 (the last may be shorter); for each
// chunk allocates one input x with value sum 2^i bit_i and enforces
// (sum 2^i bit_i) * one = x. Returns the inputs in order.
std::vector<Variable> pack_into_inputs(ConstraintSystem& cs, std::span<const BoolTerm> bits);

// bit i = (bytes[i / 8] >> (i % 8)) & 1; 8 * bytes.size() bits.
std::vector<bool> bytes_to_bits(std::span<const std::uint8_t> bytes);

// The values pack_into_inputs allocates for these bits.
std::vector<Fr> compute_packing(const std::vector<bool>& bits);

}  // namespace kvolt::circuit
