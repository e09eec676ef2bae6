#include "jubjub/edwards.hpp"

#include "jubjub/curve.hpp"
#include "jubjub/extended_formulas.hpp"
#include "primitives/secret.hpp"

namespace kvolt::jubjub {

namespace {

using detail::Cached;
using detail::Ext;
using detail::add_cached;
using detail::add_unified;
using detail::double_ext;
using detail::to_cached;

// Signed radix-16 digits d_0..d_64 in [-8, 7] (d_64 in {0, 1}) with
// k = sum d_i 16^i: each nibble plus the incoming carry v in [0, 16] becomes
// v - 16 and carries 1 when v >= 8.
std::array<int, 65> signed_digits(const Scalar256& k) {
  std::array<int, 65> d{};
  int carry = 0;
  for (std::size_t i = 0; i < 64; ++i) {
    const int v = static_cast<int>((k.limbs[i / 16] >> (4 * (i % 16))) & 0xf) + carry;
    carry = (v + 8) >> 4;
    d[i] = v - (carry << 4);
  }
  d[64] = carry;
  return d;
}

// [digit] P from table[i] = [i] P (i = 0..8), reading every entry: the
// magnitude is selected by masks, the sign applied by a masked swap of
// y + x and y - x and a masked negation of 2d t.
Cached select(const std::array<Cached, 9>& table, int digit) {
  const int sign = digit >> (8 * sizeof(int) - 1);  // -1 when negative, else 0
  const auto negative = static_cast<std::uint64_t>(static_cast<std::int64_t>(sign));
  const auto magnitude = static_cast<std::uint64_t>((digit ^ sign) - sign);
  Cached out = table[0];
  for (std::uint64_t i = 1; i < table.size(); ++i) {
    const std::uint64_t mask = detail::eq_mask(i, magnitude);
    detail::cmov(out.y_plus_x, table[i].y_plus_x, mask);
    detail::cmov(out.y_minus_x, table[i].y_minus_x, mask);
    detail::cmov(out.t2d, table[i].t2d, mask);
    detail::cmov(out.z2, table[i].z2, mask);
  }
  const Fr y_plus_x = out.y_plus_x;
  detail::cmov(out.y_plus_x, out.y_minus_x, negative);
  detail::cmov(out.y_minus_x, y_plus_x, negative);
  out.t2d.conditional_negate(negative);
  return out;
}

// [scalar]p with signed 4-bit windows from the top: per digit four doublings
// (only the last computing t) and one addition of the selected [d]p, d in
// [-8, 8]. Zero digits add the neutral entry like any other, and the top digit
// d_64 is added whatever its value, so the work does not depend on the scalar.
Ext mul_ext(const Ext& p, const Scalar256& scalar) {
  std::array<Cached, 9> table;
  {
    std::array<Ext, 9> multiples;
    multiples[0] = Ext::neutral();
    multiples[1] = p;
    for (std::size_t i = 2; i < multiples.size(); ++i)
      multiples[i] = (i % 2 == 0) ? double_ext<true>(multiples[i / 2]) : add_unified(multiples[i - 1], p);
    for (std::size_t i = 0; i < multiples.size(); ++i) table[i] = to_cached(multiples[i]);
  }
  const std::array<int, 65> digits = signed_digits(scalar);
  Ext acc = Ext::neutral();
  for (int i = 64; i >= 0; --i) {
    if (i != 64) {
      acc = double_ext<false>(acc);
      acc = double_ext<false>(acc);
      acc = double_ext<false>(acc);
      acc = double_ext<true>(acc);
    }
    acc = add_cached(acc, select(table, digits[static_cast<std::size_t>(i)]));
  }
  return acc;
}

// z^-1 in constant time. The complete formulas never give z = 0, so that the
// check reveals nothing.
Fr invert_z(const Fr& z) {
  if (primitives::declassified(z.zero_mask()) != 0) internal_failure("Jubjub point with z = 0");
  return z.inverse();
}

}  // namespace

template <class Order>
EdwardsAffine Edwards<Order>::to_affine() const {
  const Fr zinv = invert_z(z_);
  return EdwardsAffine{x_ * zinv, y_ * zinv};
}

template <class Order>
Edwards<Order> Edwards<Order>::add(const Edwards& o) const {
  const Ext r = add_unified(Ext{x_, y_, t_, z_}, Ext{o.x_, o.y_, o.t_, o.z_});
  return from_extended_unchecked(r.x, r.y, r.t, r.z);
}

template <class Order>
Edwards<Order> Edwards<Order>::doubled() const {
  const Ext r = double_ext<true>(Ext{x_, y_, t_, z_});
  return from_extended_unchecked(r.x, r.y, r.t, r.z);
}

template <class Order>
Edwards<Order> Edwards<Order>::negate() const {
  return from_extended_unchecked(-x_, y_, -t_, z_);
}

template <class Order>
Edwards<Order> Edwards<Order>::mul(const Scalar256& scalar) const {
  const Ext r = mul_ext(Ext{x_, y_, t_, z_}, scalar);
  return from_extended_unchecked(r.x, r.y, r.t, r.z);
}

template <class Order>
std::array<std::uint8_t, 32> Edwards<Order>::to_bytes() const {
  const EdwardsAffine a = to_affine();
  Scalar256 y = a.y.to_canonical();
  y.limbs[3] |= a.x.canonical_low_bit() << 63;
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 4; ++i) util::store_u64_le(out.data() + 8 * i, y.limbs[i]);
  return out;
}

template <class Order>
void Edwards<Order>::write(util::ByteWriter& out) const {
  out.write(to_bytes());
}

template <class Order>
PrimeOrderPoint Edwards<Order>::clear_cofactor() const {
  const Edwards r = doubled().doubled().doubled();
  return PrimeOrderPoint::from_extended_unchecked(r.x_, r.y_, r.t_, r.z_);
}

template <class Order>
std::optional<PrimeOrderPoint> Edwards<Order>::check_prime_order() const
  requires std::same_as<Order, UnknownOrder>
{
  if (!mul(Fs::characteristic()).is_zero()) return std::nullopt;
  return PrimeOrderPoint::from_extended_unchecked(x_, y_, t_, z_);
}

template <class Order>
std::optional<EdwardsPoint> Edwards<Order>::recover_from_y(const Fr& y, bool sign)
  requires std::same_as<Order, UnknownOrder>
{
  // x^2 = (y^2 - 1) / (d y^2 + 1) from -x^2 + y^2 = 1 + d x^2 y^2.
  Fr u = y.squared();
  const Fr w = curve_constants().curve_d * u + Fr::one();
  u -= Fr::one();
  if (w.is_zero()) return std::nullopt;  // d is a non-square, so d y^2 + 1 != 0
  auto x = Fr::sqrt_ratio(u, w);
  if (!x) return std::nullopt;
  if (x->to_canonical().is_odd() != sign) x->negate();
  return EdwardsPoint::from_extended_unchecked(*x, y, *x * y, Fr::one());
}

template <class Order>
std::optional<EdwardsPoint> Edwards<Order>::decode(const std::array<std::uint8_t, 32>& bytes,
                                                   PointDecodeError::Kind* why)
  requires std::same_as<Order, UnknownOrder>
{
  Scalar256 y;
  for (std::size_t i = 0; i < 4; ++i) y.limbs[i] = util::load_u64_le(bytes.data() + 8 * i);
  const bool sign = (y.limbs[3] >> 63) != 0;
  y.limbs[3] &= ~(std::uint64_t{1} << 63);
  if (!(y < Fr::characteristic())) {
    if (why) *why = PointDecodeError::Kind::YNotInField;
    return std::nullopt;
  }
  auto p = EdwardsPoint::recover_from_y(Fr::from_canonical(y), sign);
  if (!p && why) *why = PointDecodeError::Kind::NotOnCurve;
  return p;
}

template <class Order>
EdwardsPoint Edwards<Order>::read(util::ByteReader& in)
  requires std::same_as<Order, UnknownOrder>
{
  const auto bytes = in.read_array<32>();
  PointDecodeError::Kind why{};
  auto p = EdwardsPoint::decode(bytes, &why);
  if (!p) throw PointDecodeError(why);
  return *p;
}

template <class Order>
EdwardsPoint Edwards<Order>::from_bytes(util::ByteSpan bytes)
  requires std::same_as<Order, UnknownOrder>
{
  util::ByteReader in(bytes);
  return EdwardsPoint::read(in);
}

template <class Order>
PrimeOrderPoint Edwards<Order>::from_edwards_unchecked(const EdwardsPoint& p)
  requires std::same_as<Order, PrimeOrder>
{
  return PrimeOrderPoint::from_extended_unchecked(p.x_, p.y_, p.t_, p.z_);
}

template class Edwards<UnknownOrder>;
template class Edwards<PrimeOrder>;

}  // namespace kvolt::jubjub
