/*
 * Computes note commitments and the nullifiers derived from them. A note is laid out as a 72-byte
 * preimage, expanded to bits, hashed to a curve point and blinded with its randomness. The single
 * and batch routes follow the same steps, and cm and nf both start from the single one.
 */
#include "notes/note.hpp"

#include <algorithm>
#include <vector>

#include "jubjub/batch.hpp"
#include "jubjub/constants.hpp"
#include "jubjub/pedersen_hash.hpp"
#include "primitives/blake2.hpp"
#include "primitives/secret.hpp"

namespace kvolt::notes {

std::array<std::uint8_t, kNoteCommitmentPreimageBytes> commitment_preimage(std::uint64_t value,
                                                                           const std::array<std::uint8_t, 32>& g_d,
                                                                           const std::array<std::uint8_t, 32>& pk_d) {
  std::array<std::uint8_t, kNoteCommitmentPreimageBytes> out;
  util::store_u64_le(out.data(), value);
  std::copy(g_d.begin(), g_d.end(), out.begin() + 8);
  // The value fills bytes 0 to 7 and g_d bytes 8 to 39, so pk_d ends exactly at byte 72.
  std::copy(pk_d.begin(), pk_d.end(), out.begin() + 40);
  return out;
}

std::array<std::uint8_t, kNoteCommitmentPreimageBytes> Note::commitment_preimage() const {
  return notes::commitment_preimage(value, g_d.to_bytes(), pk_d.to_bytes());
}

namespace {

using PreimageBits = std::array<bool, kNoteCommitmentPreimageBytes * 8>;

// The preimage's bits, each byte least significant bit first.
void preimage_bits(const std::array<std::uint8_t, kNoteCommitmentPreimageBytes>& preimage, PreimageBits& bits) {
  // A value of 1 sets only bits[0]; bits[8] is the lowest bit of the second byte.
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = (preimage[i / 8] >> (i % 8)) & 1;
}

}  // namespace

jubjub::PrimeOrderPoint note_commitment_point(const std::array<std::uint8_t, kNoteCommitmentPreimageBytes>& preimage,
                                              const fields::Fs& rcm) {
  primitives::Secret<PreimageBits> bits;
  preimage_bits(preimage, bits.get());
  jubjub::PrimeOrderPoint hash = jubjub::pedersen_hash_ct(jubjub::Personalization::note_commitment(), bits.get());
  // The random term makes two notes of equal value and address commit to different points when
  // their rcm differ.
  return hash + jubjub::fixed_base_mul(jubjub::FixedGenerator::G_note_rand, rcm);
}

void note_commitment_points(std::span<const std::array<std::uint8_t, kNoteCommitmentPreimageBytes>> preimages,
                            std::span<const fields::Fs> rcms, std::span<jubjub::PrimeOrderPoint> out) {
  ensure(preimages.size() == rcms.size() && rcms.size() == out.size(),
         "note commitments of as many preimages as randomness values");
  std::vector<PreimageBits> bits(preimages.size());
  // Declared after the buffer it covers, so it is destroyed first, also when a later call throws.
  // The buffer must not be resized while this guard and the views in inputs refer to it.
  const primitives::WipeOnExit wipe_bits(bits);
  std::vector<std::span<const bool>> inputs(preimages.size());
  for (std::size_t i = 0; i < preimages.size(); ++i) {
    preimage_bits(preimages[i], bits[i]);
    inputs[i] = bits[i];
  }
  std::vector<jubjub::PrimeOrderPoint> randomness(preimages.size());
  const primitives::WipeOnExit wipe_randomness(randomness);
  // out holds the bare hashes, without their randomness, until the last loop adds it.
  jubjub::batch::pedersen_hash_ct(jubjub::Personalization::note_commitment(), inputs, out);
  jubjub::batch::fixed_base_mul(jubjub::FixedGenerator::G_note_rand, rcms, randomness);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = out[i] + randomness[i];
}

jubjub::PrimeOrderPoint Note::commitment_point() const { return note_commitment_point(commitment_preimage(), rcm); }

fields::Fr Note::cm() const { return commitment_point().to_affine().x; }

Nullifier Note::nf(const keys::ViewingKey& vk, std::uint64_t position) const {
  // Adding the position gives notes with identical contents at different places in the tree
  // different nullifiers, so it must be the index of this note's own leaf.
  jubjub::PrimeOrderPoint rho =
      commitment_point() +
      jubjub::fixed_base_mul(jubjub::FixedGenerator::G_nullifier, fields::Repr256::from_u64(position));
  std::array<std::uint8_t, 64> preimage;
  auto nk = vk.nk.to_bytes();
  auto r = rho.to_bytes();
  std::copy(nk.begin(), nk.end(), preimage.begin());
  std::copy(r.begin(), r.end(), preimage.begin() + 32);
  return primitives::blake2s_256("Kvolt_nf", preimage);
}

std::optional<Note> create_note(const keys::PaymentAddress& address, std::uint64_t value,
                                const fields::Fs& rcm) {
  auto g_d = address.diversifier.g_d();
  if (!g_d) return std::nullopt;
  // The values follow the field order of Note. g_d and pk_d have the same type, so swapping them
  // would still compile.
  return Note{value, *g_d, address.pk_d, rcm};
}

}  // namespace kvolt::notes
