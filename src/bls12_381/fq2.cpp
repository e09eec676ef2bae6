#include "bls12_381/fq2.hpp"

#include <array>

namespace kvolt::bls12_381 {

namespace {

// (q + 1)/4, (q − 3)/4 and (q − 1)/2, limbs least significant first.
constexpr std::array<std::uint64_t, 6> kQPlus1Over4 = {0xee7fbfffffffeaab, 0x07aaffffac54ffff, 0xd9cc34a83dac3d89,
                                                       0xd91dd2e13ce144af, 0x92c6e9ed90d2eb35, 0x0680447a8e5ff9a6};
constexpr std::array<std::uint64_t, 6> kQMinus3Over4 = {0xee7fbfffffffeaaa, 0x07aaffffac54ffff, 0xd9cc34a83dac3d89,
                                                        0xd91dd2e13ce144af, 0x92c6e9ed90d2eb35, 0x0680447a8e5ff9a6};
constexpr std::array<std::uint64_t, 6> kQMinus1Over2 = {0xdcff7fffffffd555, 0x0f55ffff58a9ffff, 0xb39869507b587b12,
                                                        0xb23ba5c279c2895f, 0x258dd3db21a5d66b, 0x0d0088f51cbff34d};

}  // namespace

std::optional<Fq2> Fq2::inverse_vartime() const {
  Fq n = c0.squared() + c1.squared();  // norm a0² + a1², since u² = −1
  std::optional<Fq> t = n.inverse_vartime();
  if (!t) return std::nullopt;
  return Fq2{c0 * *t, -(c1 * *t)};
}

Fq2 Fq2::pow(std::span<const std::uint64_t> exponent) const {
  Fq2 acc = one();
  bool started = false;
  for (std::size_t i = exponent.size() * 64; i-- > 0;) {
    bool bit = ((exponent[i / 64] >> (i % 64)) & 1) != 0;
    if (started) acc.square_in_place();
    else started = bit;
    if (bit) acc.mul_assign(*this);
  }
  return acc;
}

// Square root in Fq2 for q ≡ 3 mod 4 (Adj and Rodríguez-Henríquez, "Square
// root computation over even extension fields", Algorithm 9):
//   a1 = a^((q−3)/4), α = a1²·a, a0 = α^q·α; a0 = −1 means no root;
//   x0 = a1·a; α = −1 gives x = u·x0, otherwise x = (1 + α)^((q−1)/2)·x0.
// The candidate is squared back, so a wrong branch can never yield a non-root.
std::optional<Fq2> Fq2::sqrt() const {
  if (is_zero()) return zero();
  Fq2 a1 = pow(kQMinus3Over4);
  Fq2 alpha = a1.squared() * *this;
  Fq2 a0 = alpha;
  a0.frobenius_map(1);
  a0.mul_assign(alpha);
  const Fq2 minus_one = -one();
  if (a0 == minus_one) return std::nullopt;
  Fq2 x0 = a1 * *this;
  Fq2 x;
  if (alpha == minus_one) {
    x = Fq2{-x0.c1, x0.c0};  // u·(c0 + c1·u) = −c1 + c0·u
  } else {
    Fq2 b = alpha + one();
    x = b.pow(kQMinus1Over2) * x0;
  }
  if (!(x.squared() == *this)) return std::nullopt;
  return x;
}

std::strong_ordering compare_canonical(const Fq& a, const Fq& b) {
  return a.to_canonical() <=> b.to_canonical();
}

std::strong_ordering compare_canonical(const Fq2& a, const Fq2& b) {
  std::strong_ordering c = compare_canonical(a.c1, b.c1);
  if (c != std::strong_ordering::equal) return c;
  return compare_canonical(a.c0, b.c0);
}

std::optional<Fq> sqrt_fq(const Fq& a) {
  Fq x = a.pow(kQPlus1Over4);
  if (!(x.squared() == a)) return std::nullopt;
  return x;
}

}  // namespace kvolt::bls12_381
