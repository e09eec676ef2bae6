// The optimal ate pairing e: G1 × G2 → Fq12 of BLS12-381 (curve parameter
// x = −0xd201000000010000), split into G2 preparation, a multi-pair Miller
// loop and the final exponentiation so that a verifier prepares fixed G2
// points once and shares the Miller loop's squarings among all its pairs.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "bls12_381/fq12.hpp"
#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"

namespace kvolt::bls12_381 {

// One line of the Miller loop: a, b, c in Fq2. Evaluated at P = (xp, yp) it
// is the sparse element with c at component 0, b·xp at 1 and a·yp at 4.
struct LineCoefficients {
  Fq2 a;
  Fq2 b;
  Fq2 c;
};

// The prepared form of an affine G2 point: for a finite point exactly
// kPreparedG2Lines triples (62 doubling, 5 addition and 1 final doubling
// line, in loop order); for the neutral element the flag and no triples.
struct PreparedG2 {
  bool infinity = true;
  std::vector<LineCoefficients> coeffs;
};

inline constexpr std::size_t kPreparedG2Lines = 68;

// prepare_g2 returns the line coefficients of Q along the loop over the bits
// of |x|/2 = 0x6900800000008000. Requires nothing of Q beyond being affine
// (callers pass subgroup points).
PreparedG2 prepare_g2(const G2Affine& q);

// One (G1 point, prepared G2 point) pair of a Miller product. Both pointers
// must be valid for the duration of the call.
struct MillerPair {
  const G1Affine* p;
  const PreparedG2* q;
};

// miller_product returns the product of the Miller loops of all pairs (one
// shared squaring per step), conjugated for the negative x. Pairs with either
// point neutral are dropped; no pairs give one. A finite PreparedG2 with other
// than kPreparedG2Lines triples is an internal failure.
Fq12 miller_product(std::span<const MillerPair> pairs);

// final_power raises f to (q^12 − 1)/r (easy part, then the hard part by
// exponentiations by |x| and Frobenius maps). Absent exactly when f is zero.
std::optional<Fq12> final_power(const Fq12& f);

// pairing returns final_power(miller_product({(p, prepare_g2(q))})); one when
// either point is neutral. An absent final power is an internal failure.
Fq12 pairing(const G1Affine& p, const G2Affine& q);

}  // namespace kvolt::bls12_381
