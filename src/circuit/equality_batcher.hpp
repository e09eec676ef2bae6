// EqualityBatcher: merges equalities of small numbers (each below 2^k) into
// few constraints by packing them side by side into one Fr equation. Used by
// the 32-bit word additions of one BLAKE2s compression.
#pragma once

#include <cstddef>
#include <span>

#include "circuit/constraint_system.hpp"

namespace kvolt::circuit {

class EqualityBatcher {
 public:
  explicit EqualityBatcher(ConstraintSystem& cs) : cs_(cs) {}
  EqualityBatcher(const EqualityBatcher&) = delete;
  EqualityBatcher& operator=(const EqualityBatcher&) = delete;

  // Declares left = right, both numbers below 2^bit_count. If bits used +
  // bit_count >= 254 the pending constraint is emitted first; if it still does
  // not fit, internal failure. Then pending left += 2^used * left, pending
  // right += 2^used * right, used += bit_count.
  void enforce_equal(std::size_t bit_count, const LinearCombination& left, const LinearCombination& right);

  // Where the next equality goes: the pending sides, and the powers of two
  // 2^used, 2^(used + 1), ... by which its sides' terms are multiplied as
  // they are appended (at least bit_count of them).
  struct Slot {
    LinearCombination& left;
    LinearCombination& right;
    std::span<const Fr> powers;
  };
  // Makes room for an equality of numbers below 2^bit_count as
  // enforce_equal does (emitting first when it does not fit) and counts its
  // bits as used; the caller appends 2^used * left to slot.left and 2^used *
  // right to slot.right: a term of weight 2^j gets slot.powers[j].
  Slot place(std::size_t bit_count);

  // Emits (pending left) * one = (pending right) if any bits are used. Must be
  // called once the batcher's equalities are all declared.
  void finish();

  // The constraint system the batcher writes to.
  ConstraintSystem& cs() { return cs_; }
  // Number of constraints emitted so far.
  std::size_t emitted() const { return emitted_; }

 private:
  void emit();

  ConstraintSystem& cs_;
  LinearCombination left_;
  LinearCombination right_;
  std::size_t bits_used_ = 0;
  std::size_t emitted_ = 0;
};

}  // namespace kvolt::circuit
