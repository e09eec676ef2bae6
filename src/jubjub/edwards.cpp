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
using detail::select_multiple;
using detail::to_cached;

// Every canonical Fs scalar fits 63 nibbles.
constexpr std::size_t kScalarNibbles = 64;
constexpr std::size_t kFsNibbles = 63;
static_assert(fields::FsParams::kModulus.num_bits() <= 4 * kFsNibbles);

// [k]p for k's low 4*kNibbles bits, by signed 4-bit windows from the top: per
// digit four doublings (only the last computing t) and one addition of the
// selected [d]p, d in [-8, 8] (t computed only by the last addition, as the
// others are followed by a doubling, which does not read it). The top digit
// (0 or 1) is taken from the table as the starting value. Every digit, zero or
// not, is looked up and added like any other, so the work and the memory read
// do not depend on k: 4*kNibbles doublings and kNibbles additions.
template <std::size_t kNibbles>
Ext mul_ext(const Ext& p, const Scalar256& k) {
  // table[i] = [i + 1]p: doublings for the even multiples, additions of p for
  // the odd ones.
  std::array<Cached, 8> table;
  {
    std::array<Ext, 8> multiples;
    multiples[0] = p;
    table[0] = to_cached(p);
    for (std::size_t i = 1; i < multiples.size(); ++i) {
      multiples[i] = (i % 2 == 1) ? double_ext<true>(multiples[i / 2]) : add_cached(multiples[i - 1], table[0]);
      table[i] = to_cached(multiples[i]);
    }
  }
  const Cached neutral{Fr::one(), Fr::one(), Fr::zero(), Fr::one().doubled()};
  const auto digits = detail::signed_digits<4, kNibbles>(k);
  // From the cached form, (y + x) - (y - x), (y + x) + (y - x) and 2z are the
  // point's x, y, z times 2; t is not needed before the first addition.
  const Cached top = select_multiple(table, neutral, digits[kNibbles]);
  Ext acc{top.y_plus_x - top.y_minus_x, top.y_plus_x + top.y_minus_x, Fr::zero(), top.z2};
  auto shift_in = [&](std::size_t i) {
    acc = double_ext<false>(acc);
    acc = double_ext<false>(acc);
    acc = double_ext<false>(acc);
    acc = double_ext<true>(acc);
    return select_multiple(table, neutral, digits[i]);
  };
  for (std::size_t i = kNibbles - 1; i > 0; --i) acc = add_cached<false>(acc, shift_in(i));
  return add_cached<true>(acc, shift_in(0));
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
  const Ext r = mul_ext<kScalarNibbles>(Ext{x_, y_, t_, z_}, scalar);
  return from_extended_unchecked(r.x, r.y, r.t, r.z);
}

template <class Order>
Edwards<Order> Edwards<Order>::mul(const Fs& scalar) const {
  const Ext r = mul_ext<kFsNibbles>(Ext{x_, y_, t_, z_}, scalar.to_canonical());
  return from_extended_unchecked(r.x, r.y, r.t, r.z);
}

std::array<std::uint8_t, 32> encode(const EdwardsAffine& a) {
  Scalar256 y = a.y.to_canonical();
  y.limbs[3] |= a.x.canonical_low_bit() << 63;
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 4; ++i) util::store_u64_le(out.data() + 8 * i, y.limbs[i]);
  return out;
}

template <class Order>
std::array<std::uint8_t, 32> Edwards<Order>::to_bytes() const {
  return encode(to_affine());
}

template <class Order>
void Edwards<Order>::write(util::ByteWriter& out) const {
  out.write(to_bytes());
}

template <class Order>
PrimeOrderPoint Edwards<Order>::clear_cofactor() const {
  // Only the last doubling's t is read again.
  const Ext r = double_ext<true>(double_ext<false>(double_ext<false>(Ext{x_, y_, t_, z_})));
  return PrimeOrderPoint::from_extended_unchecked(r.x, r.y, r.t, r.z);
}

template <class Order>
std::optional<PrimeOrderPoint> Edwards<Order>::check_prime_order() const
  requires std::same_as<Order, UnknownOrder>
{
  // s < 2^252, so the multiplication over 63 nibbles is [s]this.
  const Ext r = mul_ext<kFsNibbles>(Ext{x_, y_, t_, z_}, Fs::characteristic());
  if (!from_extended_unchecked(r.x, r.y, r.t, r.z).is_zero()) return std::nullopt;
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
