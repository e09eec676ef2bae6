// Constant-time check: runs the wallet's secret paths with every secret byte
// marked undefined for Valgrind's memcheck. Memcheck then reports each
// conditional branch and each memory address that depends on a secret
// ("Conditional jump or move depends on uninitialised value(s)", "Use of
// uninitialised value of size 8"); a clean run under
//   valgrind --error-exitcode=N ct_check
// shows that no branch and no table index follows the seed, the keys derived
// from it, the random scalars (esk, rcm, alpha, nonces) or the plaintexts.
// Values the protocol makes public (a diversifier once it is in an address,
// whether an output is the wallet's) are declassified where they become so,
// in the library itself (primitives/secret.hpp).
//
// `ct_check --planted` adds one branch on a secret byte: the checker's own
// test, which memcheck must report.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>
#include <valgrind/memcheck.h>

#include "jubjub/batch.hpp"
#include "jubjub/constants.hpp"
#include "jubjub/portable_lanes.hpp"
#include "jubjub/redjubjub.hpp"
#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "notes/note.hpp"
#include "notes/note_encryption.hpp"
#include "primitives/random.hpp"
#include "primitives/secret.hpp"

namespace {

using namespace kvolt;

void mark_secret(const void* p, std::size_t n) { VALGRIND_MAKE_MEM_UNDEFINED(p, n); }
template <class T>
void mark_secret(const T& v) {
  mark_secret(&v, sizeof v);
}

// A reproducible source whose every output byte is secret.
class SecretRandom final : public primitives::RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    for (auto& b : out) {
      state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<std::uint8_t>(state_ >> 56);
    }
    mark_secret(out.data(), out.size());
  }

 private:
  std::uint64_t state_ = 0x243f6a8885a308d3ull;
};

// Values computed from secrets that the protocol then publishes.
template <class T>
T published(T v) {
  primitives::declassify(&v, sizeof v);
  return v;
}

// Keeps a result alive without branching on it.
volatile std::uint8_t g_sink;
void consume(std::span<const std::uint8_t> bytes) {
  std::uint8_t acc = 0;
  for (auto b : bytes) acc ^= b;
  g_sink = acc;
}

// A sound branch on a secret, for the checker's own test.
[[gnu::noinline]] void planted_secret_branch(const std::array<std::uint8_t, 32>& seed) {
  if (seed[0] & 1) g_sink = 1;
}

// The lane kernels of the batched point operations, through the portable
// backend (the vector backend runs the same template code; Valgrind's CPU
// has no AVX-512): 3 inputs, so that the padded lanes run too, each with
// secret scalars, points, bits and tags.
void check_lane_kernels(primitives::RandomSource& rng) {
  jubjub::batch::use_lane_kernels_for_testing(&jubjub::testing::kPortableKernels);
  constexpr std::size_t kInputs = 3;
  std::array<fields::Fs, kInputs> scalars;
  std::array<jubjub::PrimeOrderPoint, kInputs> points;
  std::array<std::array<std::uint8_t, 11>, kInputs> tag_bytes;
  std::array<util::ByteSpan, kInputs> tags;
  std::array<std::array<bool, 582>, kInputs> bits;
  std::array<std::span<const bool>, kInputs> inputs;
  for (std::size_t i = 0; i < kInputs; ++i) {
    scalars[i] = fields::Fs::random(rng);
    points[i] = jubjub::fixed_base_mul(jubjub::FixedGenerator::G_proof, fields::Fs::random(rng));
    rng.fill(tag_bytes[i]);
    tags[i] = tag_bytes[i];
    std::array<std::uint8_t, 582> bit_bytes;
    rng.fill(bit_bytes);
    for (std::size_t j = 0; j < bit_bytes.size(); ++j) bits[i][j] = (bit_bytes[j] & 1) != 0;
    inputs[i] = bits[i];
  }
  std::array<jubjub::PrimeOrderPoint, kInputs> out;
  jubjub::batch::mul(scalars, points, out);
  for (const auto& p : out) consume(p.to_bytes());
  jubjub::batch::fixed_base_mul(jubjub::FixedGenerator::G_note_rand, scalars, out);
  for (const auto& p : out) consume(p.to_bytes());
  jubjub::batch::pedersen_hash_ct(jubjub::Personalization::note_commitment(), inputs, out);
  for (const auto& p : out) consume(p.to_bytes());
  std::array<jubjub::MaskedPoint, kInputs> hashed;
  jubjub::batch::group_hash_ct(tags, jubjub::kDiversifierPersonalization, hashed);
  for (const auto& h : hashed) {
    consume(h.point.to_bytes());
    g_sink = static_cast<std::uint8_t>(h.valid);
  }
  jubjub::batch::use_lane_kernels_for_testing(nullptr);
}

// The batched trial decryption a scan runs over a chunk of a block's
// outputs: the wallet's own outputs and a foreign one (random ciphertext
// bytes), each under the wallet's ivk and two other secret keys, every trial
// to the end. Only each trial's verdict is declassified (by the library).
// True when exactly the wallet's outputs are found under its key.
bool batched_trial_decryption(SecretRandom& rng, const fields::Fs& ivk, const keys::PaymentAddress& own,
                              const keys::OutgoingViewingKey& ovk) {
  const notes::TrialKey keys[] = {notes::TrialKey(fields::Fs::random(rng)), notes::TrialKey(ivk),
                                  notes::TrialKey(fields::Fs::random(rng))};
  struct Output {
    jubjub::PrimeOrderPoint epk;
    std::array<std::uint8_t, 32> epk_bytes;
    fields::Fr cmu;
    notes::EncCiphertext ciphertext;
  };
  std::vector<Output> outputs;
  for (std::uint64_t i = 0; i < 3; ++i) {
    std::uint64_t value = 1000 + i;
    mark_secret(value);
    const auto note = notes::create_note(own, value, fields::Fs::random(rng));
    if (!note) return false;
    const notes::NoteEncryption enc(ovk, *note, own, notes::Memo::empty(), rng);
    const jubjub::PrimeOrderPoint epk = published(enc.epk());
    outputs.push_back(Output{epk, epk.to_bytes(), published(note->cm()), published(enc.encrypt_note_plaintext())});
  }
  Output foreign = outputs.back();
  rng.fill(foreign.ciphertext);
  outputs.push_back(published(foreign));

  std::vector<notes::CompactTrial> trials;
  for (const Output& o : outputs)
    for (const notes::TrialKey& key : keys) trials.push_back({&key, &o.epk, &o.epk_bytes, o.cmu, o.ciphertext});
  std::vector<std::optional<notes::DecryptedNote>> found(trials.size());
  notes::try_compact_note_decryptions(trials, found);
  bool ok = true;
  for (std::size_t t = 0; t < trials.size(); ++t) ok &= found[t].has_value() == (t % 3 == 1 && t / 3 < 3);
  return ok;
}

int run(bool planted) {
  SecretRandom rng;
  std::array<std::uint8_t, 32> seed;
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i);
  mark_secret(seed);
  if (planted) planted_secret_branch(seed);

  // Key derivation from the seed and the account's address.
  const keys::ExtendedSpendingKey xsk = keys::account_spending_key(seed, 0);
  const keys::ExtendedFullViewingKey xfvk = keys::ExtendedFullViewingKey::from_spending_key(xsk);
  consume(xsk.to_bytes());
  consume(xfvk.to_bytes());
  const keys::FoundAddress found = keys::default_address(xfvk);
  const keys::PaymentAddress own = published(found.address);
  const fields::Fs ivk = xfvk.fvk.vk.ivk();

  // RedJubjub: the spend authorisation of a transaction (randomised key and
  // its signature over a public sighash) and a binding signature.
  std::array<std::uint8_t, 32> sighash{};
  sighash[0] = 7;
  const fields::Fs alpha = fields::Fs::random(rng);
  const auto rk = jubjub::redjubjub::randomize_spend_key(
      jubjub::redjubjub::PublicKey{xfvk.fvk.vk.ak}, alpha);
  consume(rk.point.to_bytes());
  const auto spend_sig = jubjub::redjubjub::spend_auth_sign(xsk.expanded_key.ask, alpha, sighash, rng);
  consume(spend_sig.to_bytes());
  const jubjub::redjubjub::PrivateKey bsk{fields::Fs::random(rng)};
  consume(jubjub::redjubjub::sign(bsk, sighash, rng, jubjub::FixedGenerator::G_value_rand).to_bytes());

  // Key agreement with a secret scalar.
  const fields::Fs esk = notes::generate_esk(rng);
  consume(notes::ka_agree(esk, own.pk_d));

  // Note encryption of a payment to the wallet (secret value, rcm, memo).
  std::uint64_t value = 123456789;
  mark_secret(value);
  const auto note = notes::create_note(own, value, fields::Fs::random(rng));
  if (!note) return 2;
  notes::Memo memo;
  memo.bytes.fill(0xf6);
  memo.bytes[0] = 'h';
  mark_secret(memo);
  const notes::NoteEncryption enc(xfvk.fvk.ovk, *note, own, memo, rng);
  const notes::EncCiphertext ciphertext = published(enc.encrypt_note_plaintext());
  const fields::Fr cmu = published(note->cm());
  const jubjub::PrimeOrderPoint cv =
      published(jubjub::PrimeOrderPoint(jubjub::fixed_base_mul(jubjub::FixedGenerator::G_value_rand, esk)));
  const notes::OutCiphertext out_ciphertext = published(enc.encrypt_outgoing_plaintext(cv, cmu));

  // Trial decryption of that output with the wallet's ivk (ours) and with
  // another key (not ours), to the end: key agreement, KDF, key stream, the
  // parse of the plaintext and the commitment check. Only whether the output
  // is the key's is declassified (by the library), and afterwards the
  // rejection's reason.
  const jubjub::EdwardsPoint epk = published(enc.epk());
  const auto epk_bytes = epk.to_bytes();
  const fields::Fs other_ivk = fields::Fs::random(rng);
  const auto mine = notes::try_compact_note_decryption(ivk, epk, epk_bytes, cmu, ciphertext);
  const auto foreign = notes::try_compact_note_decryption(other_ivk, epk, epk_bytes, cmu, ciphertext);
  // Full decryption (the tag checked, then the same parse) and the sender's
  // recovery with ovk, each to the end for the key that opens the output and
  // up to the failed tag for another.
  const auto mine_full = notes::try_note_decryption(ivk, epk, cmu, ciphertext);
  const auto foreign_full = notes::try_note_decryption(other_ivk, epk, cmu, ciphertext);
  keys::OutgoingViewingKey other_ovk;
  rng.fill(other_ovk);
  const auto recovered = notes::try_output_recovery(xfvk.fvk.ovk, cv, cmu, epk, ciphertext, out_ciphertext);
  const auto not_recovered = notes::try_output_recovery(other_ovk, cv, cmu, epk, ciphertext, out_ciphertext);
  const bool batched = batched_trial_decryption(rng, ivk, own, xfvk.fvk.ovk);
  const bool ok = batched && std::holds_alternative<notes::DecryptedNote>(mine) &&
                  !std::holds_alternative<notes::DecryptedNote>(foreign) &&
                  std::holds_alternative<notes::DecryptedFullNote>(mine_full) &&
                  !std::holds_alternative<notes::DecryptedFullNote>(foreign_full) &&
                  std::holds_alternative<notes::DecryptedFullNote>(recovered) &&
                  !std::holds_alternative<notes::DecryptedFullNote>(not_recovered);
  check_lane_kernels(rng);
  std::printf("constant-time check ran every routine%s\n", ok ? "" : " (unexpected decryption results)");
  return ok ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  const bool planted = argc > 1 && std::string_view(argv[1]) == "--planted";
  return run(planted);
}
