/*
 * Checks Sapling-style note encryption from both ends: a sender seals a note and memo for an
 * address, and the result is opened with the recipient's ivk or recovered with the sender's ovk.
 * Fixed vectors pin the intermediate values, and random round trips tie sealing to opening.
 * Tampered or planted plaintexts then pin the rejection given for a bad part. A plain, branching
 * parser serves as the reference that single, full and batch decryption must agree with. Random
 * data comes from seeded generators, so the values drawn repeat from run to run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "jubjub/value_commitment.hpp"
#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "keys/test_helpers.hpp"
#include "notes/note_encryption.hpp"
#include "primitives/chacha20.hpp"

namespace kvolt::notes {
namespace {

using test::from_hex;
using test::to_hex;

template <std::size_t N>
std::array<std::uint8_t, N> arr(const std::string& hex) {
  return test::array_from_hex<N>(hex);
}

jubjub::EdwardsPoint point_from_hex(const std::string& hex) { return jubjub::EdwardsPoint::from_bytes(from_hex(hex)); }

fields::Fs fs_from_hex(const std::string& hex) { return fields::Fs::from_bytes(from_hex(hex)); }

// Follows one encryption step by step and compares the intermediate values as well as the final
// ciphertexts, so the first mismatch points at the step that diverged: scalars, note, commitments,
// shared secret, keys, then sealed output.
TEST(NoteEncryption, Vector) {
  const auto vectors = test::load_vector("notes.json");
  const auto& v = vectors["encryption"];
  auto address_bytes = from_hex(v["recipient_address"]);
  util::ByteReader reader(address_bytes);
  keys::PaymentAddress address = keys::PaymentAddress::read(reader);
  fields::Fs rcm = test::labelled_scalar(v["rcm_label"]);
  fields::Fs esk = test::labelled_scalar(v["esk_label"]);
  fields::Fs rcv = test::labelled_scalar(v["rcv_label"]);
  // The scalars are derived from labels. Checking them against their hex first separates a fault
  // in that derivation from one in the encryption that uses them.
  EXPECT_EQ(to_hex(rcm.to_bytes()), v["rcm"].get<std::string>());
  EXPECT_EQ(to_hex(esk.to_bytes()), v["esk"].get<std::string>());
  EXPECT_EQ(to_hex(rcv.to_bytes()), v["rcv"].get<std::string>());
  std::uint64_t value = std::stoull(v["value"].get<std::string>());
  Memo memo{arr<kMemoSize>(v["memo"])};
  keys::OutgoingViewingKey ovk = arr<32>(v["ovk"]);

  Note note = *create_note(address, value, rcm);
  EXPECT_EQ(to_hex(note.g_d.to_bytes()), v["g_d"].get<std::string>());
  EXPECT_EQ(to_hex(note.pk_d.to_bytes()), v["pk_d"].get<std::string>());
  fields::Fr cmu = note.cm();
  EXPECT_EQ(to_hex(cmu.to_bytes()), v["cmu"].get<std::string>());
  jubjub::PrimeOrderPoint cv = jubjub::value_commitment(value, rcv);
  EXPECT_EQ(to_hex(cv.to_bytes()), v["cv"].get<std::string>());

  NoteEncryption enc(ovk, note, address, memo, esk);
  auto epk = enc.epk().to_bytes();
  EXPECT_EQ(to_hex(epk), v["epk"].get<std::string>());
  auto shared = ka_agree(esk, address.pk_d);
  EXPECT_EQ(to_hex(shared), v["shared_secret"].get<std::string>());
  EXPECT_EQ(to_hex(kdf(shared, epk)), v["k_enc"].get<std::string>());
  EXPECT_EQ(to_hex(note_plaintext(address.diversifier, note, memo)), v["note_plaintext"].get<std::string>());
  EXPECT_EQ(to_hex(enc.encrypt_note_plaintext()), v["enc_ciphertext"].get<std::string>());
  EXPECT_EQ(to_hex(prf_ock(ovk, cv, cmu, epk)), v["ock"].get<std::string>());
  auto out = enc.encrypt_outgoing_plaintext(cv, cmu);
  EXPECT_EQ(to_hex(out), v["out_ciphertext"].get<std::string>());
  // The nonce is zero for the messages sealed and opened here; what changes is the key. For the
  // outgoing part, prf_ock mixes in cv, cmu and epk, so decryption must be given the same three
  // values as sealing.
  const std::array<std::uint8_t, 12> zero_nonce{};
  auto out_plain = primitives::chacha20_poly1305_decrypt(prf_ock(ovk, cv, cmu, epk), zero_nonce, out);
  ASSERT_TRUE(out_plain);
  EXPECT_EQ(to_hex(*out_plain), v["out_plaintext"].get<std::string>());

  // Compact decryption with the recipient's ivk, from 52 bytes and from 580.
  fields::Fs ivk = fs_from_hex(v["recipient_ivk"]);
  jubjub::EdwardsPoint epk_point = point_from_hex(v["epk"]);
  const auto& expected = v["compact_decryption"];
  auto compact = from_hex(v["compact_ciphertext"]);
  ASSERT_EQ(compact.size(), kCompactNoteBytes);
  auto full = from_hex(v["enc_ciphertext"]);
  for (const auto& input : {compact, full}) {
    auto r = try_compact_note_decryption(ivk, epk_point, cmu, input);
    // This overload takes the encoded epk next to the point, sparing the callee the encoding. Both
    // values must describe the same point, as the key derivation works from the bytes.
    auto with_bytes = try_compact_note_decryption(ivk, epk_point, arr<32>(v["epk"]), cmu, input);
    ASSERT_TRUE(std::holds_alternative<DecryptedNote>(with_bytes));
    EXPECT_EQ(std::get<DecryptedNote>(with_bytes).note, std::get<DecryptedNote>(r).note);
    ASSERT_TRUE(std::holds_alternative<DecryptedNote>(r)) << std::get<DecryptionRejection>(r).reason;
    const auto& found = std::get<DecryptedNote>(r);
    EXPECT_EQ(found.note.value, std::stoull(expected["value"].get<std::string>()));
    EXPECT_EQ(to_hex(found.address.diversifier.bytes), expected["diversifier"].get<std::string>());
    EXPECT_EQ(to_hex(found.note.rcm.to_bytes()), expected["rcm"].get<std::string>());
    EXPECT_EQ(to_hex(found.address.pk_d.to_bytes()), expected["pk_d"].get<std::string>());
  }

  const auto& other = v["compact_decryption_other_ivk"];
  // Compact input has no authentication tag, so a wrong ivk is not noticed as such. It turns the
  // plaintext into noise, and the reason reported is whichever parse check that noise fails first.
  auto rejected = try_compact_note_decryption(fs_from_hex(other["ivk"]), epk_point, cmu, compact);
  ASSERT_TRUE(std::holds_alternative<DecryptionRejection>(rejected));
  EXPECT_EQ(std::get<DecryptionRejection>(rejected).reason, other["reason"].get<std::string>());

  // A leading plaintext byte of 0x02 is not examined.
  const auto& lead = v["leading_byte_02"];
  auto lead_r = try_compact_note_decryption(ivk, point_from_hex(lead["epk"]), cmu,
                                            from_hex(lead["enc_ciphertext_prefix"]));
  EXPECT_EQ(std::holds_alternative<DecryptedNote>(lead_r), lead["accepted"].get<bool>());
}

// The keys a test needs to play one party: the viewing key (whose ovk recovers sent notes), the
// default address to pay to, and the ivk that opens what arrives there.
struct Account {
  keys::ExtendedFullViewingKey xfvk;
  keys::PaymentAddress address;
  fields::Fs ivk;
};

// Derived from a constant seed, so account(0) and account(1) are the same two distinct parties in
// each test that uses them.
Account account(std::uint32_t n) {
  const util::Bytes seed(32, 0x33);
  auto xfvk = keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(seed, n));
  return Account{xfvk, keys::default_address(xfvk).address, xfvk.fvk.vk.ivk()};
}

// Bob sends to alice, so opening needs alice's ivk and recovery needs bob's ovk. Each positive
// check is paired with the same call under the other party's key, which must be rejected.
TEST(NoteEncryption, RoundTrips) {
  const Account alice = account(0), bob = account(1);
  test::SeededRandom rng(7);
  const keys::OutgoingViewingKey& sender_ovk = bob.xfvk.fvk.ovk;
  for (std::size_t i = 0; i < test::iterations(); ++i) {
    std::uint64_t value = rng.next_u64();
    Note note = *create_note(alice.address, value, fields::Fs::random(rng));
    // The second byte varies with the iteration, wrapping after 256, so that successive memos
    // differ.
    Memo memo = Memo::from_bytes(util::Bytes{'m', static_cast<std::uint8_t>(i)});
    NoteEncryption enc(sender_ovk, note, alice.address, memo, rng);
    fields::Fr cmu = note.cm();
    // The randomness behind cv is not kept. Recovery needs cv only as an input to the outgoing
    // key, never its opening.
    jubjub::PrimeOrderPoint cv = jubjub::value_commitment(value, fields::Fs::random(rng));
    EncCiphertext c = enc.encrypt_note_plaintext();
    OutCiphertext out = enc.encrypt_outgoing_plaintext(cv, cmu);
    jubjub::EdwardsPoint epk = enc.epk();

    auto compact = try_compact_note_decryption(alice.ivk, epk, cmu, std::span(c).first(kCompactNoteBytes));
    ASSERT_TRUE(std::holds_alternative<DecryptedNote>(compact));
    EXPECT_EQ(std::get<DecryptedNote>(compact).note, note);
    EXPECT_EQ(std::get<DecryptedNote>(compact).address, alice.address);
    EXPECT_TRUE(std::holds_alternative<DecryptionRejection>(
        try_compact_note_decryption(bob.ivk, epk, cmu, std::span(c).first(kCompactNoteBytes))));

    auto opened = try_note_decryption(alice.ivk, epk, cmu, c);
    ASSERT_TRUE(std::holds_alternative<DecryptedFullNote>(opened));
    EXPECT_EQ(std::get<DecryptedFullNote>(opened).note, note);
    EXPECT_EQ(std::get<DecryptedFullNote>(opened).memo, memo);

    // Recovery works without any ivk: the ovk with cv, cmu and epk opens the outgoing part, and
    // the pk_d and esk found there lead to the key for the note ciphertext.
    auto recovered = try_output_recovery(sender_ovk, cv, cmu, epk, c, out);
    ASSERT_TRUE(std::holds_alternative<DecryptedFullNote>(recovered))
        << std::get<DecryptionRejection>(recovered).reason;
    EXPECT_EQ(std::get<DecryptedFullNote>(recovered).note, note);
    EXPECT_EQ(std::get<DecryptedFullNote>(recovered).address, alice.address);
    EXPECT_EQ(std::get<DecryptedFullNote>(recovered).memo, memo);
    EXPECT_TRUE(std::holds_alternative<DecryptionRejection>(
        try_output_recovery(alice.xfvk.fvk.ovk, cv, cmu, epk, c, out)));
  }
}

TEST(NoteEncryption, Rejections) {
  const Account alice = account(0);
  test::SeededRandom rng(8);
  Note note = *create_note(alice.address, 5, fields::Fs::random(rng));
  NoteEncryption enc(alice.xfvk.fvk.ovk, note, alice.address, Memo::empty(), rng);
  fields::Fr cmu = note.cm();
  EncCiphertext c = enc.encrypt_note_plaintext();
  jubjub::PrimeOrderPoint cv = jubjub::value_commitment(5, fields::Fs::random(rng));
  OutCiphertext out = enc.encrypt_outgoing_plaintext(cv, cmu);

  // Generic because the compact and full paths return different variants; both hold
  // DecryptionRejection as one alternative. Success maps to "accepted", so either outcome can be
  // compared as a string.
  auto reason = [](const auto& result) {
    const auto* r = std::get_if<DecryptionRejection>(&result);
    return r ? r->reason : std::string("accepted");
  };
  // Another commitment: the plaintext opens but the note does not match.
  EXPECT_EQ(reason(try_compact_note_decryption(alice.ivk, enc.epk(), cmu + fields::Fr::one(), c)),
            "Published commitment doesn't match calculated commitment");

  // The compact path ignores the tag; full decryption checks it.
  EncCiphertext bad_tag = c;
  // The last byte belongs to the 16-byte Poly1305 tag that follows the 564-byte plaintext part, so
  // this flip leaves the decrypted note unchanged and only authentication can notice it.
  bad_tag.back() ^= 1;
  EXPECT_EQ(reason(try_compact_note_decryption(alice.ivk, enc.epk(), cmu, bad_tag)), "accepted");
  EXPECT_EQ(reason(try_note_decryption(alice.ivk, enc.epk(), cmu, bad_tag)), "Note ciphertext failed authentication");
  EXPECT_EQ(reason(try_output_recovery(alice.xfvk.fvk.ovk, cv, cmu, enc.epk(), bad_tag, out)),
            "Note ciphertext failed authentication");
  OutCiphertext bad_out = out;
  // This flip hits the encrypted data, not the tag, and must be caught as well. The note
  // ciphertext c stays intact, so the reason has to name the outgoing part.
  bad_out[0] ^= 1;
  EXPECT_EQ(reason(try_output_recovery(alice.xfvk.fvk.ovk, cv, cmu, enc.epk(), c, bad_out)),
            "Outgoing ciphertext failed authentication");

  // A diversifier without g_d in an otherwise well-formed plaintext: flip the
  // key stream's effect on byte 1 until the diversifier is invalid.
  EncCiphertext bad_d = c;
  keys::Diversifier d = alice.address.diversifier;
  std::uint8_t delta = 1;
  // Each try starts from the original diversifier, so delta is the difference to the genuine byte,
  // not to the previous try. The counter runs from 1 to 255 and would end the loop by wrapping to
  // 0.
  for (; delta != 0; ++delta) {
    keys::Diversifier t = d;
    t.bytes[0] ^= delta;
    if (!t.g_d()) break;
  }
  // With a stream cipher, XOR on a ciphertext byte is the same XOR on the plaintext byte: with
  // delta 3, a plaintext 0x10 decrypts as 0x13. Index 1 is the diversifier's first byte, since the
  // lead byte sits at 0.
  bad_d[1] ^= delta;
  // The altered diversifier would also break the commitment, so this reason shows that the
  // diversifier is checked first.
  EXPECT_EQ(reason(try_compact_note_decryption(alice.ivk, enc.epk(), cmu, bad_d)),
            "Invalid diversifier in note plaintext");

  // One byte short of the 52 required. A wrong length counts as misuse by the caller and throws,
  // whereas bad contents come back as a DecryptionRejection.
  EXPECT_THROW(try_compact_note_decryption(alice.ivk, enc.epk(), cmu, std::span(c).first(51)), InternalFailure);
}

// Compact trial decryption as a reader of the plaintext format would write
// it, branching at each check with the variable-time parts: the result the
// constant-time parse must reproduce for every plaintext.
CompactDecryption reference_parse(std::span<const std::uint8_t> plain, const fields::Fs& ivk, const fields::Fr& cmu) {
  // The compact plaintext is laid out as lead byte 0 (not checked), diversifier in 1 to 11, value
  // in 12 to 19 as little-endian, and rcm in 20 to 51, which makes 52 bytes. A value of 5
  // therefore has byte 12 equal to 5 and bytes 13 to 19 zero.
  keys::Diversifier d;
  std::copy_n(plain.begin() + 1, keys::kDiversifierBytes, d.bytes.begin());
  const std::uint64_t value = util::load_u64_le(plain.data() + 12);
  fields::Fs rcm;
  // The order of the checks is part of the expected result: a plaintext with both a bad rcm and a
  // bad diversifier must be reported as InvalidRcm. The exception's own text becomes the reason.
  try {
    rcm = fields::Fs::from_bytes(plain.subspan(20, 32));
  } catch (const fields::NotInField& e) {
    return DecryptionRejection{DecryptionRejection::Kind::InvalidRcm, e.what()};
  }
  const auto g_d = d.g_d();
  if (!g_d)
    return DecryptionRejection{DecryptionRejection::Kind::InvalidDiversifier, "Invalid diversifier in note plaintext"};
  // The plaintext carries no pk_d, so it is recomputed as [ivk] g_d. An ivk that does not belong
  // to the address gives another pk_d, and the commitment check below then rejects the note.
  const Note note{value, *g_d, g_d->mul(ivk), rcm};
  if (!(note.cm() == cmu))
    return DecryptionRejection{DecryptionRejection::Kind::CommitmentMismatch,
                               "Published commitment doesn't match calculated commitment"};
  return DecryptedNote{note, keys::PaymentAddress{d, note.pk_d}};
}

// Both trial decryptions of an output whose plaintext is planted: the compact
// prefix (key stream XOR), and the full ciphertext sealed under the same key
// with a memo, must give the reference result (and the memo when found).
void expect_parse_as_reference(const fields::Fs& ivk, const jubjub::PrimeOrderPoint& epk, const fields::Fr& cmu,
                               const std::array<std::uint8_t, kCompactNoteBytes>& plain) {
  const auto epk_bytes = epk.to_bytes();
  const auto ciphertext = decrypt_compact_plaintext(ivk, epk, epk_bytes, plain);  // the XOR is its own inverse
  const CompactDecryption expected = reference_parse(plain, ivk, cmu);
  const CompactDecryption got = try_compact_note_decryption(ivk, epk, epk_bytes, cmu, ciphertext);
  Memo memo;
  // A nonzero filler, so that a memo left zeroed or read from the wrong offset would not compare
  // equal.
  memo.bytes.fill(0x5a);
  std::array<std::uint8_t, kNotePlaintextBytes> full_plain;
  std::copy(plain.begin(), plain.end(), full_plain.begin());
  std::copy(memo.bytes.begin(), memo.bytes.end(), full_plain.begin() + kCompactNoteBytes);
  const std::array<std::uint8_t, 12> zero_nonce{};
  // Sealing under the very key the recipient derives gives a valid tag, so full decryption gets
  // past authentication and any rejection must come from parsing the planted 52 bytes.
  const auto sealed = primitives::chacha20_poly1305_encrypt(kdf(ka_agree(ivk, epk), epk_bytes), zero_nonce, full_plain);
  EncCiphertext full;
  std::copy(sealed.begin(), sealed.end(), full.begin());
  const FullDecryption opened = try_note_decryption(ivk, epk, cmu, full);

  // Comparing indices across types relies on CompactDecryption and FullDecryption listing their
  // found and rejected alternatives in the same order. These asserts also guard the std::get calls
  // below; a failure leaves only this helper, not the calling test.
  ASSERT_EQ(got.index(), expected.index());
  ASSERT_EQ(opened.index(), expected.index());
  if (const auto* e = std::get_if<DecryptionRejection>(&expected)) {
    for (const auto* r : {&std::get<DecryptionRejection>(got), &std::get<DecryptionRejection>(opened)}) {
      EXPECT_EQ(r->kind, e->kind);
      EXPECT_EQ(r->reason, e->reason);
    }
    return;
  }
  const auto& e = std::get<DecryptedNote>(expected);
  EXPECT_EQ(std::get<DecryptedNote>(got).note, e.note);
  EXPECT_EQ(std::get<DecryptedNote>(got).address, e.address);
  EXPECT_EQ(std::get<DecryptedFullNote>(opened).note, e.note);
  EXPECT_EQ(std::get<DecryptedFullNote>(opened).memo, memo);
}

TEST(NoteEncryption, ParseMatchesReferenceOnPlantedPlaintexts) {
  const Account alice = account(0);
  test::SeededRandom rng(10);
  // The eight bytes of the value all differ, so a swapped or shifted byte in the load would change
  // the note. In the plaintext they stand as 08 07 down to 01.
  const Note note = *create_note(alice.address, 0x0102030405060708, fields::Fs::random(rng));
  const NoteEncryption enc(alice.xfvk.fvk.ovk, note, alice.address, Memo::empty(), rng);
  const auto genuine = note_plaintext(alice.address.diversifier, note, Memo::empty());
  std::array<std::uint8_t, kCompactNoteBytes> base;
  std::copy_n(genuine.begin(), kCompactNoteBytes, base.begin());
  const fields::Fr cmu = note.cm();

  // A byte of the diversifier flipped until it has no g_d.
  keys::Diversifier bad = alice.address.diversifier;
  std::uint8_t delta = 0;
  // The increment comes before the XOR, so the first try is delta 1 and the genuine byte is never
  // tested. The "no g_d" case applies the same delta to plaintext byte 1.
  do {
    bad.bytes[0] = alice.address.diversifier.bytes[0] ^ ++delta;
  } while (bad.g_d());
  const auto fs_order = test::from_hex("b72cf7d65e0e97d08210c8cc932068a6003b3401013b6706a9af3365eab47d0e");
  using Kind = DecryptionRejection::Kind;
  // Each case edits a copy of the genuine plaintext, names the commitment to try it against, and
  // states the verdict. Giving the verdict explicitly keeps the reference parser itself under
  // test.
  struct Case {
    const char* name;
    std::function<void(std::array<std::uint8_t, kCompactNoteBytes>&)> plant;
    fields::Fr cmu;
    std::optional<Kind> rejection;  // none: the note is found
  };
  const Case cases[] = {
      {"genuine", [](auto&) {}, cmu, std::nullopt},
      {"lead byte 0x02", [](auto& p) { p[0] = 0x02; }, cmu, std::nullopt},
      {"wrong cmu", [](auto&) {}, cmu + fields::Fr::one(), Kind::CommitmentMismatch},
      {"another value", [](auto& p) { p[12] ^= 1; }, cmu, Kind::CommitmentMismatch},
      {"rcm = s", [&](auto& p) { std::copy(fs_order.begin(), fs_order.end(), p.begin() + 20); }, cmu, Kind::InvalidRcm},
      {"rcm = s - 1",
       [&](auto& p) {
         std::copy(fs_order.begin(), fs_order.end(), p.begin() + 20);
         // The order's lowest byte is 0xb7, so this gives 0xb6 without a borrow and rcm becomes
         // the largest valid scalar. It must pass the range check and fail only at the commitment,
         // which pins the boundary together with the "rcm = s" case.
         p[20] -= 1;
       },
       cmu, Kind::CommitmentMismatch},
      {"rcm all ones", [](auto& p) { std::fill_n(p.begin() + 20, 32, 0xff); }, cmu, Kind::InvalidRcm},
      {"no g_d", [&](auto& p) { p[1] ^= delta; }, cmu, Kind::InvalidDiversifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto plain = base;
    c.plant(plain);
    const auto reference = reference_parse(plain, alice.ivk, c.cmu);
    const auto* rejection = std::get_if<DecryptionRejection>(&reference);
    // Confirms that the plant triggers the intended check. Without this, both parsers could agree
    // on some other rejection and the case would prove nothing.
    ASSERT_EQ(rejection ? std::optional(rejection->kind) : std::nullopt, c.rejection);
    expect_parse_as_reference(alice.ivk, enc.epk(), c.cmu, plain);
  }
  // Random plaintexts under random keys: mostly rcm out of range, then
  // diversifiers without g_d, then commitment mismatches.
  for (std::size_t i = 0; i < 4 * test::iterations(); ++i) {
    std::array<std::uint8_t, kCompactNoteBytes> plain;
    rng.fill(plain);
    // Byte 51 is the top byte of rcm, and the order's top byte is 0x0e. On even rounds it stays
    // random, so only about one plaintext in eighteen passes the range check; clearing it on odd
    // rounds lets the later checks be reached.
    if (i % 2) std::fill_n(plain.begin() + 51, 1, 0x00);  // rcm below 2^248: in range
    expect_parse_as_reference(fields::Fs::random(rng), enc.epk(), cmu, plain);
  }
}

// Batches of trials under two keys mixing every verdict: the wallet's own
// outputs (of either key), foreign ones, and planted plaintexts with rcm out
// of range, a diversifier without g_d or another commitment. Each result
// must be the reference parse of the plaintext its trial's key opens, at
// counts around the lane width and past the pipeline's piece of 64 trials.
TEST(NoteEncryption, BatchMatchesReferenceOnMixedTrials) {
  const Account alice = account(0), bob = account(1);
  // Built once per ivk and shared by address among the trials, so both must outlive the batches.
  const TrialKey alice_key(alice.ivk), bob_key(bob.ivk);
  test::SeededRandom rng(11);
  const auto fs_order = test::from_hex("b72cf7d65e0e97d08210c8cc932068a6003b3401013b6706a9af3365eab47d0e");

  // Owns the data of one trial. CompactTrial refers to epk and epk_bytes by pointer, so an Output
  // has to stay in place while its trial is in use.
  struct Output {
    jubjub::PrimeOrderPoint epk;
    std::array<std::uint8_t, 32> epk_bytes;
    fields::Fr cmu;
    util::Bytes ciphertext;
  };
  enum class Kind { OwnAlice, OwnBob, Foreign, BadRcm, BadDiversifier, WrongCmu, kCount };
  // An output for trial kind k, and the key it is tried under.
  auto make = [&](Kind kind) {
    // A foreign output is really one for alice that is later tried under bob's key, so it is well
    // formed and fails only because the key does not fit.
    const Account& to = kind == Kind::OwnBob ? bob : alice;
    const Note note = *create_note(to.address, rng.next_u64(), fields::Fs::random(rng));
    const NoteEncryption enc(to.xfvk.fvk.ovk, note, to.address, Memo::empty(), rng);
    Output o{enc.epk(), enc.epk().to_bytes(), note.cm(), {}};
    const EncCiphertext c = enc.encrypt_note_plaintext();
    // Cuts about half of the ciphertexts to the 52-byte prefix and leaves the others whole, so one
    // batch mixes both lengths.
    o.ciphertext.assign(c.begin(), c.begin() + (rng.next_u64() % 2 ? kCompactNoteBytes : c.size()));
    // Opening with alice's ivk is right for the two kinds that edit plain, since both are sent to
    // alice. For the remaining kinds plain is not used.
    auto plain = decrypt_compact_plaintext(alice.ivk, o.epk, o.epk_bytes, o.ciphertext);
    if (kind == Kind::BadRcm) std::copy(fs_order.begin(), fs_order.end(), plain.begin() + 20);
    if (kind == Kind::BadDiversifier) {
      keys::Diversifier d;
      // Redraws the whole diversifier until it has no g_d. The value and rcm stay genuine, so the
      // diversifier is the only part that can be refused before the commitment.
      do rng.fill(d.bytes);
      while (d.g_d());
      std::copy(d.bytes.begin(), d.bytes.end(), plain.begin() + 1);
    }
    if (kind == Kind::WrongCmu) o.cmu = o.cmu + fields::Fr::one();
    if (kind == Kind::BadRcm || kind == Kind::BadDiversifier) {
      // Applying the key stream again turns the edited plaintext back into ciphertext. Only the
      // first 52 bytes are replaced, so a full-length output keeps its old tag, which the compact
      // trials here do not check.
      const auto sealed = decrypt_compact_plaintext(alice.ivk, o.epk, o.epk_bytes, plain);
      std::copy(sealed.begin(), sealed.end(), o.ciphertext.begin());
    }
    return std::pair(o, kind == Kind::OwnBob || kind == Kind::Foreign ? &bob_key : &alice_key);
  };

  for (const std::size_t count : {1, 8, 9, 19, 67}) {
    SCOPED_TRACE(count);
    std::vector<Output> outputs;
    std::vector<const TrialKey*> keys;
    std::size_t own = 0;
    for (std::size_t i = 0; i < count; ++i) {
      // Kinds in turn, starting where the count says, so that the kinds meet different positions.
      const auto kind = static_cast<Kind>((i + count) % static_cast<std::size_t>(Kind::kCount));
      // Counts the outputs that must be found. With count 9 the kinds run 3, 4, 5, 0, 1, 2, 3, 4,
      // 5, so own ends at 2: one for alice and one for bob.
      own += kind == Kind::OwnAlice || kind == Kind::OwnBob;
      const auto [o, key] = make(kind);
      outputs.push_back(o);
      keys.push_back(key);
    }
    // The trials are built in a second loop because they hold pointers into outputs. Taken while
    // the vector was still growing, those pointers would dangle after a reallocation.
    std::vector<CompactTrial> trials;
    for (std::size_t i = 0; i < count; ++i)
      trials.push_back(CompactTrial{keys[i], &outputs[i].epk, &outputs[i].epk_bytes, outputs[i].cmu,
                                    outputs[i].ciphertext});
    // One slot per trial, sized beforehand; result i belongs to trial i.
    std::vector<std::optional<DecryptedNote>> got(count);
    try_compact_note_decryptions(trials, got);
    std::size_t found = 0;
    for (std::size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      const Output& o = outputs[i];
      const auto plain = decrypt_compact_plaintext(keys[i]->ivk, o.epk, o.epk_bytes, o.ciphertext);
      const CompactDecryption expected = reference_parse(plain, keys[i]->ivk, o.cmu);
      // The batch reports only found or not found, so the single decryption is run alongside to
      // compare the rejection reasons too.
      const CompactDecryption single = try_compact_note_decryption(keys[i]->ivk, o.epk, o.epk_bytes, o.cmu, o.ciphertext);
      ASSERT_EQ(single.index(), expected.index());
      if (const auto* e = std::get_if<DecryptedNote>(&expected)) {
        ASSERT_TRUE(got[i].has_value());
        EXPECT_EQ(got[i]->note, e->note);
        EXPECT_EQ(got[i]->address, e->address);
        ++found;
      } else {
        EXPECT_FALSE(got[i].has_value());
        EXPECT_EQ(std::get<DecryptionRejection>(single).reason, std::get<DecryptionRejection>(expected).reason);
      }
    }
    // Guards against a reference that wrongly rejects the wallet's own outputs, in which case the
    // comparisons above would still agree.
    EXPECT_EQ(found, own);
  }

  // A short ciphertext anywhere fails the batch before any result is written.
  const auto [o, key] = make(Kind::OwnAlice);
  const std::vector<CompactTrial> trials = {{key, &o.epk, &o.epk_bytes, o.cmu, o.ciphertext},
                                            {key, &o.epk, &o.epk_bytes, o.cmu, std::span(o.ciphertext).first(51)}};
  std::vector<std::optional<DecryptedNote>> got(2);
  EXPECT_THROW(try_compact_note_decryptions(trials, got), InternalFailure);
  EXPECT_FALSE(got[0].has_value());
}

// An output sealed by hand from chosen parts, so that recovery meets exactly
// one bad part: the outgoing plaintext (pk_d, esk), the published epk and the
// note plaintext, each sealed under the keys recovery derives from them.
struct HandSealed {
  std::array<std::uint8_t, 32> pk_d, esk, epk;
  std::array<std::uint8_t, kNotePlaintextBytes> plaintext;
};

TEST(NoteEncryption, RecoveryRejectsEachBadPart) {
  const Account alice = account(0), bob = account(1);
  test::SeededRandom rng(9);
  const Note note = *create_note(alice.address, 77, fields::Fs::random(rng));
  const NoteEncryption enc(bob.xfvk.fvk.ovk, note, alice.address, Memo::empty(), rng);
  const fields::Fr cmu = note.cm();
  const jubjub::PrimeOrderPoint cv = jubjub::value_commitment(77, fields::Fs::random(rng));
  const HandSealed genuine{alice.address.pk_d.to_bytes(), enc.esk().to_bytes(), enc.epk().to_bytes(),
                           note_plaintext(alice.address.diversifier, note, Memo::empty())};

  const std::array<std::uint8_t, 12> nonce{};
  auto recover = [&](const HandSealed& h) {
    // The decoded point is dereferenced unchecked, so a case may change epk only to another valid
    // encoding, as the doubling below does.
    const jubjub::EdwardsPoint epk = *jubjub::EdwardsPoint::decode(h.epk);
    // The note key as a sender computes it: from the genuine esk and pk_d.
    const SymmetricKey key = kdf(ka_agree(enc.esk(), alice.address.pk_d), h.epk);
    const auto sealed = primitives::chacha20_poly1305_encrypt(key, nonce, h.plaintext);
    EncCiphertext c;
    std::copy(sealed.begin(), sealed.end(), c.begin());
    std::array<std::uint8_t, 64> out_plain;
    // The outgoing plaintext is pk_d in bytes 0 to 31 followed by esk in 32 to 63.
    std::copy(h.pk_d.begin(), h.pk_d.end(), out_plain.begin());
    std::copy(h.esk.begin(), h.esk.end(), out_plain.begin() + 32);
    // The outgoing key is derived from h.epk, the same epk handed to recovery. A case that changes
    // epk therefore still opens this part and is stopped by a later check, not by authentication.
    const auto out_sealed = primitives::chacha20_poly1305_encrypt(prf_ock(bob.xfvk.fvk.ovk, cv, cmu, h.epk), nonce,
                                                                  out_plain);
    OutCiphertext out;
    std::copy(out_sealed.begin(), out_sealed.end(), out.begin());
    const FullDecryption r = try_output_recovery(bob.xfvk.fvk.ovk, cv, cmu, epk, c, out);
    const auto* rejection = std::get_if<DecryptionRejection>(&r);
    return rejection ? rejection->reason : std::string("accepted");
  };
  // Shows that the hand-made sealing matches what recovery expects. Otherwise the rejections below
  // could stem from the harness instead of the spoiled part.
  ASSERT_EQ(recover(genuine), "accepted");

  // The field orders, little-endian: the smallest encodings that are not
  // elements of Fs.
  const auto fs_order = test::from_hex("b72cf7d65e0e97d08210c8cc932068a6003b3401013b6706a9af3365eab47d0e");
  // The spoil member is a plain function pointer, so its lambdas cannot capture; the order is
  // passed in as the second argument instead.
  struct Case {
    const char* name;
    void (*spoil)(HandSealed&, const std::vector<std::uint8_t>&);
    std::string reason;
  };
  const Case cases[] = {
      // Another epk, with the note sealed under it: everything opens and the
      // note matches its commitment, but epk is not [esk] g_d.
      {"epk", [](HandSealed& h, const auto&) { h.epk = jubjub::EdwardsPoint::decode(h.epk)->doubled().to_bytes(); },
       "Published epk doesn't match [esk] g_d"},
      {"pk_d of order 2",
       [](HandSealed& h, const auto&) {
         // The encoding of the point (0, -1): it decodes as a curve point but has order 2, so it
         // passes decoding and must be stopped by the prime-order check.
         const auto minus_one = test::from_hex("00000000fffffffffe5bfeff02a4bd5305d8a10908d83933487d9d2953a7ed73");
         std::copy(minus_one.begin(), minus_one.end(), h.pk_d.begin());
       },
       "pk_d is not prime order"},
      {"pk_d off the field", [](HandSealed& h, const auto&) { h.pk_d.fill(0xff); }, jubjub::kYNotInField},
      {"esk", [](HandSealed& h, const auto& order) { std::copy(order.begin(), order.end(), h.esk.begin()); },
       "0x0e7db4ea6533afa906673b0101343b00a6682093ccc81082d0970e5ed6f72cb7 is not an element of the field"},
      {"rcm",
       [](HandSealed& h, const auto& order) { std::copy(order.begin(), order.end(), h.plaintext.begin() + 20); },
       "0x0e7db4ea6533afa906673b0101343b00a6682093ccc81082d0970e5ed6f72cb7 is not an element of the field"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps exactly one part bad, so the reason can be traced to it.
    HandSealed h = genuine;
    c.spoil(h, fs_order);
    EXPECT_EQ(recover(h), c.reason);
  }
}

}  // namespace
}  // namespace kvolt::notes
