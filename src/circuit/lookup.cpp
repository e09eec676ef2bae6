/*
 * Turns small tables of constant points into multilinear polynomials over their selecting bits,
 * and constrains witness coordinates to equal those polynomials. Each lookup runs on two tracks:
 * the known bits pick the table entry that supplies the witness, while the polynomials supply the
 * coefficients of the constraints. The Edwards lookup uses all three bits as an index; the
 * Montgomery lookup uses two as an index and the third as a sign. Polynomials of the constant
 * circuit tables are kept in function-local statics, while the overloads that take only a table
 * interpolate on each call.
 */
#include "circuit/lookup.hpp"

#include <vector>

namespace kvolt::circuit {

template <std::size_t N>
std::array<Fr, N> interpolation_coefficients(const std::array<Fr, N>& values) {
  std::array<Fr, N> coeffs{};
  for (std::size_t i = 0; i < N; ++i) {
    // On reaching i, coeffs[i] already holds the sum of the coefficients of all proper subsets of
    // i, so the difference is what i itself adds. For values {5, 7, 6, 9} the result is {5, 2, 1,
    // 1}, and entry 3 is recovered as 5 + 2 + 1 + 1 = 9.
    const Fr cur = values[i] - coeffs[i];
    coeffs[i] = cur;
    // A proper superset of i is always a larger number, so one ascending pass reaches each entry
    // after all its subsets.
    for (std::size_t j = i + 1; j < N; ++j)
      if ((j & i) == i) coeffs[j] += cur;
  }
  return coeffs;
}

// The template body lives in this source file, so other translation units can link only against
// the sizes instantiated here.
template std::array<Fr, 4> interpolation_coefficients<4>(const std::array<Fr, 4>&);
template std::array<Fr, 8> interpolation_coefficients<8>(const std::array<Fr, 8>&);

namespace {

template <std::size_t N, class Point>
WindowPolynomials<N> polynomials_of(std::span<const Point, N> table, Fr Point::*x, Fr Point::*y) {
  std::array<Fr, N> xs, ys;
  for (std::size_t k = 0; k < N; ++k) {
    xs[k] = table[k].*x;
    ys[k] = table[k].*y;
  }
  return {interpolation_coefficients(xs), interpolation_coefficients(ys)};
}

// Every window's polynomials of a list of tables, in the tables' order.
template <std::size_t N, class Table>
std::vector<std::vector<WindowPolynomials<N>>> polynomials_of_tables(const std::vector<Table>& tables) {
  std::vector<std::vector<WindowPolynomials<N>>> out;
  for (const Table& table : tables) {
    std::vector<WindowPolynomials<N>>& windows = out.emplace_back();
    for (const auto& window : table) windows.push_back(window_polynomials(window));
  }
  return out;
}

}  // namespace

WindowPolynomials<8> window_polynomials(std::span<const jubjub::EdwardsAffine, 8> table) {
  return polynomials_of<8>(table, &jubjub::EdwardsAffine::x, &jubjub::EdwardsAffine::y);
}

WindowPolynomials<4> window_polynomials(std::span<const jubjub::MontgomeryAffine, 4> table) {
  return polynomials_of<4>(table, &jubjub::MontgomeryAffine::u, &jubjub::MontgomeryAffine::v);
}

const WindowPolynomials<8>& fixed_base_window_polynomials(jubjub::FixedGenerator g, std::size_t k) {
  static const auto all = polynomials_of_tables<8>(jubjub::jubjub_constants().fixed_base_circuit_tables);
  // The enumerator's number is used as the table position, so the order of FixedGenerator must
  // match the order of the tables. An index out of range throws from at().
  return all.at(static_cast<std::size_t>(g)).at(k);
}

const WindowPolynomials<4>& pedersen_window_polynomials(std::size_t m, std::size_t k) {
  static const auto all = polynomials_of_tables<4>(jubjub::jubjub_constants().pedersen_circuit_tables);
  return all.at(m).at(k);
}

namespace {

// The table index selected by the first `count` bits, when their values are known.
std::optional<std::size_t> index_of(std::span<const BoolTerm> bits, std::size_t count) {
  std::size_t index = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::optional<bool> b = bits[k].value();
    if (!b) return std::nullopt;
    // The first bit is the least significant: bits 1, 0, 1 select entry 5.
    if (*b) index |= std::size_t{1} << k;
  }
  return index;
}

LinearCombination one_times(const Fr& k) { return LinearCombination::of(ConstraintSystem::one(), k); }

}  // namespace

std::optional<jubjub::EdwardsAffine> lookup_value(std::span<const BoolTerm> bits,
                                                  std::span<const jubjub::EdwardsAffine, 8> table) {
  ensure(bits.size() == 3, "window lookup takes 3 bits");
  const std::optional<std::size_t> i = index_of(bits, 3);
  if (!i) return std::nullopt;
  return table[*i];
}

std::pair<NumVariable, NumVariable> lookup3_xy(ConstraintSystem& cs, std::span<const BoolTerm> bits,
                                               std::span<const jubjub::EdwardsAffine, 8> table) {
  return lookup3_xy(cs, bits, table, window_polynomials(table));
}

std::pair<NumVariable, NumVariable> lookup3_xy(ConstraintSystem& cs, std::span<const BoolTerm> bits,
                                               std::span<const jubjub::EdwardsAffine, 8> table,
                                               const WindowPolynomials<8>& polynomials) {
  // The table feeds only the witness and the polynomials feed only the constraints, so both must
  // describe the same window or the witness fails the constraints.
  const std::optional<jubjub::EdwardsAffine> value = lookup_value(bits, table);
  NumVariable x = NumVariable::alloc_with(cs, "x", [&] { return assigned(value).x; });
  NumVariable y = NumVariable::alloc_with(cs, "y", [&] { return assigned(value).y; });
  const std::array<Fr, 8>& xc = polynomials.x;
  const std::array<Fr, 8>& yc = polynomials.y;

  BoolTerm pc;
  {
    Namespace ns(cs, "precomp");
    // A constraint allows one multiplication, which bits[0] takes up below; the product of the
    // other two bits therefore needs its own term, shared by both coordinates.
    pc = BoolTerm::and_(cs, bits[1], bits[2]);
  }

  auto enforce_coordinate = [&](std::string_view name, const std::array<Fr, 8>& c, const NumVariable& out) {
    // The polynomial is split as out = c0 * A + B, where A takes the coefficients with odd index
    // and B those with even index, and is enforced as A * c0 = out - B. For bits 1, 0, 1 this
    // reads c[1] + c[5] = out - c[0] - c[4], so out is the sum over the subsets of 5, which is
    // entry 5.
    LinearCombination a = one_times(c[0b001]);
    bits[1].add_lc_to(a, c[0b011]);
    bits[2].add_lc_to(a, c[0b101]);
    pc.add_lc_to(a, c[0b111]);
    LinearCombination rhs = out.lc();
    rhs.add(ConstraintSystem::one(), -c[0b000]);
    bits[1].add_lc_to(rhs, -c[0b010]);
    bits[2].add_lc_to(rhs, -c[0b100]);
    pc.add_lc_to(rhs, -c[0b110]);
    cs.enforce(name, a, bits[0].lc(), rhs);
  };
  enforce_coordinate("x-coordinate lookup", xc, x);
  enforce_coordinate("y-coordinate lookup", yc, y);
  return {x, y};
}

std::optional<jubjub::MontgomeryAffine> signed_lookup_value(std::span<const BoolTerm> bits,
                                                            std::span<const jubjub::MontgomeryAffine, 4> table) {
  ensure(bits.size() == 3, "signed window lookup takes 3 bits");
  const std::optional<std::size_t> i = index_of(bits, 2);
  const std::optional<bool> sign = bits[2].value();
  if (!i || !sign) return std::nullopt;
  jubjub::MontgomeryAffine p = table[*i];
  // Negating a Montgomery point changes only v, which is why the sign bit plays no part in the x
  // coordinate.
  if (*sign) p.v = -p.v;
  return p;
}

std::pair<NumTerm, NumTerm> lookup3_xy_with_conditional_negation(ConstraintSystem& cs,
                                                                  std::span<const BoolTerm> bits,
                                                                  std::span<const jubjub::MontgomeryAffine, 4> table) {
  return lookup3_xy_with_conditional_negation(cs, bits, table, window_polynomials(table));
}

std::pair<NumTerm, NumTerm> lookup3_xy_with_conditional_negation(ConstraintSystem& cs,
                                                                  std::span<const BoolTerm> bits,
                                                                  std::span<const jubjub::MontgomeryAffine, 4> table,
                                                                  const WindowPolynomials<4>& polynomials) {
  const std::optional<jubjub::MontgomeryAffine> value = signed_lookup_value(bits, table);
  NumVariable y = NumVariable::alloc_with(cs, "y", [&] { return assigned(value).v; });
  const std::array<Fr, 4>& xc = polynomials.x;
  const std::array<Fr, 4>& yc = polynomials.y;

  BoolTerm pc;
  {
    Namespace ns(cs, "precomp");
    pc = BoolTerm::and_(cs, bits[0], bits[1]);
  }

  // With pc standing for c0 * c1, x is linear in the bits, so the combination alone determines it
  // and no variable is needed. When both bits are set, all four coefficients add up to entry 3.
  NumTerm x = NumTerm::zero();
  x.add_bool_with_coeff(BoolTerm::constant(true), xc[0b00]);
  x.add_bool_with_coeff(bits[0], xc[0b01]);
  x.add_bool_with_coeff(bits[1], xc[0b10]);
  x.add_bool_with_coeff(pc, xc[0b11]);

  LinearCombination l;
  pc.add_lc_to(l, yc[0b11]);
  bits[1].add_lc_to(l, yc[0b10]);
  bits[0].add_lc_to(l, yc[0b01]);
  l.add(ConstraintSystem::one(), yc[0b00]);
  // With l the unsigned y and s the sign bit, this is 2l * s = l - y: s = 0 gives y = l, and s = 1
  // gives y = l - 2l = -l.
  cs.enforce("y-coordinate lookup", l + l, bits[2].lc(), l - y.variable);
  return {x, NumTerm::from(y)};
}

}  // namespace kvolt::circuit
