#include "notes/note_encryption.hpp"

#include <algorithm>

#include "primitives/blake2.hpp"
#include "primitives/chacha20.hpp"
#include "primitives/secret.hpp"

namespace kvolt::notes {

namespace {

constexpr std::array<std::uint8_t, primitives::kChaCha20NonceBytes> kZeroNonce{};

// Offsets within the note plaintext.
constexpr std::size_t kLeadOffset = 0;
constexpr std::size_t kDiversifierOffset = 1;
constexpr std::size_t kValueOffset = 12;
constexpr std::size_t kRcmOffset = 20;
constexpr std::size_t kMemoOffset = 52;

constexpr const char* kNotInFieldSuffix = " is not an element of the field";

DecryptionRejection reject(DecryptionRejection::Kind kind, std::string reason) {
  return DecryptionRejection{kind, std::move(reason)};
}

// A canonical Fs scalar from 32 little-endian bytes without an exception on
// the common path: most outputs tried with a foreign key fail exactly here.
std::optional<fields::Fs> scalar_from_bytes(std::span<const std::uint8_t> bytes, std::string* reason) {
  util::ByteReader reader(bytes);
  fields::Fs::ReprT repr = fields::Fs::read_repr(reader);
  if (!(repr < fields::Fs::characteristic())) {
    *reason = repr.to_hex_text() + kNotInFieldSuffix;
    return std::nullopt;
  }
  return fields::Fs::from_canonical(repr);
}

// Rebuilds the note from the first 52 plaintext bytes; pk_d_of(g_d) gives the
// transmission key (from ivk for the recipient, from the outgoing plaintext
// for the sender). Then checks the published commitment.
template <class PkDOf>
std::variant<DecryptedNote, DecryptionRejection> parse_compact_plaintext(std::span<const std::uint8_t> plain,
                                                                         const fields::Fr& cmu, PkDOf pk_d_of) {
  keys::Diversifier d;
  std::copy_n(plain.begin() + kDiversifierOffset, keys::kDiversifierBytes, d.bytes.begin());
  std::uint64_t value = util::load_u64_le(plain.data() + kValueOffset);
  std::string reason;
  auto rcm = scalar_from_bytes(plain.subspan(kRcmOffset, 32), &reason);
  if (!rcm) return reject(DecryptionRejection::Kind::InvalidRcm, std::move(reason));
  auto g_d = d.g_d();
  if (!g_d) return reject(DecryptionRejection::Kind::InvalidDiversifier, "Invalid diversifier in note plaintext");
  jubjub::PrimeOrderPoint pk_d = pk_d_of(*g_d);
  Note note{value, *g_d, pk_d, *rcm};
  if (!(note.cm() == cmu)) {
    return reject(DecryptionRejection::Kind::CommitmentMismatch,
                  "Published commitment doesn't match calculated commitment");
  }
  return DecryptedNote{note, keys::PaymentAddress{d, pk_d}};
}

template <class PkDOf>
FullDecryption open_note_ciphertext(const SymmetricKey& key, const EncCiphertext& ciphertext, const fields::Fr& cmu,
                                    PkDOf pk_d_of) {
  auto plain = primitives::chacha20_poly1305_decrypt(key, kZeroNonce, ciphertext);
  if (!plain) return reject(DecryptionRejection::Kind::AuthenticationFailed, "Note ciphertext failed authentication");
  ensure(plain->size() == kNotePlaintextBytes, "note plaintext is 564 bytes");
  auto parsed = parse_compact_plaintext(std::span<const std::uint8_t>(*plain), cmu, pk_d_of);
  if (auto* rejection = std::get_if<DecryptionRejection>(&parsed)) return std::move(*rejection);
  auto& found = std::get<DecryptedNote>(parsed);
  Memo memo;
  std::copy_n(plain->begin() + kMemoOffset, kMemoSize, memo.bytes.begin());
  return DecryptedFullNote{found.note, found.address, memo};
}

}  // namespace

fields::Fs generate_esk(primitives::RandomSource& rng) {
  primitives::Secret<std::array<std::uint8_t, 64>> wide;
  rng.fill(wide.get());
  return fields::Fs::to_scalar(wide.get());
}

std::array<std::uint8_t, 32> ka_agree(const fields::Fs& s, const jubjub::EdwardsPoint& p) {
  return p.mul(s).clear_cofactor().to_bytes();
}

SymmetricKey kdf(std::span<const std::uint8_t> shared, const std::array<std::uint8_t, 32>& epk) {
  ensure(shared.size() == 32, "shared secret is 32 bytes");
  SymmetricKey key;
  primitives::Blake2b(32, "Kvolt_QuorvelKDF").update(shared).update(epk).finalize(key);
  return key;
}

SymmetricKey prf_ock(const keys::OutgoingViewingKey& ovk, const jubjub::PrimeOrderPoint& cv, const fields::Fr& cmu,
                     const std::array<std::uint8_t, 32>& epk) {
  SymmetricKey key;
  primitives::Blake2b(32, "Kvolt_Derive_ock")
      .update(ovk)
      .update(cv.to_bytes())
      .update(cmu.to_bytes())
      .update(epk)
      .finalize(key);
  return key;
}

std::array<std::uint8_t, kNotePlaintextBytes> note_plaintext(const keys::Diversifier& d, const Note& note,
                                                             const Memo& memo) {
  std::array<std::uint8_t, kNotePlaintextBytes> plain{};
  plain[kLeadOffset] = 0x01;
  std::copy(d.bytes.begin(), d.bytes.end(), plain.begin() + kDiversifierOffset);
  util::store_u64_le(plain.data() + kValueOffset, note.value);
  auto rcm = note.rcm.to_bytes();
  std::copy(rcm.begin(), rcm.end(), plain.begin() + kRcmOffset);
  std::copy(memo.bytes.begin(), memo.bytes.end(), plain.begin() + kMemoOffset);
  return plain;
}

NoteEncryption::NoteEncryption(const keys::OutgoingViewingKey& ovk, const Note& note,
                               const keys::PaymentAddress& address, const Memo& memo,
                               primitives::RandomSource& rng)
    : NoteEncryption(ovk, note, address, memo, generate_esk(rng)) {}

NoteEncryption::NoteEncryption(const keys::OutgoingViewingKey& ovk, const Note& note,
                               const keys::PaymentAddress& address, const Memo& memo, const fields::Fs& esk)
    : ovk_(ovk), note_(note), address_(address), memo_(memo), esk_(esk), epk_(note.g_d.mul(esk)) {}

NoteEncryption::~NoteEncryption() {
  primitives::wipe(esk_);
  primitives::wipe(note_.rcm);
}

EncCiphertext NoteEncryption::encrypt_note_plaintext() const {
  auto epk = epk_.to_bytes();
  const primitives::Secret key(kdf(primitives::Secret(ka_agree(esk_, address_.pk_d)).get(), epk));
  const primitives::Secret plain(note_plaintext(address_.diversifier, note_, memo_));
  auto sealed = primitives::chacha20_poly1305_encrypt(key.get(), kZeroNonce, plain.get());
  ensure(sealed.size() == kEncCiphertextBytes, "note ciphertext is 580 bytes");
  EncCiphertext out;
  std::copy(sealed.begin(), sealed.end(), out.begin());
  return out;
}

OutCiphertext NoteEncryption::encrypt_outgoing_plaintext(const jubjub::PrimeOrderPoint& cv,
                                                         const fields::Fr& cmu) const {
  const primitives::Secret key(prf_ock(ovk_, cv, cmu, epk_.to_bytes()));
  primitives::Secret<std::array<std::uint8_t, kOutPlaintextBytes>> plain;
  const auto pk_d = address_.pk_d.to_bytes();
  const primitives::Secret esk(esk_.to_bytes());
  std::copy(pk_d.begin(), pk_d.end(), plain->begin());
  std::copy(esk->begin(), esk->end(), plain->begin() + 32);
  auto sealed = primitives::chacha20_poly1305_encrypt(key.get(), kZeroNonce, plain.get());
  ensure(sealed.size() == kOutCiphertextBytes, "outgoing ciphertext is 80 bytes");
  OutCiphertext out;
  std::copy(sealed.begin(), sealed.end(), out.begin());
  return out;
}

CompactDecryption try_compact_note_decryption(const fields::Fs& ivk, const jubjub::EdwardsPoint& epk,
                                              const fields::Fr& cmu, std::span<const std::uint8_t> ciphertext) {
  return try_compact_note_decryption(ivk, epk, epk.to_bytes(), cmu, ciphertext);
}

std::array<std::uint8_t, kCompactNoteBytes> decrypt_compact_plaintext(const fields::Fs& ivk,
                                                                      const jubjub::EdwardsPoint& epk,
                                                                      const std::array<std::uint8_t, 32>& epk_bytes,
                                                                      std::span<const std::uint8_t> ciphertext) {
  ensure(ciphertext.size() >= kCompactNoteBytes, "compact ciphertext holds at least 52 bytes");
  primitives::Secret<SymmetricKey> key(kdf(primitives::Secret(ka_agree(ivk, epk)).get(), epk_bytes));
  std::array<std::uint8_t, kCompactNoteBytes> plain;
  std::copy_n(ciphertext.begin(), kCompactNoteBytes, plain.begin());
  // Block 0 of the stream keys the authenticator; the plaintext starts at block 1.
  primitives::chacha20_xor(key.get(), kZeroNonce, plain, 1);
  return plain;
}

CompactDecryption try_compact_note_decryption(const fields::Fs& ivk, const jubjub::EdwardsPoint& epk,
                                              const std::array<std::uint8_t, 32>& epk_bytes, const fields::Fr& cmu,
                                              std::span<const std::uint8_t> ciphertext) {
  const primitives::Secret plain(decrypt_compact_plaintext(ivk, epk, epk_bytes, ciphertext));
  return parse_compact_plaintext(plain.get(), cmu, [&ivk](const jubjub::PrimeOrderPoint& g_d) { return g_d.mul(ivk); });
}

FullDecryption try_note_decryption(const fields::Fs& ivk, const jubjub::EdwardsPoint& epk, const fields::Fr& cmu,
                                   const EncCiphertext& ciphertext) {
  SymmetricKey key = kdf(ka_agree(ivk, epk), epk.to_bytes());
  return open_note_ciphertext(key, ciphertext, cmu,
                              [&ivk](const jubjub::PrimeOrderPoint& g_d) { return g_d.mul(ivk); });
}

FullDecryption try_output_recovery(const keys::OutgoingViewingKey& ovk, const jubjub::PrimeOrderPoint& cv,
                                   const fields::Fr& cmu, const jubjub::EdwardsPoint& epk,
                                   const EncCiphertext& enc_ciphertext, const OutCiphertext& out_ciphertext) {
  auto epk_bytes = epk.to_bytes();
  SymmetricKey ock = prf_ock(ovk, cv, cmu, epk_bytes);
  auto out_plain = primitives::chacha20_poly1305_decrypt(ock, kZeroNonce, out_ciphertext);
  if (!out_plain) {
    return reject(DecryptionRejection::Kind::AuthenticationFailed, "Outgoing ciphertext failed authentication");
  }
  ensure(out_plain->size() == kOutPlaintextBytes, "outgoing plaintext is 64 bytes");

  std::array<std::uint8_t, 32> pk_d_bytes;
  std::copy_n(out_plain->begin(), 32, pk_d_bytes.begin());
  jubjub::PointDecodeError::Kind why{};
  auto decoded = jubjub::EdwardsPoint::decode(pk_d_bytes, &why);
  if (!decoded) {
    return reject(DecryptionRejection::Kind::InvalidPkD,
                  why == jubjub::PointDecodeError::Kind::YNotInField ? jubjub::kYNotInField : jubjub::kNotOnCurve);
  }
  auto pk_d = decoded->check_prime_order();
  if (!pk_d) return reject(DecryptionRejection::Kind::InvalidPkD, "pk_d is not prime order");
  std::string reason;
  auto esk = scalar_from_bytes(std::span<const std::uint8_t>(*out_plain).subspan(32, 32), &reason);
  if (!esk) return reject(DecryptionRejection::Kind::InvalidEsk, std::move(reason));

  SymmetricKey key = kdf(ka_agree(*esk, *pk_d), epk_bytes);
  auto opened = open_note_ciphertext(key, enc_ciphertext, cmu,
                                     [&pk_d](const jubjub::PrimeOrderPoint&) { return *pk_d; });
  if (auto* found = std::get_if<DecryptedFullNote>(&opened)) {
    if (!(jubjub::EdwardsPoint(found->note.g_d.mul(*esk)) == epk)) {
      return reject(DecryptionRejection::Kind::EpkMismatch, "Published epk doesn't match [esk] g_d");
    }
  }
  return opened;
}

}  // namespace kvolt::notes
