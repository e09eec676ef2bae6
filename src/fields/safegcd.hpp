// Constant-time modular inversion by Bernstein and Yang's "safegcd" divsteps
// ("Fast constant-time gcd computation and modular inversion", 2019), in the
// variant with delta starting at 1/2 (their "hddivsteps", which needs fewer
// steps than delta starting at 1).
//
// The state is (delta, f, g) with f odd, starting at (1/2, p, x). One step:
//   delta > 0 and g odd: (delta, f, g) <- (1 - delta, g, (g - f)/2)
//   g odd:               (delta, f, g) <- (1 + delta, f, (g + f)/2)
//   otherwise:           (delta, f, g) <- (1 + delta, f, g/2)
// After enough steps g = 0 and f = +-gcd(p, x) = +-1. For 0 <= g < f < 2^d,
// floor((45907 d + 26313) / 19929) steps suffice (Bernstein-Yang's bound for
// this variant; 878 for d = 381, 588 for d = 255; the computer-aided analysis
// of the bound for 256-bit inputs gives 590, below the 627 run here). Alongside,
// d and e with d*x = f and e*x = g (mod p) start at (0, 1), so x^-1 = +-d.
//
// Steps run in batches of 57 on the low 64 bits of f and g only (57 steps
// depend on no more than the low 57 bits), accumulating the transition matrix
// [u v; q r] with 2^57 (f', g') = [u v; q r] (f, g) and |u| + |v| <= 2^57 (the
// same for q, r); scaled by 2^5 it is then applied to the full f, g and
// (divided by 2^62 modulo p) to d, e. Multi-word values are signed, 62 bits
// per limb, the top limb carrying the sign.
//
// Constant time: the number of steps is fixed by the bit length of p, and
// every step and update is straight-line mask arithmetic; no branch or memory
// address depends on x. Zero is mapped to zero (g starts and stays 0, d = 0).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fields/montgomery.hpp"
#include "fields/repr.hpp"

namespace kvolt::fields {

namespace safegcd_detail {

using i128 = __int128;
inline constexpr int kBatch = 57;

// Steps that bring g to zero for 0 <= g < f < 2^bits.
constexpr int hddivsteps_bound(std::size_t bits) { return static_cast<int>((45907 * bits + 26313) / 19929); }
inline constexpr std::int64_t kMask62 = (std::int64_t{1} << 62) - 1;

// Limbs of 62 bits for an N-limb (64-bit) modulus, with room for a sign and
// the few bits the intermediate values exceed p by.
template <std::size_t N>
inline constexpr std::size_t kSignedLimbs = (64 * N + 2) / 62 + 1;

template <std::size_t N>
using Signed62 = std::array<std::int64_t, kSignedLimbs<N>>;

// Keeps a value in a general register, so that the compiler cannot replace
// the mask arithmetic around it by a branch on the data.
inline std::int64_t opaque(std::int64_t v) {
  __asm__("" : "+r"(v));
  return v;
}

template <std::size_t N>
constexpr Signed62<N> to_signed62(const Repr<N>& x) {
  Signed62<N> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::size_t bit = 62 * i;
    std::uint64_t v = 0;
    if (bit / 64 < N) v = x.limbs[bit / 64] >> (bit % 64);
    if (bit % 64 > 2 && bit / 64 + 1 < N) v |= x.limbs[bit / 64 + 1] << (64 - bit % 64);
    out[i] = static_cast<std::int64_t>(v & static_cast<std::uint64_t>(kMask62));
  }
  return out;
}

// Requires 0 <= x < 2^(64N), every limb but the top one in [0, 2^62).
template <std::size_t N>
constexpr Repr<N> from_signed62(const Signed62<N>& x) {
  Repr<N> out{};
  for (std::size_t i = 0; i < x.size(); ++i) {
    const std::size_t bit = 62 * i;
    const auto v = static_cast<std::uint64_t>(x[i]);
    if (bit / 64 < N) out.limbs[bit / 64] |= v << (bit % 64);
    if (bit % 64 > 2 && bit / 64 + 1 < N) out.limbs[bit / 64 + 1] |= v >> (64 - bit % 64);
  }
  return out;
}

struct Matrix {
  std::int64_t u, v, q, r;
};

// A round of 19 steps on two packed words, every lane updated by the same
// add and shift. With f, g the low 19 bits of f and g, and u, v, q, r the
// round's transition matrix so far times 2^(19 - i) after step i (an integer
// while i <= 19, starting at 2^19 times the identity):
//   F = f + u 2^20 + v 2^41,   G = g + q 2^20 + r 2^41.
// A step is g <- (g + c f)/2 for c in {0, 1, -1} (and on a swap f <- the old
// g), and the same holds for (q, r) against (u, v): so it is G <- (G + c F)/2
// on the words, exact in every lane. The low lane stays in (-2^19, 2^19) and
// is the true f or g modulo 2^(19 - i), enough for the parity tests; the
// matrix lanes stay within 2^19 in size (|u| + |v| <= 2^19), so the words
// never exceed 2^61 and each lane is recovered by rounding.
inline Matrix hddivsteps_19(std::int64_t& zeta, std::uint64_t f, std::uint64_t g) {
  constexpr int kSteps = 19, kLaneQ = 20, kLaneR = 41;
  constexpr std::uint64_t kLow = (std::uint64_t{1} << kSteps) - 1;
  std::uint64_t fw = (f & kLow) + (std::uint64_t{1} << (kLaneQ + kSteps));
  std::uint64_t gw = (g & kLow) + (std::uint64_t{1} << (kLaneR + kSteps));
  std::uint64_t z = static_cast<std::uint64_t>(zeta);
  // zeta = -(delta + 1/2): delta > 0 exactly when zeta < 0. Per step, c1 is
  // all ones when delta > 0 and c2 when g is odd: g += (c1 ? -f : f) if g is
  // odd; then on a swap (c1 & c2) f += the new g, i.e. f <- old g, and
  // zeta <- -zeta - 2 (delta <- 1 - delta), else zeta <- zeta - 1.
  for (int i = 0; i < kSteps; ++i) {
    std::uint64_t c1 = static_cast<std::uint64_t>(opaque(static_cast<std::int64_t>(z) >> 63));
    const std::uint64_t c2 = 0 - (gw & 1);
    gw += ((fw ^ c1) - c1) & c2;
    c1 &= c2;
    z = (z ^ c1) - 1;
    fw += gw & c1;
    gw = static_cast<std::uint64_t>(static_cast<std::int64_t>(gw) >> 1);
  }
  zeta = static_cast<std::int64_t>(z);
  const auto lanes = [](std::uint64_t w, std::int64_t& low, std::int64_t& high) {
    const auto x = static_cast<std::int64_t>(w);
    high = (x + (std::int64_t{1} << (kLaneR - 1))) >> kLaneR;
    low = (x - high * (std::int64_t{1} << kLaneR) + (std::int64_t{1} << (kLaneQ - 1))) >> kLaneQ;
  };
  Matrix m;
  lanes(fw, m.u, m.v);
  lanes(gw, m.q, m.r);
  return m;
}

// 57 steps on the low 64 bits of f (odd) and g: three rounds of 19, round k
// fed with the low bits of (f, g) advanced by the matrix m of the rounds
// before, m (f, g) / 2^(19k) (exact modulo 2^(64 - 19k), at least 2^26), the
// round's matrix then multiplied into m. Returns m times 2^5, so that it
// divides by 2^62 like the limb updates expect.
inline Matrix divsteps_57(std::int64_t& zeta, std::uint64_t f, std::uint64_t g) {
  // Wrapping products: only the low bits matter.
  const auto low_mul = [](std::int64_t a, std::uint64_t b) { return static_cast<std::uint64_t>(a) * b; };
  Matrix m = hddivsteps_19(zeta, f, g);
  for (int shift = 19; shift < 57; shift += 19) {
    const auto fk = static_cast<std::uint64_t>(static_cast<std::int64_t>(low_mul(m.u, f) + low_mul(m.v, g)) >> shift);
    const auto gk = static_cast<std::uint64_t>(static_cast<std::int64_t>(low_mul(m.q, f) + low_mul(m.r, g)) >> shift);
    const Matrix n = hddivsteps_19(zeta, fk, gk);
    m = Matrix{n.u * m.u + n.v * m.q, n.u * m.v + n.v * m.r, n.q * m.u + n.r * m.q, n.q * m.v + n.r * m.r};
  }
  return Matrix{m.u * 32, m.v * 32, m.q * 32, m.r * 32};
}

// (f, g) <- [u v; q r] (f, g) / 2^62, exact.
template <std::size_t N>
inline void update_fg(Signed62<N>& f, Signed62<N>& g, const Matrix& m) {
  constexpr std::size_t M = kSignedLimbs<N>;
  i128 cf = static_cast<i128>(m.u) * f[0] + static_cast<i128>(m.v) * g[0];
  i128 cg = static_cast<i128>(m.q) * f[0] + static_cast<i128>(m.r) * g[0];
  cf >>= 62;
  cg >>= 62;
  for (std::size_t i = 1; i < M; ++i) {
    cf += static_cast<i128>(m.u) * f[i] + static_cast<i128>(m.v) * g[i];
    cg += static_cast<i128>(m.q) * f[i] + static_cast<i128>(m.r) * g[i];
    f[i - 1] = static_cast<std::int64_t>(cf) & kMask62;
    g[i - 1] = static_cast<std::int64_t>(cg) & kMask62;
    cf >>= 62;
    cg >>= 62;
  }
  f[M - 1] = static_cast<std::int64_t>(cf);
  g[M - 1] = static_cast<std::int64_t>(cg);
}

// (d, e) <- [u v; q r] (d, e) / 2^62 mod p, keeping both in (-2p, p).
// With d' = d + p [d < 0] (and e' likewise) in (-p, p), the products lie in
// (-2^62 p, 2^62 p); adding k p for the k in (md0 - 2^62, md0] that clears the
// low 62 bits, md0 = u [d < 0] + v [e < 0], lands in (-2^63 p, 2^62 p), which
// divided by 2^62 is (-2p, p) again.
template <std::size_t N>
inline void update_de(Signed62<N>& d, Signed62<N>& e, const Matrix& m, const Signed62<N>& p,
                      std::int64_t p_inv62) {
  constexpr std::size_t M = kSignedLimbs<N>;
  const std::int64_t sd = d[M - 1] >> 63, se = e[M - 1] >> 63;
  std::int64_t md = (m.u & sd) + (m.v & se);
  std::int64_t me = (m.q & sd) + (m.r & se);
  i128 cd = static_cast<i128>(m.u) * d[0] + static_cast<i128>(m.v) * e[0];
  i128 ce = static_cast<i128>(m.q) * d[0] + static_cast<i128>(m.r) * e[0];
  // md -= (p^-1 * cd + md) mod 2^62, so that cd + md p = 0 mod 2^62.
  md -= static_cast<std::int64_t>((static_cast<std::uint64_t>(p_inv62) * static_cast<std::uint64_t>(cd) +
                                   static_cast<std::uint64_t>(md)) &
                                  static_cast<std::uint64_t>(kMask62));
  me -= static_cast<std::int64_t>((static_cast<std::uint64_t>(p_inv62) * static_cast<std::uint64_t>(ce) +
                                   static_cast<std::uint64_t>(me)) &
                                  static_cast<std::uint64_t>(kMask62));
  cd += static_cast<i128>(p[0]) * md;
  ce += static_cast<i128>(p[0]) * me;
  cd >>= 62;
  ce >>= 62;
  for (std::size_t i = 1; i < M; ++i) {
    cd += static_cast<i128>(m.u) * d[i] + static_cast<i128>(m.v) * e[i] + static_cast<i128>(p[i]) * md;
    ce += static_cast<i128>(m.q) * d[i] + static_cast<i128>(m.r) * e[i] + static_cast<i128>(p[i]) * me;
    d[i - 1] = static_cast<std::int64_t>(cd) & kMask62;
    e[i - 1] = static_cast<std::int64_t>(ce) & kMask62;
    cd >>= 62;
    ce >>= 62;
  }
  d[M - 1] = static_cast<std::int64_t>(cd);
  e[M - 1] = static_cast<std::int64_t>(ce);
}

// x + (p & mask), limb-wise with carries; x keeps the canonical limb form.
template <std::size_t N>
inline void add_masked(Signed62<N>& x, const Signed62<N>& p, std::int64_t mask) {
  std::int64_t carry = 0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const std::int64_t t = x[i] + (p[i] & mask) + carry;
    x[i] = t & kMask62;
    carry = t >> 62;
  }
  x.back() += (p.back() & mask) + carry;
}

// -x, limb-wise (x = 0 - x) where mask is all ones; x unchanged where zero.
template <std::size_t N>
inline void negate_masked(Signed62<N>& x, std::int64_t mask) {
  std::int64_t carry = 0;
  for (std::size_t i = 0; i + 1 < x.size(); ++i) {
    const std::int64_t t = ((x[i] ^ mask) - mask) + carry;
    x[i] = t & kMask62;
    carry = t >> 62;
  }
  x.back() = ((x.back() ^ mask) - mask) + carry;
}

}  // namespace safegcd_detail

// x^-1 mod p for the plain integer x < p (zero for zero), in constant time.
template <class P>
Repr<P::kLimbs> safegcd_inverse(const Repr<P::kLimbs>& x) {
  using namespace safegcd_detail;
  constexpr std::size_t N = P::kLimbs;
  constexpr std::size_t M = kSignedLimbs<N>;
  static constexpr Signed62<N> kP = to_signed62<N>(P::kModulus);
  // p^-1 mod 2^62 from P::kInv = -p^-1 mod 2^64.
  static constexpr std::int64_t kPInv62 =
      static_cast<std::int64_t>((0 - P::kInv) & static_cast<std::uint64_t>(kMask62));
  constexpr int kBatches = (hddivsteps_bound(P::kNumBits) + kBatch - 1) / kBatch;

  Signed62<N> f = kP, g = to_signed62<N>(x), d{}, e{};
  e[0] = 1;
  std::int64_t zeta = -1;  // -(delta + 1/2)
  for (int b = 0; b < kBatches; ++b) {
    const Matrix m = divsteps_57(zeta, static_cast<std::uint64_t>(f[0]) | (static_cast<std::uint64_t>(f[1]) << 62),
                                 static_cast<std::uint64_t>(g[0]) | (static_cast<std::uint64_t>(g[1]) << 62));
    update_fg<N>(f, g, m);
    update_de<N>(d, e, m, kP, kPInv62);
  }
  // f = +-1 (or +-p for x = 0, where d = 0): x^-1 = sign(f) d, d in (-2p, p).
  negate_masked<N>(d, f[M - 1] >> 63);
  add_masked<N>(d, kP, d[M - 1] >> 63);  // (-2p, 2p) -> (-p, 2p)
  add_masked<N>(d, kP, d[M - 1] >> 63);  // -> [0, 2p)
  Repr<N> out = from_signed62<N>(d);
  reduce_once<P>(out.limbs);
  return out;
}

}  // namespace kvolt::fields
