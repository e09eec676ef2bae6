// GMP as an independent oracle for the field tests: conversions between limb
// arrays and big integers, the edge values every field is checked on, and a
// seeded random source.
#pragma once

#include "support/gmp.hpp"
#include "support/seeded_random.hpp"

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "fields/fields.hpp"
#include "primitives/random.hpp"

namespace kvolt::fields::test {

using kvolt::test::to_mpz;

template <std::size_t N>
mpz_class to_mpz(const Repr<N>& x) {
  return to_mpz(std::span<const std::uint64_t>(x.limbs));
}

// Requires 0 <= v < 2^(64N).
template <std::size_t N>
Repr<N> to_repr(const mpz_class& v) {
  Repr<N> r;
  kvolt::test::to_limbs(v, r.limbs);
  return r;
}

template <class F>
mpz_class modulus() {
  return to_mpz(F::Params::kModulus);
}

template <class F>
mpz_class radix() {
  mpz_class r = 1;
  return r << static_cast<unsigned>(64 * F::kLimbs);
}

template <class F>
F element(const mpz_class& v) {
  return F::from_canonical(to_repr<F::kLimbs>(v));
}

template <class F>
mpz_class value(const F& x) {
  return to_mpz(x.to_canonical());
}

// Values where carries, borrows and reductions change behaviour: 0, 1, 2, the
// top of the field, the middle, word boundaries, and p with single limbs
// lowered (limbs near the modulus).
template <class F>
std::vector<mpz_class> edge_values() {
  const mpz_class p = modulus<F>();
  std::vector<mpz_class> out = {0, 1, 2, p - 1, p - 2, (p - 1) / 2, (p + 1) / 2};
  for (std::size_t k = 1; k < F::kLimbs; ++k) {
    const mpz_class word = mpz_class(1) << static_cast<unsigned>(64 * k);
    out.push_back(word - 1);
    out.push_back(word);
    out.push_back(p - word);
    out.push_back(p - word - 1);
  }
  // p's top limb over zeros, and R mod p (the stored form of one).
  const unsigned top_shift = static_cast<unsigned>(64 * (F::kLimbs - 1));
  out.push_back((p >> top_shift) << top_shift);
  out.push_back(radix<F>() % p);
  return out;
}

// Uniform values below a bound, drawn by GMP.
class OracleRandom {
 public:
  // One stream of the run's seed (see support/seeded_random.hpp).
  explicit OracleRandom(std::uint64_t stream) : gen_(gmp_randinit_mt) {
    gen_.seed(static_cast<unsigned long>(kvolt::test::stream_seed(stream)));
  }
  mpz_class below(const mpz_class& bound) { return gen_.get_z_range(bound); }
  mpz_class bits(unsigned n) { return gen_.get_z_bits(n); }

 private:
  gmp_randclass gen_;
};

using kvolt::test::SeededRandom;

// Hands out the given 64-bit words in order (each as 8 little-endian bytes)
// and counts how many were taken.
class ScriptedRandom final : public primitives::RandomSource {
 public:
  explicit ScriptedRandom(std::vector<std::uint64_t> words) : words_(std::move(words)) {}
  void fill(std::span<std::uint8_t> out) override {
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (pos_ / 8 >= words_.size()) throw std::runtime_error("scripted random source exhausted");
      out[i] = static_cast<std::uint8_t>(words_[pos_ / 8] >> (8 * (pos_ % 8)));
      ++pos_;
    }
  }
  std::size_t words_taken() const { return pos_ / 8; }

 private:
  std::vector<std::uint64_t> words_;
  std::size_t pos_ = 0;
};

struct FieldNames {
  template <class F>
  static std::string GetName(int) {
    if constexpr (std::is_same_v<F, Fr>) return "Fr";
    if constexpr (std::is_same_v<F, Fs>) return "Fs";
    if constexpr (std::is_same_v<F, Fq>) return "Fq";
    return "unknown";
  }
};

}  // namespace kvolt::fields::test
