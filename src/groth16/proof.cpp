/*
 * Converts a proof to and from its fixed-size byte string by joining or slicing the compressed
 * encodings of its three points, with no separators or lengths, so both directions must keep the
 * same order.
 */
#include "groth16/proof.hpp"

#include <algorithm>

namespace kvolt::groth16 {

std::array<std::uint8_t, kProofBytes> Groth16Proof::to_bytes() const {
  std::array<std::uint8_t, kProofBytes> out;
  const auto ea = a.encode_compressed();
  const auto eb = b.encode_compressed();
  const auto ec = c.encode_compressed();
  // The array starts uninitialised; the three copies fill it exactly, 48 + 96 + 48 = 192 bytes.
  auto it = std::copy(ea.begin(), ea.end(), out.begin());
  it = std::copy(eb.begin(), eb.end(), it);
  std::copy(ec.begin(), ec.end(), it);
  return out;
}

Groth16Proof Groth16Proof::from_bytes(const std::array<std::uint8_t, kProofBytes>& bytes) {
  using bls12_381::G1Affine;
  using bls12_381::G2Affine;
  const std::span<const std::uint8_t> all(bytes);
  Groth16Proof proof;
  proof.a = G1Affine::decode_compressed_checked(all.subspan<0, G1Affine::kCompressedBytes>());
  proof.b = G2Affine::decode_compressed_checked(all.subspan<G1Affine::kCompressedBytes, G2Affine::kCompressedBytes>());
  // C starts at offset 48 + 96 = 144 and takes the last 48 bytes, so no input byte goes unread.
  proof.c = G1Affine::decode_compressed_checked(
      all.subspan<G1Affine::kCompressedBytes + G2Affine::kCompressedBytes, G1Affine::kCompressedBytes>());
  return proof;
}

}  // namespace kvolt::groth16
