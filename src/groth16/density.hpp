// DensityMask: which variables of one kind occur in the A or B combinations
// of some constraint. The proving key stores query points only for those
// variables, so the mask tells a multi-exponentiation which exponents have a
// base and which consume nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/error.hpp"

namespace kvolt::groth16 {

class DensityMask {
 public:
  // Appends a clear bit (a new variable, not yet seen).
  void add_element() { bits_.push_back(false); }

  // Sets bit i, counting it once. Requires i < size() (internal failure otherwise).
  void inc(std::size_t i) {
    ensure(i < bits_.size(), "density index in range");
    if (!bits_[i]) {
      bits_[i] = true;
      ++count_;
    }
  }

  bool get(std::size_t i) const { return bits_[i]; }
  // Number of bits (the query size).
  std::size_t size() const { return bits_.size(); }
  // Number of set bits (the total density).
  std::size_t count() const { return count_; }

 private:
  std::vector<bool> bits_;
  std::size_t count_ = 0;
};

}  // namespace kvolt::groth16
