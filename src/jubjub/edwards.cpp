#include "jubjub/edwards.hpp"

#include <algorithm>
#include <utility>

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

// Width-5 non-adjacent form of k: digits d_i, zero or odd in [-15, 15], with
// sum d_i 2^i = k and at least four zeros after every non-zero digit
// (sliding windows with a carry, as libsecp256k1's wNAF recoding). Variable
// time: for public scalars only. Entry kNafDigits - 1 takes the final carry.
constexpr unsigned kNafWidth = 5;
constexpr std::size_t kNafDigits = 257;
std::array<int, kNafDigits> naf5(const Scalar256& k) {
  std::array<int, kNafDigits> d{};
  int carry = 0;
  for (std::size_t bit = 0; bit < 256;) {
    if (static_cast<int>(k.bit(bit)) == carry) {
      ++bit;
      continue;
    }
    const std::size_t now = std::min<std::size_t>(kNafWidth, 256 - bit);
    int word = carry;
    for (std::size_t j = 0; j < now; ++j) word += static_cast<int>(k.bit(bit + j)) << j;
    carry = (word >> (kNafWidth - 1)) & 1;
    d[bit] = word - (carry << kNafWidth);
    bit += now;
  }
  d[256] = carry;
  return d;
}

// [k]p for a public k by its width-5 NAF from the top: a doubling per digit
// and an addition of one of [1, 3, ..., 15]p, or its negation, per non-zero
// digit (about a sixth of them). t is computed only where an addition reads
// it next; the result's t is not.
Ext mul_vartime_ext(const Ext& p, const std::array<int, kNafDigits>& digits) {
  std::array<Cached, 8> odd;  // odd[i] = [2i + 1]p
  odd[0] = to_cached(p);
  const Cached twice = to_cached(double_ext<true>(p));
  Ext multiple = p;
  for (std::size_t i = 1; i < odd.size(); ++i) {
    multiple = add_cached(multiple, twice);
    odd[i] = to_cached(multiple);
  }
  auto signed_entry = [&](int digit) {
    Cached q = odd[static_cast<std::size_t>((digit < 0 ? -digit : digit) / 2)];
    if (digit < 0) {
      std::swap(q.y_plus_x, q.y_minus_x);
      q.t2d = -q.t2d;
    }
    return q;
  };
  std::size_t top = digits.size();
  while (top > 0 && digits[top - 1] == 0) --top;
  Ext acc = Ext::neutral();
  for (std::size_t i = top; i-- > 0;) {
    const int digit = digits[i];
    if (i + 1 != top) acc = digit != 0 ? double_ext<true>(acc) : double_ext<false>(acc);
    if (digit != 0) acc = add_cached<false>(acc, signed_entry(digit));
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
std::optional<PrimeOrderPoint> Edwards<Order>::check_prime_order_vartime() const
  requires std::same_as<Order, UnknownOrder>
{
  static const std::array<int, kNafDigits> order_digits = naf5(Fs::characteristic());
  const Ext r = mul_vartime_ext(Ext{x_, y_, t_, z_}, order_digits);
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
