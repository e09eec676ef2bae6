#include "circuit/equality_batcher.hpp"

#include <array>
#include <string>

namespace kvolt::circuit {

namespace {
constexpr std::size_t kCapacity = Fr::kCapacity;  // 254
}  // namespace

const Fr& EqualityBatcher::power_of_two(std::size_t i) {
  static const std::array<Fr, kCapacity> powers = [] {
    std::array<Fr, kCapacity> p;
    p[0] = Fr::one();
    for (std::size_t k = 1; k < kCapacity; ++k) p[k] = p[k - 1].doubled();
    return p;
  }();
  ensure(i < kCapacity, "a power of two below the batcher's capacity");
  return powers[i];
}

EqualityBatcher::Slot EqualityBatcher::place(std::size_t bit_count) {
  if (bits_used_ + bit_count >= kCapacity) emit();
  ensure(bits_used_ + bit_count < kCapacity, "the equality fits in the batcher's capacity");
  const std::size_t shift = bits_used_;
  bits_used_ += bit_count;
  return {left_, right_, shift};
}

void EqualityBatcher::enforce_equal(std::size_t bit_count, const LinearCombination& left,
                                    const LinearCombination& right) {
  const Slot slot = place(bit_count);
  const Fr& k = power_of_two(slot.shift);
  slot.left.add_scaled(left, k);
  slot.right.add_scaled(right, k);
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
