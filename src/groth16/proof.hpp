// A Groth16 proof and its 192-byte encoding.
#pragma once

#include <array>
#include <cstdint>

#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"

namespace kvolt::groth16 {

inline constexpr std::size_t kProofBytes = 192;

struct Groth16Proof {
  bls12_381::G1Affine a;
  bls12_381::G2Affine b;
  bls12_381::G1Affine c;

  // A compressed (48 bytes), then B compressed (96), then C compressed (48).
  std::array<std::uint8_t, kProofBytes> to_bytes() const;

  // The inverse of to_bytes, each point decoded with the full curve and
  // subgroup checks. Throws bls12_381::GroupDecodingError (a WalletError)
  // naming the first bad point.
  static Groth16Proof from_bytes(const std::array<std::uint8_t, kProofBytes>& bytes);

  bool operator==(const Groth16Proof&) const = default;
};

}  // namespace kvolt::groth16
