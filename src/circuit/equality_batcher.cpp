#include "circuit/equality_batcher.hpp"

#include <string>

namespace kvolt::circuit {

namespace {
constexpr std::size_t kCapacity = Fr::kCapacity;  // 254
}  // namespace

void EqualityBatcher::enforce_equal(std::size_t bit_count, const LinearCombination& left,
                                    const LinearCombination& right) {
  if (bits_used_ + bit_count >= kCapacity) emit();
  ensure(bits_used_ + bit_count < kCapacity, "the equality fits in the batcher's capacity");
  Fr shift = Fr::one();
  for (std::size_t i = 0; i < bits_used_; ++i) shift.double_in_place();
  left_.add_scaled(left, shift);
  right_.add_scaled(right, shift);
  bits_used_ += bit_count;
}

void EqualityBatcher::finish() {
  if (bits_used_ > 0) emit();
}

void EqualityBatcher::emit() {
  cs_.enforce("batched equality " + std::to_string(emitted_), left_, LinearCombination::of(ConstraintSystem::one()), right_);
  left_ = LinearCombination();
  right_ = LinearCombination();
  bits_used_ = 0;
  ++emitted_;
}

}  // namespace kvolt::circuit
