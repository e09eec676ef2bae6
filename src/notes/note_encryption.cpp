#include "notes/note_encryption.hpp"

#include <algorithm>

#include "fields/constant_time_sqrt.hpp"
#include "jubjub/group_hash.hpp"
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

// 32 little-endian bytes as an integer and whether it is below the Fs order
// (all ones or zero), without a branch.
struct ScalarBytes {
  fields::Fs::ReprT integer;
  std::uint64_t in_field;
};

ScalarBytes read_scalar_ct(std::span<const std::uint8_t> bytes) {
  util::ByteReader reader(bytes);
  ScalarBytes out{fields::Fs::read_repr(reader), 0};
  out.in_field = out.integer.less_mask(fields::Fs::characteristic());
  return out;
}

// The scalar when it is in range; zero otherwise (a stand-in that keeps the
// constant-time work well-defined).
fields::Fs scalar_or_zero_ct(const ScalarBytes& s) {
  fields::Fs::ReprT masked = s.integer;
  for (auto& limb : masked.limbs) limb &= s.in_field;
  return fields::from_canonical_ct<fields::Fs>(masked);
}

// The rejection text of an out-of-range scalar; the integer is public by then.
std::string not_in_field_reason(const fields::Fs::ReprT& integer) {
  return primitives::declassified(integer).to_hex_text() + kNotInFieldSuffix;
}

// The commitment preimage value || encoding of g_d || encoding of pk_d, the
// two encodings sharing one inversion: 1/z1 = z2/(z1 z2), 1/z2 = z1/(z1 z2).
std::array<std::uint8_t, kNoteCommitmentPreimageBytes> commitment_preimage_ct(std::uint64_t value,
                                                                               const jubjub::PrimeOrderPoint& g_d,
                                                                               const jubjub::PrimeOrderPoint& pk_d) {
  const fields::Fr inv = (g_d.z() * pk_d.z()).inverse();
  const fields::Fr g_zinv = inv * pk_d.z();
  const fields::Fr pk_zinv = inv * g_d.z();
  const auto g = jubjub::encode(jubjub::EdwardsAffine{g_d.x() * g_zinv, g_d.y() * g_zinv});
  const auto pk = jubjub::encode(jubjub::EdwardsAffine{pk_d.x() * pk_zinv, pk_d.y() * pk_zinv});
  std::array<std::uint8_t, kNoteCommitmentPreimageBytes> out;
  util::store_u64_le(out.data(), value);
  std::copy(g.begin(), g.end(), out.begin() + 8);
  std::copy(pk.begin(), pk.end(), out.begin() + 40);
  return out;
}

// Rebuilds the note from the first 52 plaintext bytes; pk_d_of(g_d) gives the
// transmission key (from ivk for the recipient, from the outgoing plaintext
// for the sender). Then checks the published commitment.
//
// Constant-time in the plaintext and in whatever pk_d_of uses: every step
// runs for every plaintext, an invalid rcm or diversifier replaced by a
// stand-in, and the checks (rcm below the Fs order, g_d present, cmu equal)
// combine into one mask. Only that bit (is the output this key's?) is
// declassified; once it says no, the reason is looked up with branches.
template <class PkDOf>
std::variant<DecryptedNote, DecryptionRejection> parse_compact_plaintext(std::span<const std::uint8_t> plain,
                                                                         const fields::Fr& cmu, PkDOf pk_d_of) {
  keys::Diversifier d;
  std::copy_n(plain.begin() + kDiversifierOffset, keys::kDiversifierBytes, d.bytes.begin());
  const std::uint64_t value = util::load_u64_le(plain.data() + kValueOffset);
  const primitives::Secret<ScalarBytes> rcm_bytes(read_scalar_ct(plain.subspan(kRcmOffset, 32)));
  const primitives::Secret<fields::Fs> rcm(scalar_or_zero_ct(rcm_bytes.get()));
  const jubjub::MaskedPoint g_d = jubjub::group_hash_ct(d.bytes, jubjub::kDiversifierPersonalization);
  const jubjub::PrimeOrderPoint pk_d = pk_d_of(g_d.point);
  const jubjub::PrimeOrderPoint cm = note_commitment_point(commitment_preimage_ct(value, g_d.point, pk_d), rcm.get());
  // cmu is the affine x = X/Z: compared as X == cmu Z, without an inversion.
  const std::uint64_t cm_matches = cm.x().equal_mask(cmu * cm.z());
  if (primitives::declassified(rcm_bytes->in_field & g_d.valid & cm_matches) != 0)
    return DecryptedNote{Note{value, g_d.point, pk_d, rcm.get()}, keys::PaymentAddress{d, pk_d}};

  if (primitives::declassified(rcm_bytes->in_field) == 0)
    return reject(DecryptionRejection::Kind::InvalidRcm, not_in_field_reason(rcm_bytes->integer));
  if (primitives::declassified(g_d.valid) == 0)
    return reject(DecryptionRejection::Kind::InvalidDiversifier, "Invalid diversifier in note plaintext");
  return reject(DecryptionRejection::Kind::CommitmentMismatch,
                "Published commitment doesn't match calculated commitment");
}

// Opens a ChaCha20-Poly1305 ciphertext (zero nonce, no associated data) in
// constant time up to the verdict on its tag: the plaintext comes from the
// key stream, resealing it recomputes the tag, and the two tags are compared
// by masks. Only that verdict is declassified; a failed tag releases nothing.
template <std::size_t N>
std::optional<primitives::Secret<std::array<std::uint8_t, N - primitives::kPoly1305TagBytes>>> open_ct(
    const SymmetricKey& key, const std::array<std::uint8_t, N>& sealed) {
  constexpr std::size_t kPlainBytes = N - primitives::kPoly1305TagBytes;
  primitives::Secret<std::array<std::uint8_t, kPlainBytes>> plain;
  std::copy_n(sealed.begin(), kPlainBytes, plain->begin());
  // Block 0 of the stream keys the authenticator; the plaintext starts at block 1.
  primitives::chacha20_xor(key, kZeroNonce, plain.get(), 1);
  const auto resealed = primitives::chacha20_poly1305_encrypt(key, kZeroNonce, plain.get());
  ensure(resealed.size() == N, "resealed ciphertext has the sealed length");
  std::uint8_t difference = 0;
  for (std::size_t i = kPlainBytes; i < N; ++i) difference |= resealed[i] ^ sealed[i];
  if (primitives::declassified(difference) != 0) return std::nullopt;
  return plain;
}

template <class PkDOf>
FullDecryption open_note_ciphertext(const SymmetricKey& key, const EncCiphertext& ciphertext, const fields::Fr& cmu,
                                    PkDOf pk_d_of) {
  const auto plain = open_ct(key, ciphertext);
  if (!plain) return reject(DecryptionRejection::Kind::AuthenticationFailed, "Note ciphertext failed authentication");
  auto parsed = parse_compact_plaintext(std::span<const std::uint8_t>(plain->get()), cmu, pk_d_of);
  if (auto* rejection = std::get_if<DecryptionRejection>(&parsed)) return std::move(*rejection);
  auto& found = std::get<DecryptedNote>(parsed);
  Memo memo;
  std::copy_n(plain->get().begin() + kMemoOffset, kMemoSize, memo.bytes.begin());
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
  const primitives::Secret<SymmetricKey> key(kdf(primitives::Secret(ka_agree(ivk, epk)).get(), epk.to_bytes()));
  return open_note_ciphertext(key.get(), ciphertext, cmu,
                              [&ivk](const jubjub::PrimeOrderPoint& g_d) { return g_d.mul(ivk); });
}

FullDecryption try_output_recovery(const keys::OutgoingViewingKey& ovk, const jubjub::PrimeOrderPoint& cv,
                                   const fields::Fr& cmu, const jubjub::EdwardsPoint& epk,
                                   const EncCiphertext& enc_ciphertext, const OutCiphertext& out_ciphertext) {
  const auto epk_bytes = epk.to_bytes();
  const primitives::Secret<SymmetricKey> ock(prf_ock(ovk, cv, cmu, epk_bytes));
  const auto out_plain = open_ct(ock.get(), out_ciphertext);
  if (!out_plain) {
    return reject(DecryptionRejection::Kind::AuthenticationFailed, "Outgoing ciphertext failed authentication");
  }

  // pk_d is the recipient's published address key, which the sender chose.
  std::array<std::uint8_t, 32> pk_d_bytes;
  std::copy_n(out_plain->get().begin(), 32, pk_d_bytes.begin());
  jubjub::PointDecodeError::Kind why{};
  auto decoded = jubjub::EdwardsPoint::decode(primitives::declassified(pk_d_bytes), &why);
  if (!decoded) {
    return reject(DecryptionRejection::Kind::InvalidPkD,
                  why == jubjub::PointDecodeError::Kind::YNotInField ? jubjub::kYNotInField : jubjub::kNotOnCurve);
  }
  auto pk_d = decoded->check_prime_order();
  if (!pk_d) return reject(DecryptionRejection::Kind::InvalidPkD, "pk_d is not prime order");
  const primitives::Secret<ScalarBytes> esk_bytes(
      read_scalar_ct(std::span<const std::uint8_t>(out_plain->get()).subspan(32, 32)));
  if (primitives::declassified(esk_bytes->in_field) == 0)
    return reject(DecryptionRejection::Kind::InvalidEsk, not_in_field_reason(esk_bytes->integer));
  const primitives::Secret<fields::Fs> esk(scalar_or_zero_ct(esk_bytes.get()));

  const primitives::Secret<SymmetricKey> key(
      kdf(primitives::Secret(ka_agree(esk.get(), *pk_d)).get(), epk_bytes));
  auto opened = open_note_ciphertext(key.get(), enc_ciphertext, cmu,
                                     [&pk_d](const jubjub::PrimeOrderPoint&) { return *pk_d; });
  if (auto* found = std::get_if<DecryptedFullNote>(&opened)) {
    // epk == [esk] g_d by cross-multiplication, with masks.
    const jubjub::PrimeOrderPoint e = found->note.g_d.mul(esk.get());
    const std::uint64_t same = (e.x() * epk.z()).equal_mask(epk.x() * e.z()) &
                               (e.y() * epk.z()).equal_mask(epk.y() * e.z());
    if (primitives::declassified(same) == 0)
      return reject(DecryptionRejection::Kind::EpkMismatch, "Published epk doesn't match [esk] g_d");
  }
  return opened;
}

}  // namespace kvolt::notes
