// A backend of the lane templates made of plain arrays, one loop per
// primitive: what the vector instructions compute, lane by lane, on any
// machine. The tests run every lane kernel with it (and with the vector
// backend where the CPU has it) against the single routines; the
// constant-time check runs the kernels with it under Valgrind, which sees
// each lane's arithmetic as plain integer operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fields/fr_lanes.hpp"
#include "jubjub/lane_kernels.hpp"

namespace kvolt::jubjub::testing {

struct PortableLanes {
  using V = std::array<std::uint64_t, fields::lanes::kLanes>;

  template <class Op>
  static V each(Op op) {
    V out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = op(i);
    return out;
  }
  static V zero() { return V{}; }
  static V broadcast(std::uint64_t x) {
    return each([&](std::size_t) { return x; });
  }
  static V load(const std::uint64_t* p) {
    return each([&](std::size_t i) { return p[i]; });
  }
  static void store(std::uint64_t* p, const V& v) {
    for (std::size_t i = 0; i < v.size(); ++i) p[i] = v[i];
  }
  static V add(const V& a, const V& b) {
    return each([&](std::size_t i) { return a[i] + b[i]; });
  }
  static V sub(const V& a, const V& b) {
    return each([&](std::size_t i) { return a[i] - b[i]; });
  }
  static V and_(const V& a, const V& b) {
    return each([&](std::size_t i) { return a[i] & b[i]; });
  }
  template <int k>
  static V srli(const V& a) {
    return each([&](std::size_t i) { return a[i] >> k; });
  }
  template <int k>
  static V srai(const V& a) {
    return each([&](std::size_t i) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(a[i]) >> k); });
  }
  template <int k>
  static V slli(const V& a) {
    return each([&](std::size_t i) { return a[i] << k; });
  }
  static unsigned __int128 product52(std::uint64_t a, std::uint64_t b) {
    using fields::lanes::kLimbMask;
    return static_cast<unsigned __int128>(a & kLimbMask) * (b & kLimbMask);
  }
  static V madd52lo(const V& acc, const V& a, const V& b) {
    return each([&](std::size_t i) {
      return acc[i] + (static_cast<std::uint64_t>(product52(a[i], b[i])) & fields::lanes::kLimbMask);
    });
  }
  static V madd52hi(const V& acc, const V& a, const V& b) {
    return each([&](std::size_t i) { return acc[i] + static_cast<std::uint64_t>(product52(a[i], b[i]) >> 52); });
  }
  // Masks as lane words, all ones where set.
  using M = V;
  // (x | -x) has its top bit set exactly when x != 0.
  static M eq(const V& a, const V& b) {
    return each([&](std::size_t i) {
      const std::uint64_t x = a[i] ^ b[i];
      return ((x | (0 - x)) >> 63) - 1;
    });
  }
  static M sign_mask(const V& a) {
    return each([&](std::size_t i) { return 0 - (a[i] >> 63); });
  }
  static M and_mask(const M& a, const M& b) { return and_(a, b); }
  static M or_mask(const M& a, const M& b) {
    return each([&](std::size_t i) { return a[i] | b[i]; });
  }
  static V word_from_mask(const M& m) { return m; }
  static V blend(const M& m, const V& a, const V& b) {
    return each([&](std::size_t i) { return (m[i] & a[i]) | (~m[i] & b[i]); });
  }
  static V blend_broadcast(const M& m, std::uint64_t x, const V& b) { return blend(m, broadcast(x), b); }
  static V load_pair(const std::uint64_t* lo, const std::uint64_t* hi) {
    return each([&](std::size_t i) { return i < 4 ? lo[i] : hi[i - 4]; });
  }
  static void store_pair(std::uint64_t* lo, std::uint64_t* hi, const V& v) {
    for (std::size_t i = 0; i < 4; ++i) {
      lo[i] = v[i];
      hi[i] = v[i + 4];
    }
  }
  static V permute2(const V& a, const V& idx, const V& b) {
    return each([&](std::size_t i) { return (idx[i] & 8) != 0 ? b[idx[i] & 7] : a[idx[i] & 7]; });
  }
};

// Every count through the lanes, a single input included.
inline constexpr lanes::LaneKernels kPortableKernels = lanes::kernels<PortableLanes>(1);

}  // namespace kvolt::jubjub::testing
