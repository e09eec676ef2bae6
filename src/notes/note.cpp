#include "notes/note.hpp"

#include <algorithm>

#include "jubjub/constants.hpp"
#include "jubjub/pedersen_hash.hpp"
#include "primitives/blake2.hpp"
#include "primitives/secret.hpp"

namespace kvolt::notes {

std::array<std::uint8_t, kNoteCommitmentPreimageBytes> Note::commitment_preimage() const {
  std::array<std::uint8_t, kNoteCommitmentPreimageBytes> out;
  util::store_u64_le(out.data(), value);
  auto g = g_d.to_bytes();
  auto pk = pk_d.to_bytes();
  std::copy(g.begin(), g.end(), out.begin() + 8);
  std::copy(pk.begin(), pk.end(), out.begin() + 40);
  return out;
}

jubjub::PrimeOrderPoint note_commitment_point(const std::array<std::uint8_t, kNoteCommitmentPreimageBytes>& preimage,
                                              const fields::Fs& rcm) {
  primitives::Secret<std::array<bool, kNoteCommitmentPreimageBytes * 8>> bits;
  for (std::size_t i = 0; i < bits->size(); ++i) bits.get()[i] = (preimage[i / 8] >> (i % 8)) & 1;
  jubjub::PrimeOrderPoint hash = jubjub::pedersen_hash_ct(jubjub::Personalization::note_commitment(), bits.get());
  return hash + jubjub::fixed_base_mul(jubjub::FixedGenerator::G_note_rand, rcm);
}

jubjub::PrimeOrderPoint Note::commitment_point() const { return note_commitment_point(commitment_preimage(), rcm); }

fields::Fr Note::cm() const { return commitment_point().to_affine().x; }

Nullifier Note::nf(const keys::ViewingKey& vk, std::uint64_t position) const {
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
  return Note{value, *g_d, address.pk_d, rcm};
}

}  // namespace kvolt::notes
