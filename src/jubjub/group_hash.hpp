// Hashing to the prime-order subgroup of Jubjub, and the generators derived
// from it with a counter byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "jubjub/edwards.hpp"
#include "util/bytes.hpp"

namespace kvolt::jubjub {

// The 64 ASCII bytes hashed ahead of every tag.
inline constexpr std::string_view kGroupHashFirstBlock =
    "096b36a5804bfacef1691e173c366a47ff5ba84a44f26ddd7e8d9f79d5b42df0";

// Personalisations (8 bytes each).
inline constexpr std::string_view kPedersenHashPersonalization = "Kvolt_PH";
inline constexpr std::string_view kProofGenerationKeyPersonalization = "Kvolt_H_";
inline constexpr std::string_view kNullifierPositionPersonalization = "Kvolt_J_";
inline constexpr std::string_view kValueCommitmentPersonalization = "Kvolt_cv";
inline constexpr std::string_view kSpendingKeyPersonalization = "Kvolt_G_";
inline constexpr std::string_view kDiversifierPersonalization = "Kvolt_gd";

// h = BLAKE2s-256(personalization; first block || tag), decoded as a point and
// multiplied by the cofactor. Absent when h does not decode or the product is
// the neutral element. Requires personalization.size() == 8 (else internal
// failure).
std::optional<PrimeOrderPoint> group_hash(util::ByteSpan tag, std::string_view personalization);

// group_hash for a secret tag (the diversifier of a decrypted note), in
// constant time: the digest's decoding (range check, square root, sign),
// the cofactor multiplication and the neutral-element test all run for every
// tag, and their outcomes are combined into one mask. valid is all ones
// exactly when group_hash is present, and point is then its point; otherwise
// point is a fixed prime-order point (P_0), so that work done with it stays
// well-defined.
struct MaskedPoint {
  PrimeOrderPoint point;
  std::uint64_t valid;
};
MaskedPoint group_hash_ct(util::ByteSpan tag, std::string_view personalization);

// group_hash(message || counter byte) for counters 0, 1, ...: the first present
// result. The attempt with counter 255 is an internal failure even when it
// succeeds, so only counters 0..254 can yield a generator. If found is given,
// *found receives the counter byte that produced the point.
PrimeOrderPoint derive_generator(util::ByteSpan message, std::string_view personalization,
                                 std::uint8_t* found = nullptr);

}  // namespace kvolt::jubjub
