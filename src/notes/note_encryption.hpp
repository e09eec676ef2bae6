// In-band encryption of notes to their recipient (under a key agreed with the
// recipient's pk_d) and to their sender (under a key from the sender's ovk),
// and the trial decryption a scanning wallet runs on every output.
//
// Note plaintext (564 bytes): 0x01 | diversifier (11) | value (8, LE) |
// rcm (32, LE) | memo (512). The first 52 bytes are the compact plaintext.
// Outgoing plaintext (64 bytes): pk_d encoding | esk (32, LE).
// Both are sealed with ChaCha20-Poly1305 under a zero nonce and empty
// associated data, adding a 16-byte tag.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "fields/fields.hpp"
#include "jubjub/edwards.hpp"
#include "keys/address.hpp"
#include "keys/viewing_key.hpp"
#include "notes/memo.hpp"
#include "notes/note.hpp"
#include "primitives/random.hpp"

namespace kvolt::notes {

inline constexpr std::size_t kNotePlaintextBytes = 564;
inline constexpr std::size_t kEncCiphertextBytes = 580;
inline constexpr std::size_t kCompactNoteBytes = 52;
inline constexpr std::size_t kOutPlaintextBytes = 64;
inline constexpr std::size_t kOutCiphertextBytes = 80;

using SymmetricKey = std::array<std::uint8_t, 32>;
using EncCiphertext = std::array<std::uint8_t, kEncCiphertextBytes>;
using OutCiphertext = std::array<std::uint8_t, kOutCiphertextBytes>;

// to_scalar of 64 bytes from rng.
fields::Fs generate_esk(primitives::RandomSource& rng);

// Encoding of [8]([s] p): the Diffie-Hellman shared secret.
std::array<std::uint8_t, 32> ka_agree(const fields::Fs& s, const jubjub::EdwardsPoint& p);

// BLAKE2b-256("Kvolt_QuorvelKDF", shared || epk). shared must be 32 bytes
// (internal failure otherwise).
SymmetricKey kdf(std::span<const std::uint8_t> shared, const std::array<std::uint8_t, 32>& epk);

// BLAKE2b-256("Kvolt_Derive_ock", ovk || cv || cmu || epk).
SymmetricKey prf_ock(const keys::OutgoingViewingKey& ovk, const jubjub::PrimeOrderPoint& cv,
                     const fields::Fr& cmu, const std::array<std::uint8_t, 32>& epk);

// The 564-byte plaintext of a note paid to diversifier d.
std::array<std::uint8_t, kNotePlaintextBytes> note_plaintext(const keys::Diversifier& d, const Note& note,
                                                             const Memo& memo);

// Encryption of one output: fixes esk and epk = [esk] g_d.
class NoteEncryption {
 public:
  // Draws esk with generate_esk(rng). Requires note.g_d to be the g_d of
  // address's diversifier (as create_note makes it).
  NoteEncryption(const keys::OutgoingViewingKey& ovk, const Note& note, const keys::PaymentAddress& address,
                 const Memo& memo, primitives::RandomSource& rng);
  // With a given esk (reproducible encryptions).
  NoteEncryption(const keys::OutgoingViewingKey& ovk, const Note& note, const keys::PaymentAddress& address,
                 const Memo& memo, const fields::Fs& esk);

  NoteEncryption(const NoteEncryption&) = default;
  // Wipes esk and the note's rcm.
  ~NoteEncryption();

  const fields::Fs& esk() const { return esk_; }
  const jubjub::PrimeOrderPoint& epk() const { return epk_; }

  // Seals the note plaintext under kdf(ka_agree(esk, pk_d), epk): 580 bytes.
  EncCiphertext encrypt_note_plaintext() const;

  // Seals pk_d || esk under prf_ock(ovk, cv, cmu, epk): 80 bytes.
  OutCiphertext encrypt_outgoing_plaintext(const jubjub::PrimeOrderPoint& cv, const fields::Fr& cmu) const;

 private:
  keys::OutgoingViewingKey ovk_;
  Note note_;
  keys::PaymentAddress address_;
  Memo memo_;
  fields::Fs esk_;
  jubjub::PrimeOrderPoint epk_;
};

// Why a trial decryption did not yield a note of the key; for diagnostics
// only (a rejection just means the output is someone else's).
struct DecryptionRejection {
  enum class Kind {
    InvalidRcm,         // reason: "0x... is not an element of the field"
    InvalidDiversifier,  // "Invalid diversifier in note plaintext"
    CommitmentMismatch,  // "Published commitment doesn't match calculated commitment"
    AuthenticationFailed,  // "Note ciphertext failed authentication"
    InvalidPkD,         // "pk_d is not prime order" or a point decoding text
    InvalidEsk,         // "0x... is not an element of the field"
    EpkMismatch,        // "Published epk doesn't match [esk] g_d"
  };
  Kind kind;
  std::string reason;
};

struct DecryptedNote {
  Note note;
  keys::PaymentAddress address;
};

struct DecryptedFullNote {
  Note note;
  keys::PaymentAddress address;
  Memo memo;
};

using CompactDecryption = std::variant<DecryptedNote, DecryptionRejection>;
using FullDecryption = std::variant<DecryptedFullNote, DecryptionRejection>;

// The compact plaintext of an output under ivk: the first 52 bytes of
// ciphertext XORed with the ChaCha20 key stream (from block 1) under
// kdf(ka_agree(ivk, epk), epk_bytes). Constant-time in ivk and the plaintext:
// this is all of trial decryption that runs before the plaintext is parsed.
// ciphertext must hold at least 52 bytes (internal failure otherwise).
std::array<std::uint8_t, kCompactNoteBytes> decrypt_compact_plaintext(const fields::Fs& ivk,
                                                                      const jubjub::EdwardsPoint& epk,
                                                                      const std::array<std::uint8_t, 32>& epk_bytes,
                                                                      std::span<const std::uint8_t> ciphertext);

// An incoming viewing key made ready for trial decryption of many outputs.
// For an epk of prime order s, the key agreement [8]([ivk] epk) equals
// [8 ivk mod s] epk: one multiplication by a scalar computed once per key.
// Both scalars are wiped when it ends.
struct TrialKey {
  explicit TrialKey(const fields::Fs& ivk);
  TrialKey(const TrialKey&) = default;
  ~TrialKey();

  fields::Fs ivk;
  fields::Fs agreement;  // 8 ivk mod s
};

// One output of a batch tried under one key. The pointed-to values must
// outlive the call; epk_bytes must equal epk->to_bytes().
struct CompactTrial {
  const TrialKey* key = nullptr;
  const jubjub::PrimeOrderPoint* epk = nullptr;
  const std::array<std::uint8_t, 32>* epk_bytes = nullptr;
  fields::Fr cmu;
  std::span<const std::uint8_t> ciphertext;
};

// Compact trial decryption of many (key, output) trials at once: out[i] is
// the note of trials[i] when try_compact_note_decryption finds it, nothing
// when that rejects it. Every trial runs every stage (key agreement, key
// stream, parse, commitment) side by side with the others, through the
// batched point operations, and is as constant-time as the single routine:
// only each trial's verdict is declassified. A ciphertext shorter than 52
// bytes is an internal failure raised before any work. out has trials'
// length (internal failure otherwise).
void try_compact_note_decryptions(std::span<const CompactTrial> trials,
                                  std::span<std::optional<DecryptedNote>> out);

// Trial decryption of the compact prefix of an output with ivk: the first 52
// bytes of ciphertext are XORed with the ChaCha20 key stream from block 1 (no
// tag check), the note rebuilt and its cmu compared with the published one.
// ciphertext must hold at least 52 bytes (a shorter one is a caller error:
// internal failure); later bytes are ignored. The leading byte is not examined.
// Constant-time in ivk and the plaintext up to the one fact it reveals,
// whether the output is this key's: every check (rcm below the Fs order, the
// diversifier's g_d, the commitment) runs for every output, invalid parts
// replaced by stand-ins, and only their combined verdict is branched on.
// A rejection's reason is looked up after that.
CompactDecryption try_compact_note_decryption(const fields::Fs& ivk, const jubjub::EdwardsPoint& epk,
                                              const fields::Fr& cmu, std::span<const std::uint8_t> ciphertext);
// The same with the encoding of epk supplied, so that a scan computes it once
// per output rather than once per account. Requires epk_bytes ==
// epk.to_bytes() (the wire bytes differ only for x = 0 with the sign bit set).
CompactDecryption try_compact_note_decryption(const fields::Fs& ivk, const jubjub::EdwardsPoint& epk,
                                              const std::array<std::uint8_t, 32>& epk_bytes, const fields::Fr& cmu,
                                              std::span<const std::uint8_t> ciphertext);

// Full decryption of a 580-byte ciphertext with ivk: the tag is verified, then
// the plaintext is checked as in compact decryption and the memo returned.
// Constant-time up to the verdict on the tag (compared by masks), and the
// plaintext checks are the constant-time ones of compact decryption.
FullDecryption try_note_decryption(const fields::Fs& ivk, const jubjub::EdwardsPoint& epk, const fields::Fr& cmu,
                                   const EncCiphertext& ciphertext);

// The sender's recovery of an output with ovk: opens the outgoing ciphertext
// under prf_ock, takes pk_d and esk from it, opens the note ciphertext under
// the key agreed from them, and checks epk = [esk] g_d and the commitment.
// Constant-time in ovk and the plaintexts up to each tag's verdict; after the
// outgoing tag, only pk_d (the recipient's address key) and whether esk is in
// range are branched on, never esk itself.
FullDecryption try_output_recovery(const keys::OutgoingViewingKey& ovk, const jubjub::PrimeOrderPoint& cv,
                                   const fields::Fr& cmu, const jubjub::EdwardsPoint& epk,
                                   const EncCiphertext& enc_ciphertext, const OutCiphertext& out_ciphertext);

}  // namespace kvolt::notes
