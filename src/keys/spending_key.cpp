/*
 * Expands a 32-byte spending key into two scalars and an outgoing viewing key, and derives the
 * matching public points. The path runs from from_spending_key through proof_generation_key, which
 * replaces ask by a point, to to_viewing_key, which does the same for nsk. to_bytes and read must
 * keep the same field order, since nothing in the encoding marks the fields.
 */
#include "keys/spending_key.hpp"

#include "jubjub/constants.hpp"
#include "keys/prf_expand.hpp"
#include "primitives/secret.hpp"

namespace kvolt::keys {

ExpandedSpendingKey ExpandedSpendingKey::from_spending_key(std::span<const std::uint8_t, 32> sk) {
  ExpandedSpendingKey expsk;
  // The distinct domain bytes make the three outputs of one sk independent; changing one changes
  // the keys derived from every seed.
  expsk.ask = prf_expand_scalar(sk, 0x00);
  expsk.nsk = prf_expand_scalar(sk, 0x01);
  const primitives::Secret ovk(prf_expand(sk, 0x02));
  // Keeps the first half of the 64-byte output, unreduced, because ovk is a byte string and not a
  // scalar.
  std::copy(ovk->begin(), ovk->begin() + 32, expsk.ovk.begin());
  return expsk;
}

ProofGenerationKey ExpandedSpendingKey::proof_generation_key() const {
  return ProofGenerationKey{jubjub::fixed_base_mul(jubjub::FixedGenerator::G_spend, ask), nsk};
}

ViewingKey ProofGenerationKey::to_viewing_key() const {
  return ViewingKey{ak, jubjub::fixed_base_mul(jubjub::FixedGenerator::G_proof, nsk)};
}

std::array<std::uint8_t, kExpandedSpendingKeyBytes> ExpandedSpendingKey::to_bytes() const {
  std::array<std::uint8_t, kExpandedSpendingKeyBytes> out;
  auto a = ask.to_bytes();
  auto n = nsk.to_bytes();
  std::copy(a.begin(), a.end(), out.begin());
  std::copy(n.begin(), n.end(), out.begin() + 32);
  std::copy(ovk.begin(), ovk.end(), out.begin() + 64);
  return out;
}

void ExpandedSpendingKey::write(util::ByteWriter& writer) const { writer.write(to_bytes()); }

void ExpandedSpendingKey::write(util::FixedWriter& writer) const { writer.write(to_bytes()); }

ExpandedSpendingKey ExpandedSpendingKey::read(util::ByteReader& reader) {
  ExpandedSpendingKey expsk;
  expsk.ask = fields::Fs::read(reader);
  expsk.nsk = fields::Fs::read(reader);
  expsk.ovk = reader.read_array<32>();
  return expsk;
}

}  // namespace kvolt::keys
