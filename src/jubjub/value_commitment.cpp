/*
 * Commits to amounts and proves, by a signature, that a transaction's commitments add up to its
 * declared balance. Both binding_sign and binding_verify subtract the value balance point from
 * bvk; when the amounts match, what is left has no G_value part and is the public key of bsk over
 * G_value_rand. Signing checks this first, while verification relies on the signature under that
 * key.
 */
#include "jubjub/value_commitment.hpp"

#include <algorithm>
#include <limits>

#include "jubjub/constants.hpp"

namespace kvolt::jubjub {

namespace {

std::array<std::uint8_t, 64> key_then_sighash(const PrimeOrderPoint& key,
                                              const std::array<std::uint8_t, 32>& sighash) {
  std::array<std::uint8_t, 64> message;
  const auto key_bytes = key.to_bytes();
  std::copy(key_bytes.begin(), key_bytes.end(), message.begin());
  std::copy(sighash.begin(), sighash.end(), message.begin() + 32);
  return message;
}

}  // namespace

PrimeOrderPoint value_commitment(std::uint64_t value, const Fs& rcv) {
  return fixed_base_mul(FixedGenerator::G_value, Scalar256::from_u64(value)) +
         fixed_base_mul(FixedGenerator::G_value_rand, rcv);
}

std::optional<PrimeOrderPoint> value_balance_point(std::int64_t value_balance) {
  // The negation below would overflow for this value, as 2^63 does not fit in int64_t.
  if (value_balance == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
  const std::uint64_t magnitude = value_balance < 0 ? static_cast<std::uint64_t>(-value_balance)
                                                    : static_cast<std::uint64_t>(value_balance);
  const PrimeOrderPoint v = fixed_base_mul(FixedGenerator::G_value, Scalar256::from_u64(magnitude));
  // For example, -5 gives magnitude 5 and the point -[5] G_value.
  return value_balance < 0 ? v.negate() : v;
}

std::optional<redjubjub::Signature> binding_sign(const Fs& bsk, const PrimeOrderPoint& bvk,
                                                 std::int64_t value_balance,
                                                 const std::array<std::uint8_t, 32>& sighash,
                                                 primitives::RandomSource& rng) {
  const auto v = value_balance_point(value_balance);
  if (!v) return std::nullopt;
  const redjubjub::PrivateKey sk{bsk};
  // Spending 10 and creating an output of 7 leaves bvk = [3] G_value + [bsk] G_value_rand, so the
  // check below holds for a value_balance of 3 and fails for 4.
  const PrimeOrderPoint derived = redjubjub::PublicKey::from_private(sk, FixedGenerator::G_value_rand).point;
  // The commitments balance against value_balance exactly when bvk - V is the
  // key of bsk.
  if (!(bvk - *v == derived)) return std::nullopt;
  // derived equals bvk - V at this point, so the message has the same bytes that binding_verify
  // builds.
  return redjubjub::sign(sk, key_then_sighash(derived, sighash), rng, FixedGenerator::G_value_rand);
}

std::optional<redjubjub::Signature> binding_sign(const Fs& bsk, const PrimeOrderPoint& bvk,
                                                 std::int64_t value_balance,
                                                 const std::array<std::uint8_t, 32>& sighash) {
  return binding_sign(bsk, bvk, value_balance, sighash, primitives::os_random());
}

bool binding_verify(const PrimeOrderPoint& bvk, std::int64_t value_balance,
                    const std::array<std::uint8_t, 32>& sighash, const redjubjub::Signature& sig) {
  const auto v = value_balance_point(value_balance);
  if (!v) return false;
  const PrimeOrderPoint key = bvk - *v;
  return redjubjub::verify(redjubjub::PublicKey{key}, key_then_sighash(key, sighash), sig,
                           FixedGenerator::G_value_rand);
}

}  // namespace kvolt::jubjub
