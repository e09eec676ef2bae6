// Window lookups: select one of a small table of constant points by 3 bits
// inside the circuit, through the interpolation polynomial of the table over
// the selecting bits.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <utility>

#include "circuit/boolean.hpp"
#include "circuit/num.hpp"
#include "jubjub/constants.hpp"
#include "jubjub/edwards.hpp"
#include "jubjub/montgomery.hpp"

namespace kvolt::circuit {

// The coefficients of the multilinear polynomial through the values:
// values[k] = sum over i subset of k (bitwise) of coeffs[i]. N is 4 or 8.
template <std::size_t N>
std::array<Fr, N> interpolation_coefficients(const std::array<Fr, N>& values);

// The interpolation coefficients of both coordinates of an N-entry table.
template <std::size_t N>
struct WindowPolynomials {
  std::array<Fr, N> x, y;
};
WindowPolynomials<8> window_polynomials(std::span<const jubjub::EdwardsAffine, 8> table);
WindowPolynomials<4> window_polynomials(std::span<const jubjub::MontgomeryAffine, 4> table);

// Those of the windows of the constant circuit tables (jubjub_constants()),
// made once, at the first call, so that a lookup into them does not
// interpolate again: window k of generator g's fixed-base table, window k of
// Pedersen segment m's table.
const WindowPolynomials<8>& fixed_base_window_polynomials(jubjub::FixedGenerator g, std::size_t k);
const WindowPolynomials<4>& pedersen_window_polynomials(std::size_t m, std::size_t k);

// (x_i, y_i) of table entry i = c0 + 2 c1 + 4 c2. Allocates x, then y, then
// pc = BoolTerm and(c1, c2) (which may allocate one bit), then enforces one
// constraint for x and one for y. Requires bits.size() == 3.
// The value lookup3_xy selects: entry c0 + 2 c1 + 4 c2. Absent when a bit's
// value is unknown. Requires bits.size() == 3.
std::optional<jubjub::EdwardsAffine> lookup_value(std::span<const BoolTerm> bits,
                                                  std::span<const jubjub::EdwardsAffine, 8> table);

std::pair<NumVariable, NumVariable> lookup3_xy(ConstraintSystem& cs, std::span<const BoolTerm> bits,
                                               std::span<const jubjub::EdwardsAffine, 8> table);
// The same with the table's polynomials given (window_polynomials(table)).
std::pair<NumVariable, NumVariable> lookup3_xy(ConstraintSystem& cs, std::span<const BoolTerm> bits,
                                               std::span<const jubjub::EdwardsAffine, 8> table,
                                               const WindowPolynomials<8>& polynomials);

// Entry i = c0 + 2 c1 of a 4-entry table, with y negated when the sign bit c2
// is set. Allocates y, then pc = BoolTerm and(c0, c1), then enforces one
// constraint for y; x is a NumTerm over c0, c1, pc with no constraint of its
// own. Requires bits.size() == 3.
// The value that lookup selects: entry c0 + 2 c1 of the table, y negated when
// c2 is set. Absent when a bit's value is unknown. Requires bits.size() == 3.
std::optional<jubjub::MontgomeryAffine> signed_lookup_value(std::span<const BoolTerm> bits,
                                                            std::span<const jubjub::MontgomeryAffine, 4> table);

std::pair<NumTerm, NumTerm> lookup3_xy_with_conditional_negation(ConstraintSystem& cs,
                                                                  std::span<const BoolTerm> bits,
                                                                  std::span<const jubjub::MontgomeryAffine, 4> table);
// The same with the table's polynomials given (window_polynomials(table)).
std::pair<NumTerm, NumTerm> lookup3_xy_with_conditional_negation(ConstraintSystem& cs,
                                                                  std::span<const BoolTerm> bits,
                                                                  std::span<const jubjub::MontgomeryAffine, 4> table,
                                                                  const WindowPolynomials<4>& polynomials);

}  // namespace kvolt::circuit
