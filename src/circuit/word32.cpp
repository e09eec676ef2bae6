/*
 * Implements 32-bit word operations on circuit bits, carrying the plain value beside them when it
 * is known. Rotation just reorders existing bits and xor works bit by bit. Addition allocates
 * fresh result bits and ties them to the operands through one equality placed in the batcher.
 */
#include "circuit/word32.hpp"

#include <string>
#include <vector>

namespace kvolt::circuit {

Word32 Word32::constant(std::uint32_t v) {
  Word32 w;
  for (unsigned i = 0; i < 32; ++i) w.bits[i] = BoolTerm::constant(((v >> i) & 1) != 0);
  w.value = v;
  return w;
}

Word32 Word32::from_bits(std::span<const BoolTerm> bits) {
  ensure(bits.size() == 32, "a 32-bit word needs 32 bits");
  Word32 w;
  std::uint32_t v = 0;
  // One unknown bit leaves the whole value unset, though the terms are still copied.
  bool known = true;
  for (unsigned i = 0; i < 32; ++i) {
    w.bits[i] = bits[i];
    std::optional<bool> b = bits[i].value();
    if (!b) {
      known = false;
    } else if (*b) {
      v |= std::uint32_t{1} << i;
    }
  }
  if (known) w.value = v;
  return w;
}

Word32 Word32::rotr(unsigned n) const {
  n %= 32;
  Word32 w;
  for (unsigned i = 0; i < 32; ++i) w.bits[i] = bits[(i + n) % 32];
  // Zero is handled apart because shifting a 32-bit value by 32 is undefined. As an example,
  // rotr(8) of 0x00000001 gives 0x01000000: new bit 24 takes old bit (24 + 8) % 32 = 0.
  if (value) w.value = n == 0 ? *value : (*value >> n) | (*value << (32 - n));
  return w;
}

Word32 Word32::xor_(ConstraintSystem& cs, const Word32& a, const Word32& b) {
  Word32 w;
  for (unsigned i = 0; i < 32; ++i) w.bits[i] = BoolTerm::xor_(cs, a.bits[i], b.bits[i]);
  if (a.value && b.value) w.value = *a.value ^ *b.value;
  return w;
}

Word32 Word32::addmany(EqualityBatcher& batcher, std::span<const Word32> operands) {
  ensure(operands.size() >= 2 && operands.size() <= 10, "addmany operand count");
  ConstraintSystem& cs = batcher.cs();

  // The largest possible sum, not the actual one, fixes how many result bits are allocated, so the
  // shape is independent of the witness. Three operands give 0x2FFFFFFFD, hence 34 bits; ten give
  // 36, the capacity reserved below.
  std::uint64_t max = static_cast<std::uint64_t>(operands.size()) * 0xFFFFFFFFull;
  std::uint64_t total = 0;
  bool known = true;
  bool all_constant = true;
  for (const Word32& op : operands) {
    if (op.value) {
      total += *op.value;
    } else {
      known = false;
    }
    for (const BoolTerm& bit : op.bits) all_constant &= bit.is_constant();
  }

  std::optional<std::uint64_t> sum;
  if (known) sum = total;
  if (all_constant && sum) return constant(static_cast<std::uint32_t>(*sum));

  std::vector<BoolTerm> result_bits;
  result_bits.reserve(36);
  for (unsigned i = 0; max != 0; ++i, max >>= 1) {
    std::optional<bool> b;
    if (sum) b = ((*sum >> i) & 1) != 0;
    result_bits.push_back(BoolTerm::is(BitVariable::alloc(cs, b)));
  }

  // sum over operands of sum_j 2^j bit_j = sum_i 2^i result_i, each side
  // written straight into the batcher at its place.
  const EqualityBatcher::Slot slot = batcher.place(result_bits.size());
  for (const Word32& op : operands) {
    for (std::size_t j = 0; j < op.bits.size(); ++j) op.bits[j].add_lc_to(slot.left, slot.powers[j]);
  }
  for (std::size_t i = 0; i < result_bits.size(); ++i) slot.right.add(result_bits[i].bit().variable, slot.powers[i]);

  // Bits from 32 up are left out of the word but remain in the equality above; without them a sum
  // that overflows 32 bits could not balance.
  Word32 w = from_bits(std::span<const BoolTerm>(result_bits).first(32));
  if (sum) w.value = static_cast<std::uint32_t>(*sum);
  return w;
}

}  // namespace kvolt::circuit
