// Word32: a 32-bit word in the circuit as 32 BoolTerms (bit 0 first) with its
// optional value. Operations on constant bits allocate nothing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "circuit/boolean.hpp"
#include "circuit/equality_batcher.hpp"

namespace kvolt::circuit {

struct Word32 {
  std::array<BoolTerm, 32> bits;
  std::optional<std::uint32_t> value;

  // Bit i is Constant((v >> i) & 1).
  static Word32 constant(std::uint32_t v);
  // Exactly 32 terms, least significant first (else internal failure); the
  // value is known when every bit is.
  static Word32 from_bits(std::span<const BoolTerm> bits);

  // New bit i = old bit (i + n) mod 32. No constraints.
  Word32 rotr(unsigned n) const;

  // Bitwise xor, bit 0 first, through BoolTerm::xor_.
  static Word32 xor_(ConstraintSystem& cs, const Word32& a, const Word32& b);

  // Sum mod 2^32 of 2 to 10 operands (else internal failure). Allocates the
  // bits of the full sum (33 for 2 operands, 34 for 3, ...), declares the
  // equality of the operands' and the result's bit sums to the batcher (whose
  // constraint system is used), and keeps the low 32 bits. All-constant
  // operands give a constant word with no allocation.
  static Word32 addmany(EqualityBatcher& batcher, std::span<const Word32> operands);
};

}  // namespace kvolt::circuit
