// Notes (shielded coins), their commitments and nullifiers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "fields/fields.hpp"
#include "jubjub/edwards.hpp"
#include "keys/address.hpp"
#include "keys/viewing_key.hpp"

namespace kvolt::notes {

using Nullifier = std::array<std::uint8_t, 32>;

// Length of the commitment preimage: value (8), g_d (32), pk_d (32).
inline constexpr std::size_t kNoteCommitmentPreimageBytes = 72;

struct Note {
  std::uint64_t value = 0;       // pebbits
  jubjub::PrimeOrderPoint g_d;   // diversified base of the recipient
  jubjub::PrimeOrderPoint pk_d;  // recipient's transmission key
  fields::Fs rcm;                // commitment randomness

  // value (8 bytes LE) || g_d encoding || pk_d encoding.
  std::array<std::uint8_t, kNoteCommitmentPreimageBytes> commitment_preimage() const;

  // note_commitment_point(commitment_preimage(), rcm).
  jubjub::PrimeOrderPoint commitment_point() const;

  // cmu: the affine x-coordinate of the commitment point.
  fields::Fr cm() const;

  // BLAKE2s-256("Kvolt_nf", nk encoding || encoding of
  // commitment_point() + [position] G_nullifier).
  Nullifier nf(const keys::ViewingKey& vk, std::uint64_t position) const;

  bool operator==(const Note&) const = default;
};

// value (8 bytes LE) || encoding of g_d || encoding of pk_d: the preimage of a
// note commitment, from the two points' encodings.
std::array<std::uint8_t, kNoteCommitmentPreimageBytes> commitment_preimage(std::uint64_t value,
                                                                           const std::array<std::uint8_t, 32>& g_d,
                                                                           const std::array<std::uint8_t, 32>& pk_d);

// Pedersen hash (note-commitment personalisation) of the preimage's 576 bits,
// each byte least significant bit first, plus [rcm] G_note_rand. Constant-time
// in the preimage and rcm (a note's value and keys are secret).
jubjub::PrimeOrderPoint note_commitment_point(const std::array<std::uint8_t, kNoteCommitmentPreimageBytes>& preimage,
                                              const fields::Fs& rcm);

// out[i] = note_commitment_point(preimages[i], rcms[i]), computed side by side
// through the batched point operations; equally constant-time. The spans
// share one length (internal failure otherwise).
void note_commitment_points(std::span<const std::array<std::uint8_t, kNoteCommitmentPreimageBytes>> preimages,
                            std::span<const fields::Fs> rcms, std::span<jubjub::PrimeOrderPoint> out);

// The note of value with rcm paid to address; absent when the address's
// diversifier has no g_d.
std::optional<Note> create_note(const keys::PaymentAddress& address, std::uint64_t value,
                                const fields::Fs& rcm);

}  // namespace kvolt::notes
