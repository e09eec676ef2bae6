/*
 * Gathers pending equalities in two shared sums and writes each batch as one constraint. Reserving
 * room may first flush the earlier batch; new terms then go above the bits already used. Pending
 * equalities bind nothing until emitted, so finish has to follow the last one.
 */
#include "circuit/equality_batcher.hpp"

#include <array>
#include <string>

namespace kvolt::circuit {

namespace {

constexpr std::size_t kCapacity = Fr::kCapacity;  // 254

// 2^i for i < the capacity, made once.
const std::array<Fr, kCapacity>& powers_of_two() {
  static const std::array<Fr, kCapacity> powers = [] {
    std::array<Fr, kCapacity> p;
    p[0] = Fr::one();
    for (std::size_t k = 1; k < kCapacity; ++k) p[k] = p[k - 1].doubled();
    return p;
  }();
  return powers;
}

}  // namespace

EqualityBatcher::Slot EqualityBatcher::place(std::size_t bit_count) {
  // Seven 32-bit equalities use 224 bits; an eighth would make 256, so it starts a new batch at
  // shift 0. Holding the total to at most 253 bits keeps both packed sides below r, so neither
  // wraps.
  if (bits_used_ + bit_count >= kCapacity) emit();
  ensure(bits_used_ + bit_count < kCapacity, "the equality fits in the batcher's capacity");
  const std::size_t shift = bits_used_;
  bits_used_ += bit_count;
  // The references point at the live sums, so the caller must append before the next place call,
  // which may clear both.
  return {left_, right_, std::span<const Fr>(powers_of_two()).subspan(shift)};
}

void EqualityBatcher::enforce_equal(std::size_t bit_count, const LinearCombination& left,
                                    const LinearCombination& right) {
  const Slot slot = place(bit_count);
  slot.left.add_scaled(left, slot.powers[0]);
  slot.right.add_scaled(right, slot.powers[0]);
}

void EqualityBatcher::finish() {
  if (bits_used_ > 0) emit();
}

void EqualityBatcher::emit() {
  cs_.enforce("batched equality " + std::to_string(emitted_), left_, LinearCombination::of(ConstraintSystem::one()), right_);
  left_.clear();
  right_.clear();
  bits_used_ = 0;
  ++emitted_;
}

}  // namespace kvolt::circuit
