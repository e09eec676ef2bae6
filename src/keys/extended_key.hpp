// Hierarchical derivation of extended keys from a wallet seed.
//
// Both extended keys encode as 169 bytes:
//   0 depth | 1..4 parent_fvk_tag | 5..8 child_index (32-bit form, LE) |
//   9..40 chain_code | 41..136 expanded key or full viewing key | 137..168 dk
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "keys/address.hpp"
#include "keys/spending_key.hpp"
#include "keys/viewing_key.hpp"
#include "util/bytes.hpp"

namespace kvolt::keys {

inline constexpr std::size_t kExtendedKeyBytes = 169;

// Coin type of the test network, the second level of every account path.
inline constexpr std::uint32_t kCoinType = 1;
// Purpose, the first level of every account path.
inline constexpr std::uint32_t kPurpose = 32;

using ChainCode = std::array<std::uint8_t, 32>;
using DiversifierKey = std::array<std::uint8_t, 32>;
using FvkTag = std::array<std::uint8_t, 4>;
using FvkFingerprint = std::array<std::uint8_t, 32>;

struct ChildIndex {
  bool hardened = false;
  std::uint32_t n = 0;  // below 2^31

  // Require n < 2^31 (internal failure otherwise).
  static ChildIndex non_hardened(std::uint32_t n);
  static ChildIndex hardened_index(std::uint32_t n);
  // v >= 2^31 is hardened v - 2^31, else non-hardened v.
  static ChildIndex from_u32(std::uint32_t v);
  // n, or n + 2^31 when hardened.
  std::uint32_t to_u32() const;

  bool operator==(const ChildIndex&) const = default;
};

// BLAKE2b-256("KvoltQuorvelFVFP", 96-byte fvk encoding).
FvkFingerprint fvk_fingerprint(const FullViewingKey& fvk);

struct ExtendedFullViewingKey;

struct ExtendedSpendingKey {
  std::uint8_t depth = 0;
  FvkTag parent_fvk_tag{};
  ChildIndex child_index;
  ChainCode chain_code{};
  ExpandedSpendingKey expanded_key;
  DiversifierKey dk{};

  // I = BLAKE2b-512("KvoltIP32Quorvel", seed); sk = I[0..32], chain code
  // I[32..64]; dk = prf_expand(sk, [0x10])[0..32]. Any seed length.
  static ExtendedSpendingKey master(util::ByteSpan seed);

  // The child at index i (hardened uses the expanded key, non-hardened the
  // full viewing key). Never fails; depth wraps modulo 256 as an 8-bit field.
  ExtendedSpendingKey derive_child(ChildIndex i) const;

  // Applies the indices in order.
  ExtendedSpendingKey derive_path(std::span<const ChildIndex> path) const;

  std::array<std::uint8_t, kExtendedKeyBytes> to_bytes() const;
  void write(util::ByteWriter& writer) const;
  // Into a fixed sink: throws "failed to write whole buffer" and writes nothing
  // when the sink lacks room for all of it.
  void write(util::FixedWriter& writer) const;
  // Reads 169 bytes; fails with "failed to fill whole buffer" or the scalar
  // errors of ExpandedSpendingKey::read. Later bytes are left unread.
  static ExtendedSpendingKey read(util::ByteReader& reader);

  bool operator==(const ExtendedSpendingKey&) const = default;
};

struct ExtendedFullViewingKey {
  std::uint8_t depth = 0;
  FvkTag parent_fvk_tag{};
  ChildIndex child_index;
  ChainCode chain_code{};
  FullViewingKey fvk;
  DiversifierKey dk{};

  // The viewing key of xsk: metadata, chain code and dk copied,
  // fvk = FullViewingKey::from_expanded_spending_key(xsk.expanded_key).
  static ExtendedFullViewingKey from_spending_key(const ExtendedSpendingKey& xsk);

  std::array<std::uint8_t, kExtendedKeyBytes> to_bytes() const;
  void write(util::ByteWriter& writer) const;
  // Into a fixed sink: throws "failed to write whole buffer" and writes nothing
  // when the sink lacks room for all of it.
  void write(util::FixedWriter& writer) const;
  // Reads 169 bytes; fails with "failed to fill whole buffer" or the point
  // errors of FullViewingKey::read. Later bytes are left unread.
  static ExtendedFullViewingKey read(util::ByteReader& reader);

  bool operator==(const ExtendedFullViewingKey&) const = default;
};

// The extended spending key of account `account` (below 2^31): the master key
// of seed, then hardened 32, hardened 1, hardened account.
ExtendedSpendingKey account_spending_key(util::ByteSpan seed, std::uint32_t account);

}  // namespace kvolt::keys
