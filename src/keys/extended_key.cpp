/*
 * Derives a tree of spending keys from a seed and converts extended keys to and from bytes. master
 * hashes the seed into a root key, derive_child takes one step down, and derive_path and
 * account_spending_key chain such steps. Each step splits a 64-byte PRF output: the left half
 * feeds the child's key parts, the right half becomes its chain code. The spending and viewing
 * forms share one byte layout around a different 96-byte middle.
 */
#include "keys/extended_key.hpp"

#include <algorithm>

#include "keys/prf_expand.hpp"
#include "primitives/blake2.hpp"
#include "primitives/secret.hpp"

namespace kvolt::keys {

namespace {

constexpr std::uint32_t kHardenedBit = 0x80000000u;

// Domain bytes of prf_expand in derivation.
constexpr std::uint8_t kDomainMasterDk = 0x10;
constexpr std::uint8_t kDomainHardened = 0x11;
constexpr std::uint8_t kDomainNonHardened = 0x12;
// This domain and the three after it are used with i_l as the PRF key, so the differing byte is
// what separates their outputs.
constexpr std::uint8_t kDomainAskTweak = 0x13;
constexpr std::uint8_t kDomainNskTweak = 0x14;
constexpr std::uint8_t kDomainOvk = 0x15;
constexpr std::uint8_t kDomainDk = 0x16;

// The input must hold at least N bytes, since copy_n does not check. Extra bytes are ignored,
// which is how the 4-byte tag is cut from a fingerprint.
template <std::size_t N>
std::array<std::uint8_t, N> first_bytes(std::span<const std::uint8_t> in) {
  std::array<std::uint8_t, N> out;
  std::copy_n(in.begin(), N, out.begin());
  return out;
}

// The layout shared by both extended keys, around the 96-byte key in the middle.
template <class Key>
std::array<std::uint8_t, kExtendedKeyBytes> encode_extended(const Key& k,
                                                            const std::array<std::uint8_t, 96>& middle) {
  // Byte ranges: depth 0, tag 1-4, index 5-8, chain code 9-40, middle 41-136, dk 137-168.
  std::array<std::uint8_t, kExtendedKeyBytes> out;
  out[0] = k.depth;
  std::copy(k.parent_fvk_tag.begin(), k.parent_fvk_tag.end(), out.begin() + 1);
  util::store_u32_le(out.data() + 5, k.child_index.to_u32());
  std::copy(k.chain_code.begin(), k.chain_code.end(), out.begin() + 9);
  std::copy(middle.begin(), middle.end(), out.begin() + 41);
  std::copy(k.dk.begin(), k.dk.end(), out.begin() + 137);
  return out;
}

// The reads consume the stream, so their order must match the offsets in encode_extended.
// read_middle has to take exactly 96 bytes, or dk would be read from the wrong place.
template <class Key, class ReadMiddle>
Key decode_extended(util::ByteReader& reader, ReadMiddle read_middle) {
  Key k;
  k.depth = reader.read_u8();
  k.parent_fvk_tag = reader.read_array<4>();
  k.child_index = ChildIndex::from_u32(reader.read_u32_le());
  k.chain_code = reader.read_array<32>();
  read_middle(k, reader);
  k.dk = reader.read_array<32>();
  return k;
}

}  // namespace

// A larger n would read back as hardened, because to_u32 writes it unchanged and from_u32 looks at
// the top bit.
ChildIndex ChildIndex::non_hardened(std::uint32_t n) {
  ensure(n < kHardenedBit, "child index number below 2^31");
  return ChildIndex{false, n};
}

// With n at 2^31 or more, the addition in to_u32 would wrap around: 2^31 would serialise as 0, the
// same as non-hardened child 0.
ChildIndex ChildIndex::hardened_index(std::uint32_t n) {
  ensure(n < kHardenedBit, "child index number below 2^31");
  return ChildIndex{true, n};
}

// Accepts every 32-bit value, and to_u32 inverts it: 0x80000005 becomes hardened 5 and back.
ChildIndex ChildIndex::from_u32(std::uint32_t v) {
  return v >= kHardenedBit ? ChildIndex{true, v - kHardenedBit} : ChildIndex{false, v};
}

std::uint32_t ChildIndex::to_u32() const { return hardened ? n + kHardenedBit : n; }

FvkFingerprint fvk_fingerprint(const FullViewingKey& fvk) {
  return primitives::blake2b_256("KvoltQuorvelFVFP", fvk.to_bytes());
}

ExtendedSpendingKey ExtendedSpendingKey::master(util::ByteSpan seed) {
  const primitives::Secret i(primitives::blake2b_512("KvoltIP32Quorvel", seed));
  const primitives::Secret sk(first_bytes<32>(std::span(i.get()).first(32)));
  ExtendedSpendingKey xsk;
  xsk.chain_code = first_bytes<32>(std::span(i.get()).subspan(32));
  xsk.expanded_key = ExpandedSpendingKey::from_spending_key(sk.get());
  xsk.dk = first_bytes<32>(primitives::Secret(prf_expand(sk.get(), kDomainMasterDk)).get());
  return xsk;
}

ExtendedSpendingKey ExtendedSpendingKey::derive_child(ChildIndex i) const {
  FullViewingKey parent_fvk = FullViewingKey::from_expanded_spending_key(expanded_key);
  std::array<std::uint8_t, 4> index_bytes;
  util::store_u32_le(index_bytes.data(), i.to_u32());
  const primitives::Secret parent_bytes(expanded_key.to_bytes());
  // A hardened child depends on the parent's spending key bytes. A non-hardened one takes the full
  // viewing key bytes instead, so this hash needs no spending key.
  const primitives::Secret out(
      i.hardened ? prf_expand(chain_code, kDomainHardened, {parent_bytes.get(), dk, index_bytes})
                 : prf_expand(chain_code, kDomainNonHardened, {parent_fvk.to_bytes(), dk, index_bytes}));
  const primitives::Secret i_l_holder(first_bytes<32>(std::span(out.get()).first(32)));
  const std::array<std::uint8_t, 32>& i_l = i_l_holder.get();

  ExtendedSpendingKey child;
  child.depth = static_cast<std::uint8_t>(depth + 1);
  child.parent_fvk_tag = first_bytes<4>(fvk_fingerprint(parent_fvk));
  child.child_index = i;
  child.chain_code = first_bytes<32>(std::span(out.get()).subspan(32));
  // Adding the tweak keeps the keys linear: the child's public point is the parent's plus the
  // tweak times the base. ovk and dk have no such point and are replaced by PRF outputs.
  child.expanded_key.ask = prf_expand_scalar(i_l, kDomainAskTweak) + expanded_key.ask;
  child.expanded_key.nsk = prf_expand_scalar(i_l, kDomainNskTweak) + expanded_key.nsk;
  child.expanded_key.ovk = first_bytes<32>(primitives::Secret(prf_expand(i_l, kDomainOvk, {expanded_key.ovk})).get());
  child.dk = first_bytes<32>(primitives::Secret(prf_expand(i_l, kDomainDk, {dk})).get());
  return child;
}

ExtendedSpendingKey ExtendedSpendingKey::derive_path(std::span<const ChildIndex> path) const {
  // An empty path returns a copy of this key.
  ExtendedSpendingKey key = *this;
  for (ChildIndex i : path) key = key.derive_child(i);
  return key;
}

std::array<std::uint8_t, kExtendedKeyBytes> ExtendedSpendingKey::to_bytes() const {
  return encode_extended(*this, expanded_key.to_bytes());
}

void ExtendedSpendingKey::write(util::ByteWriter& writer) const { writer.write(to_bytes()); }

void ExtendedSpendingKey::write(util::FixedWriter& writer) const { writer.write(to_bytes()); }

ExtendedSpendingKey ExtendedSpendingKey::read(util::ByteReader& reader) {
  return decode_extended<ExtendedSpendingKey>(
      reader, [](ExtendedSpendingKey& k, util::ByteReader& r) { k.expanded_key = ExpandedSpendingKey::read(r); });
}

ExtendedFullViewingKey ExtendedFullViewingKey::from_spending_key(const ExtendedSpendingKey& xsk) {
  ExtendedFullViewingKey xfvk;
  xfvk.depth = xsk.depth;
  xfvk.parent_fvk_tag = xsk.parent_fvk_tag;
  xfvk.child_index = xsk.child_index;
  xfvk.chain_code = xsk.chain_code;
  xfvk.fvk = FullViewingKey::from_expanded_spending_key(xsk.expanded_key);
  xfvk.dk = xsk.dk;
  return xfvk;
}

std::array<std::uint8_t, kExtendedKeyBytes> ExtendedFullViewingKey::to_bytes() const {
  return encode_extended(*this, fvk.to_bytes());
}

void ExtendedFullViewingKey::write(util::ByteWriter& writer) const { writer.write(to_bytes()); }

void ExtendedFullViewingKey::write(util::FixedWriter& writer) const { writer.write(to_bytes()); }

ExtendedFullViewingKey ExtendedFullViewingKey::read(util::ByteReader& reader) {
  return decode_extended<ExtendedFullViewingKey>(
      reader, [](ExtendedFullViewingKey& k, util::ByteReader& r) { k.fvk = FullViewingKey::read(r); });
}

// account must be below 2^31, which hardened_index checks. All three levels are hardened, so each
// step hashes spending key bytes and the path cannot be followed from a viewing key.
ExtendedSpendingKey account_spending_key(util::ByteSpan seed, std::uint32_t account) {
  const std::array<ChildIndex, 3> path = {ChildIndex::hardened_index(kPurpose),
                                          ChildIndex::hardened_index(kCoinType),
                                          ChildIndex::hardened_index(account)};
  return ExtendedSpendingKey::master(seed).derive_path(path);
}

}  // namespace kvolt::keys
