// Fp<P>: an element of the prime field of order p described by P (see
// params.hpp, montgomery.hpp for what P provides).
//
// Elements are N 64-bit limbs, least significant first, holding a*R mod p for
// the element a (Montgomery form, R = 2^(64N)), always fully reduced: stored
// integer < p. So equal elements have equal limbs and zero is all-zero limbs.
// Elements are plain copyable values; nothing allocates.
//
// Constant time: add, sub, double, negate, mul, square, inverse, pow (in the
// base; the exponent is public), the conversions and encodings, and the
// mask-based select/compare helpers take the same steps and touch the same
// memory for every value, so they may run on secrets. Names ending in
// _vartime, operator== and is_zero (early exit on the first differing limb),
// sqrt and legendre follow the value: public values only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "fields/field_error.hpp"
#include "fields/modular_add.hpp"
#include "fields/montgomery.hpp"
#include "fields/montgomery_x86.hpp"
#include "fields/repr.hpp"
#include "fields/safegcd.hpp"
#include "fields/sqrt.hpp"
#include "fields/wide.hpp"
#include "primitives/random.hpp"
#include "primitives/secret.hpp"
#include "util/bytes.hpp"
#include "util/error.hpp"

namespace kvolt::fields {

// out = a*b*R^-1 mod p through the fastest available routine. Requires a, b < p.
template <class P>
inline void mont_mul(Limbs<P>& out, const Limbs<P>& a, const Limbs<P>& b) {
#if defined(KVOLT_FIELD_ASM)
  if (field_asm_active()) {
    mont_mul_adx<P>(out, a, b);
    return;
  }
#endif
  mont_mul_portable<P>(out, a, b);
}

// out = a^2*R^-1 mod p through the fastest available routine. Requires a < p.
template <class P>
inline void mont_square(Limbs<P>& out, const Limbs<P>& a) {
#if defined(KVOLT_FIELD_ASM)
  if (field_asm_active()) {
    mont_square_adx<P>(out, a);
    return;
  }
#endif
  mont_square_portable<P>(out, a);
}

template <class P>
class Fp {
  // add, double and the Montgomery routines drop no carry only when 2p < R.
  static_assert(P::kModulus.limbs[P::kLimbs - 1] >> 63 == 0, "the modulus needs a spare top bit");
  static_assert(P::kBytes == 8 * P::kLimbs);

 public:
  static constexpr std::size_t kLimbs = P::kLimbs;
  static constexpr std::size_t kNumBits = P::kNumBits;
  // Largest bit count whose every value is below p.
  static constexpr std::size_t kCapacity = P::kCapacity;
  // Length of the byte encoding.
  static constexpr std::size_t kBytes = P::kBytes;
  // Fr only: r - 1 = 2^kTwoAdicity * t with t odd.
  static constexpr unsigned kTwoAdicity = P::kTwoAdicity;
  using ReprT = Repr<kLimbs>;
  using Params = P;

  // Zero.
  constexpr Fp() = default;

  static Fp zero() { return Fp(); }
  static Fp one() { return from_montgomery_unchecked(P::kR); }

  bool is_zero() const { return m_.is_zero(); }
  // Equal elements have equal stored limbs (both fully reduced).
  bool operator==(const Fp& o) const { return m_ == o.m_; }

  // Arithmetic: total functions, in place on the left operand (returning it)
  // or on copies for the operators; results are fully reduced.
  // add, sub, double and negate are branch-free straight-line code
  // (modular_add.hpp).
  Fp& add_assign(const Fp& o) {
    add_mod<P>(m_.limbs, m_.limbs, o.m_.limbs);
    return *this;
  }

  // this - o mod p: the limb-wise difference, plus p when it borrowed (the
  // same as adding p first when o > this).
  Fp& sub_assign(const Fp& o) {
    sub_mod<P>(m_.limbs, m_.limbs, o.m_.limbs);
    return *this;
  }

  Fp& mul_assign(const Fp& o) {
    mont_mul<P>(m_.limbs, m_.limbs, o.m_.limbs);
    return *this;
  }

  Fp& square_in_place() {
    mont_square<P>(m_.limbs, m_.limbs);
    return *this;
  }

  // this = t * R^-1 mod p for a 2N-limb integer t < p*R: the reduction half of
  // mul_assign, for sums of products reduced once (lazy reduction, wide.hpp).
  Fp& assign_reduced(const Wide<P>& t) {
    mont_reduce<P>(m_.limbs, t);
    return *this;
  }

  Fp& double_in_place() {
    double_mod<P>(m_.limbs, m_.limbs);
    return *this;
  }

  // Zero stays zero; otherwise p - this.
  Fp& negate() {
    neg_mod<P>(m_.limbs, m_.limbs);
    return *this;
  }

  Fp& operator+=(const Fp& o) { return add_assign(o); }
  Fp& operator-=(const Fp& o) { return sub_assign(o); }
  Fp& operator*=(const Fp& o) { return mul_assign(o); }
  // The results are built in place in the returned object (named return
  // value): copying a just-computed element out of a temporary costs a stalled
  // store-to-load forward, since compilers copy it with vector loads that the
  // scalar stores before them cannot feed.
  friend Fp operator+(const Fp& a, const Fp& b) {
    Fp r;
    add_mod<P>(r.m_.limbs, a.m_.limbs, b.m_.limbs);
    return r;
  }
  friend Fp operator-(const Fp& a, const Fp& b) {
    Fp r;
    sub_mod<P>(r.m_.limbs, a.m_.limbs, b.m_.limbs);
    return r;
  }
  friend Fp operator*(const Fp& a, const Fp& b) {
    Fp r;
    mont_mul<P>(r.m_.limbs, a.m_.limbs, b.m_.limbs);
    return r;
  }
  Fp operator-() const {
    Fp r;
    neg_mod<P>(r.m_.limbs, m_.limbs);
    return r;
  }
  Fp squared() const {
    Fp r;
    mont_square<P>(r.m_.limbs, m_.limbs);
    return r;
  }
  Fp doubled() const {
    Fp r;
    double_mod<P>(r.m_.limbs, m_.limbs);
    return r;
  }

  // this^-1, zero for zero, in constant time (safegcd.hpp). safegcd inverts
  // the stored integer s = a*R, giving a^-1 R^-1; one Montgomery product with
  // R^3 brings it to the stored form a^-1 R.
  Fp inverse() const {
    const ReprT s_inv = safegcd_inverse<P>(m_);
    Fp r;
    mont_mul<P>(r.m_.limbs, s_inv.limbs, kR3);
    return r;
  }

  // All-ones when this == o, else zero; reads every limb either way.
  std::uint64_t equal_mask(const Fp& o) const {
    std::uint64_t diff = 0;
    for (std::size_t i = 0; i < kLimbs; ++i) diff |= m_.limbs[i] ^ o.m_.limbs[i];
    return detail::nonzero_mask(diff) ^ ~std::uint64_t{0};
  }
  std::uint64_t zero_mask() const { return equal_mask(Fp()); }

  // a where mask is all ones, b where it is zero (mask must be one of the two).
  static Fp select(std::uint64_t mask, const Fp& a, const Fp& b) {
    Fp r;
    for (std::size_t i = 0; i < kLimbs; ++i) r.m_.limbs[i] = detail::select_limb(mask, a.m_.limbs[i], b.m_.limbs[i]);
    return r;
  }
  // Negates this where mask is all ones.
  Fp& conditional_negate(std::uint64_t mask) {
    *this = select(mask, -*this, *this);
    return *this;
  }
  // Bit 0 of the canonical integer (the "sign" of point encodings), as a
  // 0/1 word.
  std::uint64_t canonical_low_bit() const { return to_canonical().limbs[0] & 1; }

  // this^-1, absent exactly for zero. Variable-time (its steps follow the
  // value): only for public values. Binary extended Euclid on the stored
  // integer u = a*R with b starting at the stored value R^2, so the result
  // b = R^2 * (a*R)^-1 = a^-1 * R comes out in Montgomery form.
  std::optional<Fp> inverse_vartime() const {
    if (is_zero()) return std::nullopt;
    const ReprT one_int = ReprT::from_u64(1);
    ReprT u = m_;
    ReprT v = P::kModulus;
    Fp b = from_montgomery_unchecked(P::kR2);
    Fp c;
    while (u != one_int && v != one_int) {
      while (u.is_even()) {
        u.div2();
        halve_stored(b);
      }
      while (v.is_even()) {
        v.div2();
        halve_stored(c);
      }
      if (v < u) {
        u.sub_noborrow(v);
        b.sub_assign(c);
      } else {
        v.sub_noborrow(u);
        c.sub_assign(b);
        // gcd(u, v) = 1 throughout for a stored value below p; v reaching zero
        // means the element broke that invariant, and halving zero never ends.
        if (v.is_zero()) internal_failure("inverse of an element not below the modulus");
      }
    }
    return u == one_int ? b : c;
  }

  // this^e for the plain integer e (limbs least significant first); e = 0
  // gives one. Square-and-multiply from the most significant bit; leading zero
  // bits cost nothing.
  Fp pow(std::span<const std::uint64_t> exponent) const {
    Fp acc = one();
    bool started = false;
    for (std::size_t i = exponent.size(); i-- > 0;) {
      for (int bit = 63; bit >= 0; --bit) {
        const bool set = ((exponent[i] >> bit) & 1) != 0;
        if (started)
          acc.square_in_place();
        else
          started = set;
        if (set) acc.mul_assign(*this);
      }
    }
    return acc;
  }
  template <std::size_t M>
  Fp pow(const Repr<M>& exponent) const {
    return pow(std::span<const std::uint64_t>(exponent.limbs));
  }

  // The element with canonical integer x; throws NotInField when x >= p.
  static Fp from_canonical(const ReprT& x) {
    if (!(x < P::kModulus)) throw NotInField(x.to_hex_text());
    Fp r;
    mont_mul<P>(r.m_.limbs, x.limbs, P::kR2.limbs);
    return r;
  }

  // The canonical integer of this element, below p.
  ReprT to_canonical() const {
    std::array<std::uint64_t, 2 * kLimbs> t{};
    for (std::size_t i = 0; i < kLimbs; ++i) t[i] = m_.limbs[i];
    ReprT r;
    mont_reduce_portable<P>(r.limbs, t);
    return r;
  }

  // The element v (every 64-bit integer is below each of the moduli).
  static Fp from_u64(std::uint64_t v) { return from_canonical(ReprT::from_u64(v)); }

  // The element whose stored Montgomery limbs are `stored`. Requires stored < p
  // (not checked).
  static constexpr Fp from_montgomery_unchecked(const ReprT& stored) {
    Fp r;
    r.m_ = stored;
    return r;
  }

  // The stored limbs (a*R mod p).
  const ReprT& montgomery() const { return m_; }

  // The canonical integer as kBytes bytes: Fr and Fs little-endian (limb 0
  // first, each limb little-endian), Fq big-endian (top limb first, each limb
  // big-endian).
  std::array<std::uint8_t, kBytes> to_bytes() const {
    const ReprT c = to_canonical();
    std::array<std::uint8_t, kBytes> out{};
    for (std::size_t i = 0; i < kLimbs; ++i) {
      for (std::size_t k = 0; k < 8; ++k) {
        const auto byte = static_cast<std::uint8_t>(c.limbs[i] >> (8 * k));
        if constexpr (P::kBigEndianBytes)
          out[kBytes - 1 - (8 * i + k)] = byte;
        else
          out[8 * i + k] = byte;
      }
    }
    return out;
  }

  // Reads exactly kBytes bytes (encoding as to_bytes) into an integer without
  // range check; short input throws WalletError("failed to fill whole buffer").
  static ReprT read_repr(util::ByteReader& reader) {
    const auto bytes = reader.read_array<kBytes>();
    return repr_from_bytes(bytes);
  }

  // read_repr then from_canonical (NotInField when not below p).
  static Fp read(util::ByteReader& reader) { return from_canonical(read_repr(reader)); }

  // Decodes exactly kBytes bytes; any other length throws
  // WalletError("failed to fill whole buffer"); NotInField when not below p.
  static Fp from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != kBytes) throw WalletError(util::kUnexpectedEof);
    return from_canonical(repr_from_bytes(bytes));
  }

  // Appends to_bytes().
  void write(util::ByteWriter& writer) const { writer.write(to_bytes()); }
  // Writes to_bytes(); a sink without room throws "failed to write whole buffer".
  void write(util::FixedWriter& writer) const { writer.write(to_bytes()); }

  // Fr and Fs: the modulus.
  static ReprT characteristic()
    requires P::kHasCharacteristic
  {
    return P::kModulus;
  }

  // Fr and Fs: a uniformly random element. Draws N words (limb 0 first),
  // clears the spare top bits and retries until the integer is below p; the
  // accepted integer is taken as the stored form, which is equally uniform.
  // Whether a draw is accepted may be public: a rejected draw is discarded,
  // and the number of draws tells nothing about the accepted one.
  static Fp random(primitives::RandomSource& rng)
    requires P::kHasRandom
  {
    for (;;) {
      ReprT x;
      for (auto& limb : x.limbs) limb = rng.next_u64();
      x.limbs[kLimbs - 1] &= P::kTopLimbMask;
      if (primitives::declassified(x.less_mask(P::kModulus)) != 0) return from_montgomery_unchecked(x);
    }
  }

  // Fr: Euler's criterion, this^((r-1)/2).
  Legendre legendre() const
    requires P::kHasSqrt
  {
    const Fp s = pow(P::kModulusMinusOneDiv2);
    if (s.is_zero()) return Legendre::Zero;
    if (s == one()) return Legendre::QuadraticResidue;
    return Legendre::QuadraticNonResidue;
  }

  // Fr: a square root, absent for non-residues; zero for zero. Which of the
  // two roots comes back is not normalised; it is the one the classic
  // Tonelli-Shanks loop gives (see sqrt.hpp for the table-driven method).
  std::optional<Fp> sqrt() const
    requires P::kHasSqrt
  {
    return tables_sqrt(*this);
  }

  // Fr: the root sqrt() gives for u * v^-1, for v nonzero, computed without
  // the inversion.
  static std::optional<Fp> sqrt_ratio(const Fp& u, const Fp& v)
    requires P::kHasSqrt
  {
    return tables_sqrt_ratio(u, v);
  }

  // Fr: the element given by a decimal digit string, reduced mod r. Absent for
  // the empty text, any non-digit character, or a leading zero (except "0").
  static std::optional<Fp> from_decimal(std::string_view text)
    requires P::kHasSqrt
  {
    if (text.empty()) return std::nullopt;
    if (text == "0") return zero();
    const Fp ten = from_u64(10);
    Fp acc;
    bool first = true;
    for (char ch : text) {
      if (ch < '0' || ch > '9') return std::nullopt;
      if (first && ch == '0') return std::nullopt;
      first = false;
      acc.mul_assign(ten);
      acc.add_assign(from_u64(static_cast<std::uint64_t>(ch - '0')));
    }
    return acc;
  }

  // Fr: 7, a quadratic non-residue generating the multiplicative group.
  static Fp multiplicative_generator()
    requires P::kHasSqrt
  {
    return from_montgomery_unchecked(P::kGenerator);
  }

  // Fr: 7^t, a root of unity of order 2^32.
  static Fp root_of_unity()
    requires P::kHasSqrt
  {
    return from_montgomery_unchecked(P::kRootOfUnity);
  }

  // Fs: the 64 bytes as a little-endian 512-bit integer W, reduced mod s.
  // Any other length is an internal failure (callers pass BLAKE2b-512 digests).
  // W = lo + hi*R with lo, hi < R; in Montgomery form W*R = lo*R + hi*R^2, i.e.
  // mont(lo, R^2) + mont(hi, R^3). Both products have one factor below s and
  // the other below R, which the portable Montgomery product accepts.
  static Fp to_scalar(std::span<const std::uint8_t> bytes)
    requires P::kHasWideReduction
  {
    ensure(bytes.size() == 64, "to_scalar input is exactly 64 bytes");
    Limbs<P> lo{}, hi{};
    for (std::size_t i = 0; i < kLimbs; ++i) {
      lo[i] = util::load_u64_le(bytes.data() + 8 * i);
      hi[i] = util::load_u64_le(bytes.data() + 32 + 8 * i);
    }
    Fp a, b;
    mont_mul_portable<P>(a.m_.limbs, lo, P::kR2.limbs);
    mont_mul_portable<P>(b.m_.limbs, hi, kR3);
    return a.add_assign(b);
  }

 private:
  // R^3 mod p = (R^2)^2 / R.
  static constexpr Limbs<P> kR3 = [] {
    Limbs<P> r{};
    mont_square_portable<P>(r, P::kR2.limbs);
    return r;
  }();

  static ReprT repr_from_bytes(std::span<const std::uint8_t> bytes) {
    ReprT r;
    for (std::size_t i = 0; i < kLimbs; ++i) {
      std::uint64_t limb = 0;
      for (std::size_t k = 0; k < 8; ++k) {
        const std::uint64_t byte = P::kBigEndianBytes ? bytes[kBytes - 1 - (8 * i + k)] : bytes[8 * i + k];
        limb |= byte << (8 * k);
      }
      r.limbs[i] = limb;
    }
    return r;
  }

  // Halves the stored integer modulo p: x/2 when even, (x + p)/2 when odd
  // (x + p < 2p < R, so nothing is lost).
  static void halve_stored(Fp& x) {
    if (x.m_.is_odd()) x.m_.add_nocarry(P::kModulus);
    x.m_.div2();
  }

  ReprT m_{};
};

}  // namespace kvolt::fields
