#include "notes/note_encryption.hpp"

#include <algorithm>
#include <vector>

#include "fields/constant_time_sqrt.hpp"
#include "jubjub/batch.hpp"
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

using CompactPlaintext = std::array<std::uint8_t, kCompactNoteBytes>;

// What the parse reads from one compact plaintext and the masks of its
// checks; all of it secret until the verdict.
struct ParsedPlaintext {
  keys::Diversifier d;
  std::uint64_t value = 0;
  ScalarBytes rcm_bytes{};
  std::uint64_t g_d_valid = 0;
  std::uint64_t accepted = 0;  // rcm in range, g_d present and the commitment equal
};

// The note of an accepted plaintext.
DecryptedNote found_note(const ParsedPlaintext& p, const fields::Fs& rcm, const jubjub::PrimeOrderPoint& g_d,
                         const jubjub::PrimeOrderPoint& pk_d) {
  return DecryptedNote{Note{p.value, g_d, pk_d, rcm}, keys::PaymentAddress{p.d, pk_d}};
}

// The note of an accepted plaintext, or the reason of a rejected one (looked
// up with branches: the output is not the key's, and that is all it says).
CompactDecryption verdict_with_reason(bool accepted, const ParsedPlaintext& p, const fields::Fs& rcm,
                                      const jubjub::PrimeOrderPoint& g_d, const jubjub::PrimeOrderPoint& pk_d) {
  if (accepted) return found_note(p, rcm, g_d, pk_d);
  if (primitives::declassified(p.rcm_bytes.in_field) == 0)
    return reject(DecryptionRejection::Kind::InvalidRcm, not_in_field_reason(p.rcm_bytes.integer));
  if (primitives::declassified(p.g_d_valid) == 0)
    return reject(DecryptionRejection::Kind::InvalidDiversifier, "Invalid diversifier in note plaintext");
  return reject(DecryptionRejection::Kind::CommitmentMismatch,
                "Published commitment doesn't match calculated commitment");
}

// Rebuilds the notes of many compact plaintexts and checks each against its
// published cmu. pk_d_of(g_d, pk_d) fills the transmission keys of the
// diversified bases (from ivk for the recipient, from the outgoing plaintext
// for the sender). on_verdict(i, accepted, parsed, rcm, g_d, pk_d) then runs
// for each plaintext in order.
//
// Constant-time in the plaintexts and in whatever pk_d_of uses: every step
// runs for every plaintext, an invalid rcm or diversifier replaced by a
// stand-in, and the checks combine into one mask per plaintext. Only that
// bit (is the output this key's?) is declassified before on_verdict.
template <class PkDOf, class OnVerdict>
void parse_compact_plaintexts(std::span<const CompactPlaintext> plains, std::span<const fields::Fr> cmus,
                              PkDOf pk_d_of, OnVerdict on_verdict) {
  ensure(plains.size() == cmus.size(), "a published commitment for each plaintext");
  const std::size_t n = plains.size();
  std::vector<ParsedPlaintext> parsed(n);
  std::vector<fields::Fs> rcms(n);
  std::vector<util::ByteSpan> tags(n);
  std::vector<jubjub::MaskedPoint> g_d(n);
  std::vector<jubjub::PrimeOrderPoint> points(2 * n);  // the bases g_d, then the keys pk_d
  std::vector<jubjub::EdwardsAffine> affine(2 * n);
  std::vector<std::array<std::uint8_t, kNoteCommitmentPreimageBytes>> preimages(n);
  std::vector<jubjub::PrimeOrderPoint> cm(n);
  const primitives::WipeOnExit wipe_parsed(parsed);
  const primitives::WipeOnExit wipe_rcms(rcms);
  const primitives::WipeOnExit wipe_g_d(g_d);
  const primitives::WipeOnExit wipe_points(points);
  const primitives::WipeOnExit wipe_affine(affine);
  const primitives::WipeOnExit wipe_preimages(preimages);
  const primitives::WipeOnExit wipe_cm(cm);

  for (std::size_t i = 0; i < n; ++i) {
    const std::span<const std::uint8_t> plain(plains[i]);
    ParsedPlaintext& p = parsed[i];
    std::copy_n(plain.begin() + kDiversifierOffset, keys::kDiversifierBytes, p.d.bytes.begin());
    p.value = util::load_u64_le(plain.data() + kValueOffset);
    p.rcm_bytes = read_scalar_ct(plain.subspan(kRcmOffset, 32));
    rcms[i] = scalar_or_zero_ct(p.rcm_bytes);
    tags[i] = p.d.bytes;
  }
  jubjub::batch::group_hash_ct(tags, jubjub::kDiversifierPersonalization, g_d);
  for (std::size_t i = 0; i < n; ++i) {
    points[i] = g_d[i].point;
    parsed[i].g_d_valid = g_d[i].valid;
  }
  const std::span<jubjub::PrimeOrderPoint> bases = std::span(points).first(n);
  const std::span<jubjub::PrimeOrderPoint> keys = std::span(points).subspan(n);
  pk_d_of(std::span<const jubjub::PrimeOrderPoint>(bases), keys);
  // The preimage value || encoding of g_d || encoding of pk_d, all the
  // encodings sharing one inversion.
  jubjub::batch::to_affine(points, affine);
  for (std::size_t i = 0; i < n; ++i)
    preimages[i] = commitment_preimage(parsed[i].value, jubjub::encode(affine[i]), jubjub::encode(affine[n + i]));
  note_commitment_points(preimages, rcms, cm);
  for (std::size_t i = 0; i < n; ++i) {
    // cmu is the affine x = X/Z: compared as X == cmu Z, without an inversion.
    const std::uint64_t cm_matches = cm[i].x().equal_mask(cmus[i] * cm[i].z());
    parsed[i].accepted = parsed[i].rcm_bytes.in_field & parsed[i].g_d_valid & cm_matches;
  }
  for (std::size_t i = 0; i < n; ++i)
    on_verdict(i, primitives::declassified(parsed[i].accepted) != 0, parsed[i], rcms[i], bases[i], keys[i]);
}

// The parse of one plaintext, with the rejection's reason.
template <class PkDOf>
CompactDecryption parse_compact_plaintext(std::span<const std::uint8_t> plain, const fields::Fr& cmu,
                                          PkDOf pk_d_of) {
  primitives::Secret<CompactPlaintext> compact;
  std::copy_n(plain.begin(), kCompactNoteBytes, compact->begin());
  std::optional<CompactDecryption> out;
  parse_compact_plaintexts(
      std::span<const CompactPlaintext>(&compact.get(), 1), std::span<const fields::Fr>(&cmu, 1),
      [&pk_d_of](std::span<const jubjub::PrimeOrderPoint> g_d, std::span<jubjub::PrimeOrderPoint> pk_d) {
        pk_d[0] = pk_d_of(g_d[0]);
      },
      [&out](std::size_t, bool accepted, const ParsedPlaintext& p, const fields::Fs& rcm,
             const jubjub::PrimeOrderPoint& g_d, const jubjub::PrimeOrderPoint& pk_d) {
        out = verdict_with_reason(accepted, p, rcm, g_d, pk_d);
      });
  return std::move(*out);
}

// One trial as the pipeline takes it: the key agreement's point is
// [agreement] base (= [8]([ivk] epk)), and the note's pk_d is [ivk] g_d.
struct TrialInput {
  const fields::Fs* ivk;
  const fields::Fs* agreement;
  const jubjub::PrimeOrderPoint* base;
  const std::array<std::uint8_t, 32>* epk_bytes;
  const fields::Fr* cmu;
  std::span<const std::uint8_t> ciphertext;
};

void require_compact_ciphertext(std::span<const std::uint8_t> ciphertext) {
  ensure(ciphertext.size() >= kCompactNoteBytes, "compact ciphertext holds at least 52 bytes");
}

// The compact plaintexts of trials: each ciphertext's first 52 bytes XORed
// with the ChaCha20 key stream (from block 1) under
// kdf(encoding of [agreement] base, epk_bytes). Constant-time in the scalars
// and the plaintexts.
void decrypt_compact_plaintexts(std::span<const TrialInput> trials, std::span<CompactPlaintext> out) {
  const std::size_t n = trials.size();
  std::vector<fields::Fs> scalars(n);
  std::vector<jubjub::PrimeOrderPoint> bases(n), shared(n);
  std::vector<jubjub::EdwardsAffine> affine(n);
  const primitives::WipeOnExit wipe_scalars(scalars);
  const primitives::WipeOnExit wipe_shared(shared);
  const primitives::WipeOnExit wipe_affine(affine);
  for (std::size_t i = 0; i < n; ++i) {
    scalars[i] = *trials[i].agreement;
    bases[i] = *trials[i].base;
  }
  jubjub::batch::mul(scalars, bases, shared);
  jubjub::batch::to_affine(shared, affine);
  for (std::size_t i = 0; i < n; ++i) {
    const primitives::Secret<SymmetricKey> key(
        kdf(primitives::Secret(jubjub::encode(affine[i])).get(), *trials[i].epk_bytes));
    std::copy_n(trials[i].ciphertext.begin(), kCompactNoteBytes, out[i].begin());
    // Block 0 of the stream keys the authenticator; the plaintext starts at block 1.
    primitives::chacha20_xor(key.get(), kZeroNonce, out[i], 1);
  }
}

// The most trials the pipeline holds at once: its working memory is bounded
// however many a caller passes.
constexpr std::size_t kPipelineTrials = 64;

// Compact trial decryption of trials, in pieces of at most kPipelineTrials:
// key agreement and key stream, then the parse with pk_d = [ivk] g_d.
// on_verdict(i, ...) runs for every trial in order, as in
// parse_compact_plaintexts. Every ciphertext is checked before any work.
template <class OnVerdict>
void trial_decrypt(std::span<const TrialInput> trials, OnVerdict on_verdict) {
  for (const TrialInput& t : trials) require_compact_ciphertext(t.ciphertext);
  const std::size_t held = std::min(kPipelineTrials, trials.size());
  std::vector<CompactPlaintext> plain_store(held);
  std::vector<fields::Fr> cmu_store(held);
  std::vector<fields::Fs> ivk_store(held);
  const primitives::WipeOnExit wipe_plains(plain_store);
  const primitives::WipeOnExit wipe_ivks(ivk_store);
  for (std::size_t begin = 0; begin < trials.size(); begin += kPipelineTrials) {
    const std::span<const TrialInput> piece = trials.subspan(begin, std::min(kPipelineTrials, trials.size() - begin));
    const std::span<CompactPlaintext> plains = std::span(plain_store).first(piece.size());
    const std::span<fields::Fr> cmus = std::span(cmu_store).first(piece.size());
    const std::span<const fields::Fs> ivks = std::span(ivk_store).first(piece.size());
    for (std::size_t i = 0; i < piece.size(); ++i) {
      cmus[i] = *piece[i].cmu;
      ivk_store[i] = *piece[i].ivk;
    }
    decrypt_compact_plaintexts(piece, plains);
    parse_compact_plaintexts(
        plains, cmus,
        [ivks](std::span<const jubjub::PrimeOrderPoint> g_d, std::span<jubjub::PrimeOrderPoint> pk_d) {
          jubjub::batch::mul(ivks, g_d, pk_d);
        },
        [&](std::size_t i, auto&&... verdict) { on_verdict(begin + i, verdict...); });
  }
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

TrialKey::TrialKey(const fields::Fs& ivk) : ivk(ivk), agreement(ivk.doubled().doubled().doubled()) {}

TrialKey::~TrialKey() {
  primitives::wipe(ivk);
  primitives::wipe(agreement);
}

void try_compact_note_decryptions(std::span<const CompactTrial> trials, std::span<std::optional<DecryptedNote>> out) {
  ensure(trials.size() == out.size(), "a result for each trial decryption");
  std::vector<TrialInput> inputs;
  inputs.reserve(trials.size());
  for (const CompactTrial& t : trials)
    inputs.push_back(TrialInput{&t.key->ivk, &t.key->agreement, t.epk, t.epk_bytes, &t.cmu, t.ciphertext});
  trial_decrypt(inputs, [&out](std::size_t i, bool accepted, const ParsedPlaintext& p, const fields::Fs& rcm,
                               const jubjub::PrimeOrderPoint& g_d, const jubjub::PrimeOrderPoint& pk_d) {
    if (accepted)
      out[i] = found_note(p, rcm, g_d, pk_d);
    else
      out[i].reset();
  });
}

CompactDecryption try_compact_note_decryption(const fields::Fs& ivk, const jubjub::EdwardsPoint& epk,
                                              const fields::Fr& cmu, std::span<const std::uint8_t> ciphertext) {
  return try_compact_note_decryption(ivk, epk, epk.to_bytes(), cmu, ciphertext);
}

// A single output is a batch of one. Its epk's order is not known, so the
// agreement is [ivk]([8] epk), which is [8]([ivk] epk) for any point.
std::array<std::uint8_t, kCompactNoteBytes> decrypt_compact_plaintext(const fields::Fs& ivk,
                                                                      const jubjub::EdwardsPoint& epk,
                                                                      const std::array<std::uint8_t, 32>& epk_bytes,
                                                                      std::span<const std::uint8_t> ciphertext) {
  require_compact_ciphertext(ciphertext);
  const jubjub::PrimeOrderPoint base = epk.clear_cofactor();
  const TrialInput trial{&ivk, &ivk, &base, &epk_bytes, nullptr, ciphertext};
  CompactPlaintext plain;
  decrypt_compact_plaintexts(std::span(&trial, 1), std::span(&plain, 1));
  return plain;
}

CompactDecryption try_compact_note_decryption(const fields::Fs& ivk, const jubjub::EdwardsPoint& epk,
                                              const std::array<std::uint8_t, 32>& epk_bytes, const fields::Fr& cmu,
                                              std::span<const std::uint8_t> ciphertext) {
  const jubjub::PrimeOrderPoint base = epk.clear_cofactor();
  const TrialInput trial{&ivk, &ivk, &base, &epk_bytes, &cmu, ciphertext};
  std::optional<CompactDecryption> out;
  trial_decrypt(std::span(&trial, 1), [&out](std::size_t, bool accepted, const ParsedPlaintext& p,
                                             const fields::Fs& rcm, const jubjub::PrimeOrderPoint& g_d,
                                             const jubjub::PrimeOrderPoint& pk_d) {
    out = verdict_with_reason(accepted, p, rcm, g_d, pk_d);
  });
  return std::move(*out);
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
