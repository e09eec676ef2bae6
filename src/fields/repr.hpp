// Canonical (plain, non-Montgomery) integers of a fixed number of 64-bit limbs,
// least significant limb first. Field elements convert to and from these; all
// byte encodings go through them.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#if defined(KVOLT_FIELD_ASM)
#include <immintrin.h>
#endif

namespace kvolt::fields {

namespace detail {

// The carry chains below use the x86-64 add/subtract-with-carry intrinsics
// under the same switch as the assembly multiplication (KVOLT_FIELD_ASM), and
// unsigned __int128 otherwise; the portable field test build compiles the
// latter on x86-64 too. The inline namespaces keep the two forms apart when
// both are linked into one program.
#if defined(KVOLT_FIELD_ASM)
inline namespace carry_intrinsics {
#else
inline namespace carry_portable {
#endif

// a + b + carry (carry must be 0 or 1): returns the low word, leaves the carry out in carry.
// On x86-64 the intrinsic compiles chains of these into add/adc.
constexpr std::uint64_t adc(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
#if defined(KVOLT_FIELD_ASM)
  if (!std::is_constant_evaluated()) {
    unsigned long long out;
    carry = _addcarry_u64(static_cast<unsigned char>(carry), a, b, &out);
    return out;
  }
#endif
  const unsigned __int128 t = static_cast<unsigned __int128>(a) + b + carry;
  carry = static_cast<std::uint64_t>(t >> 64);
  return static_cast<std::uint64_t>(t);
}

// a - b - borrow (borrow must be 0 or 1): returns the low word, leaves the borrow out in borrow.
constexpr std::uint64_t sbb(std::uint64_t a, std::uint64_t b, std::uint64_t& borrow) {
#if defined(KVOLT_FIELD_ASM)
  if (!std::is_constant_evaluated()) {
    unsigned long long out;
    borrow = _subborrow_u64(static_cast<unsigned char>(borrow), a, b, &out);
    return out;
  }
#endif
  const unsigned __int128 t = static_cast<unsigned __int128>(a) - b - borrow;
  borrow = static_cast<std::uint64_t>(t >> 64) & 1;
  return static_cast<std::uint64_t>(t);
}

}  // inline namespace

}  // namespace detail

template <std::size_t N>
struct Repr {
  std::array<std::uint64_t, N> limbs{};

  static constexpr std::size_t kLimbs = N;

  // The integer v (limb 0 = v, the rest zero).
  static constexpr Repr from_u64(std::uint64_t v) {
    Repr r;
    r.limbs[0] = v;
    return r;
  }

  constexpr bool is_zero() const {
    for (std::uint64_t l : limbs)
      if (l != 0) return false;
    return true;
  }
  constexpr bool is_odd() const { return (limbs[0] & 1) != 0; }
  constexpr bool is_even() const { return !is_odd(); }

  // Integer comparison: limbs from the most significant down, first difference decides.
  constexpr std::strong_ordering operator<=>(const Repr& o) const {
    for (std::size_t i = N; i-- > 0;)
      if (limbs[i] != o.limbs[i]) return limbs[i] <=> o.limbs[i];
    return std::strong_ordering::equal;
  }
  constexpr bool operator==(const Repr& o) const = default;

  // All ones when this < o, else zero: the borrow out of this - o, the same
  // steps for every value (the comparisons above stop at the first differing
  // limb).
  constexpr std::uint64_t less_mask(const Repr& o) const {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < N; ++i) detail::sbb(limbs[i], o.limbs[i], borrow);
    return 0 - borrow;
  }

  // this += o modulo 2^(64N): the final carry is dropped.
  constexpr void add_nocarry(const Repr& o) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < N; ++i) limbs[i] = detail::adc(limbs[i], o.limbs[i], carry);
  }

  // this -= o modulo 2^(64N): the final borrow is dropped.
  constexpr void sub_noborrow(const Repr& o) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < N; ++i) limbs[i] = detail::sbb(limbs[i], o.limbs[i], borrow);
  }

  // One-bit left shift across the limbs; the top bit is dropped.
  constexpr void mul2() {
    std::uint64_t last = 0;
    for (std::size_t i = 0; i < N; ++i) {
      std::uint64_t next = limbs[i] >> 63;
      limbs[i] = (limbs[i] << 1) | last;
      last = next;
    }
  }

  // One-bit right shift across the limbs.
  constexpr void div2() {
    std::uint64_t high = 0;
    for (std::size_t i = N; i-- > 0;) {
      std::uint64_t next = limbs[i] << 63;
      limbs[i] = (limbs[i] >> 1) | high;
      high = next;
    }
  }

  // Count of significant bits (0 for zero).
  constexpr unsigned num_bits() const {
    for (std::size_t i = N; i-- > 0;)
      if (limbs[i] != 0) return static_cast<unsigned>(64 * i + 64 - __builtin_clzll(limbs[i]));
    return 0;
  }

  // Bit i, 0 = least significant; requires i < 64N.
  constexpr bool bit(std::size_t i) const { return ((limbs[i / 64] >> (i % 64)) & 1) != 0; }

  // "0x" followed by every limb, most significant first, as 16 lower-case hex digits.
  std::string to_hex_text() const {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "0x";
    out.reserve(2 + 16 * N);
    for (std::size_t i = N; i-- > 0;)
      for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kDigits[(limbs[i] >> shift) & 0xf]);
    return out;
  }
};

using Repr256 = Repr<4>;
using Repr384 = Repr<6>;

}  // namespace kvolt::fields
