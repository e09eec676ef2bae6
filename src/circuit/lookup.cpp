#include "circuit/lookup.hpp"

namespace kvolt::circuit {

template <std::size_t N>
std::array<Fr, N> interpolation_coefficients(const std::array<Fr, N>& values) {
  std::array<Fr, N> coeffs{};
  for (std::size_t i = 0; i < N; ++i) {
    const Fr cur = values[i] - coeffs[i];
    coeffs[i] = cur;
    for (std::size_t j = i + 1; j < N; ++j)
      if ((j & i) == i) coeffs[j] += cur;
  }
  return coeffs;
}

template std::array<Fr, 4> interpolation_coefficients<4>(const std::array<Fr, 4>&);
template std::array<Fr, 8> interpolation_coefficients<8>(const std::array<Fr, 8>&);

namespace {

// The table index selected by the first `count` bits, when their values are known.
std::optional<std::size_t> index_of(std::span<const BoolTerm> bits, std::size_t count) {
  std::size_t index = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::optional<bool> b = bits[k].value();
    if (!b) return std::nullopt;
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
  const std::optional<jubjub::EdwardsAffine> value = lookup_value(bits, table);
  NumVariable x = NumVariable::alloc_with(cs, "x", [&] { return assigned(value).x; });
  NumVariable y = NumVariable::alloc_with(cs, "y", [&] { return assigned(value).y; });

  std::array<Fr, 8> xs, ys;
  for (std::size_t k = 0; k < 8; ++k) {
    xs[k] = table[k].x;
    ys[k] = table[k].y;
  }
  const std::array<Fr, 8> xc = interpolation_coefficients(xs);
  const std::array<Fr, 8> yc = interpolation_coefficients(ys);

  BoolTerm pc;
  {
    Namespace ns(cs, "precomp");
    pc = BoolTerm::and_(cs, bits[1], bits[2]);
  }

  auto enforce_coordinate = [&](std::string_view name, const std::array<Fr, 8>& c, const NumVariable& out) {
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
  if (*sign) p.v = -p.v;
  return p;
}

std::pair<NumTerm, NumTerm> lookup3_xy_with_conditional_negation(ConstraintSystem& cs,
                                                                  std::span<const BoolTerm> bits,
                                                                  std::span<const jubjub::MontgomeryAffine, 4> table) {
  const std::optional<jubjub::MontgomeryAffine> value = signed_lookup_value(bits, table);
  NumVariable y = NumVariable::alloc_with(cs, "y", [&] { return assigned(value).v; });

  std::array<Fr, 4> xs, ys;
  for (std::size_t k = 0; k < 4; ++k) {
    xs[k] = table[k].u;
    ys[k] = table[k].v;
  }
  const std::array<Fr, 4> xc = interpolation_coefficients(xs);
  const std::array<Fr, 4> yc = interpolation_coefficients(ys);

  BoolTerm pc;
  {
    Namespace ns(cs, "precomp");
    pc = BoolTerm::and_(cs, bits[0], bits[1]);
  }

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
  cs.enforce("y-coordinate lookup", l + l, bits[2].lc(), l - y.variable);
  return {x, NumTerm::from(y)};
}

}  // namespace kvolt::circuit
