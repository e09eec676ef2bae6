// RedJubjub: Schnorr-style signatures over Jubjub with a fixed base point
// (G_spend for spend authorisation, G_value_rand for the binding signature).
//
// Signature bytes: r_bytes (encoding of R) || s_bytes (S, 32-byte little-endian
// canonical). H*(a, b) = to_scalar(BLAKE2b-512("Kvolt_RedJubjubH"; a || b)).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "jubjub/constants.hpp"
#include "jubjub/edwards.hpp"
#include "primitives/random.hpp"
#include "util/bytes.hpp"

namespace kvolt::jubjub::redjubjub {

inline constexpr std::string_view kHashPersonalization = "Kvolt_RedJubjubH";
// Bytes of randomness T drawn per signature.
inline constexpr std::size_t kNonceRandomBytes = 80;

// H*(a, b): BLAKE2b-512 with personalisation "Kvolt_RedJubjubH" over a || b,
// reduced modulo s.
Fs h_star(util::ByteSpan a, util::ByteSpan b);

struct Signature {
  std::array<std::uint8_t, 32> r_bytes{};
  std::array<std::uint8_t, 32> s_bytes{};

  std::array<std::uint8_t, 64> to_bytes() const;
  // Splits 64 bytes (no validation: verify checks R and S).
  static Signature from_bytes(const std::array<std::uint8_t, 64>& bytes);
  void write(util::ByteWriter& out) const;
  // Reads exactly 64 bytes ("failed to fill whole buffer" when short).
  static Signature read(util::ByteReader& in);

  bool operator==(const Signature&) const = default;
};

// A signing key: an Fs scalar.
struct PrivateKey {
  Fs scalar;
};

// A verification key: [sk] B for the base B of the signature kind.
struct PublicKey {
  PrimeOrderPoint point;

  static PublicKey from_private(const PrivateKey& sk, FixedGenerator base);
};

// Signs message with sk over base:
//   T = 80 random bytes; r = H*(T, M); R = [r] B; S = H*(r_bytes, M) * sk + r.
// Never fails.
Signature sign(const PrivateKey& sk, util::ByteSpan message, primitives::RandomSource& rng,
               FixedGenerator base);

// Accepts exactly when r_bytes decodes to a point R, s_bytes is a canonical
// scalar S < s, and [S] B == R + [c] vk with c = H*(r_bytes, M). (The wallet
// only signs; this is for tests and checks of transactions it built.)
bool verify(const PublicKey& vk, util::ByteSpan message, const Signature& sig, FixedGenerator base);

// Spend authorisation: rsk = ask + ar, rk = [rsk] G_spend, message
// rk encoding || sighash, signed with rsk over G_spend. The first form draws its
// randomness from the operating system.
Signature spend_auth_sign(const Fs& ask, const Fs& ar, const std::array<std::uint8_t, 32>& sighash);
Signature spend_auth_sign(const Fs& ask, const Fs& ar, const std::array<std::uint8_t, 32>& sighash,
                          primitives::RandomSource& rng);

// The randomised verification key rk = ak + [ar] G_spend (= [ask + ar] G_spend).
PublicKey randomize_spend_key(const PublicKey& ak, const Fs& ar);

}  // namespace kvolt::jubjub::redjubjub
