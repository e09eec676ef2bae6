// Costs of the key and note operations a scan or wallet set-up repeats.
#include <benchmark/benchmark.h>

#include <vector>

#include "jubjub/group_hash.hpp"
#include "jubjub/pedersen_hash.hpp"
#include "jubjub/value_commitment.hpp"
#include "keys/diversifier_search.hpp"
#include "keys/extended_key.hpp"
#include "notes/commitment_tree.hpp"
#include "notes/note_encryption.hpp"

namespace kvolt {
namespace {

const util::Bytes kSeed(32, 0x17);

struct Output {
  jubjub::PrimeOrderPoint epk;
  std::array<std::uint8_t, 32> epk_bytes;
  fields::Fr cmu;
  notes::EncCiphertext ciphertext;
  jubjub::PrimeOrderPoint cv;
  notes::OutCiphertext out_ciphertext;
};

// Outputs paid to account 0's default address, each with its own rcm and esk.
std::vector<Output> make_outputs(std::size_t n) {
  keys::ExtendedFullViewingKey xfvk =
      keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(kSeed, 0));
  keys::PaymentAddress to = keys::default_address(xfvk).address;
  std::vector<Output> outputs;
  for (std::size_t i = 0; i < n; ++i) {
    notes::Note note = *notes::create_note(to, 50000 + i, fields::Fs::from_u64(1234567 + i));
    notes::NoteEncryption enc(xfvk.fvk.ovk, note, to, notes::Memo::empty(), fields::Fs::from_u64(987654321 + i));
    const jubjub::PrimeOrderPoint cv = jubjub::value_commitment(note.value, fields::Fs::from_u64(55555 + i));
    outputs.push_back(Output{enc.epk(), enc.epk().to_bytes(), note.cm(), enc.encrypt_note_plaintext(), cv,
                             enc.encrypt_outgoing_plaintext(cv, note.cm())});
  }
  return outputs;
}

fields::Fs account_ivk(std::uint32_t account) {
  return keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(kSeed, account))
      .fvk.vk.ivk();
}

// One output tried with one account's ivk, cycling over 64 outputs so that the
// figure is the average a scan pays. The epk is decoded and encoded once per
// output by the scan, not per account, so it is prepared outside the loop.
void trial_decrypt(benchmark::State& state, std::uint32_t account) {
  std::vector<Output> outputs = make_outputs(64);
  fields::Fs ivk = account_ivk(account);
  std::size_t i = 0;
  for (auto _ : state) {
    const Output& out = outputs[i++ % outputs.size()];
    auto r = notes::try_compact_note_decryption(ivk, out.epk, out.epk_bytes, out.cmu, out.ciphertext);
    benchmark::DoNotOptimize(r);
  }
}

// The common case of a scan: outputs that are not the account's.
void BM_CompactTrialDecryptionForeign(benchmark::State& state) { trial_decrypt(state, 1); }
BENCHMARK(BM_CompactTrialDecryptionForeign)->Unit(benchmark::kMicrosecond);

// Outputs that are the account's: every check runs, including the commitment.
void BM_CompactTrialDecryptionOwn(benchmark::State& state) { trial_decrypt(state, 0); }
BENCHMARK(BM_CompactTrialDecryptionOwn)->Unit(benchmark::kMicrosecond);

// Batched trial decryption of `outputs` outputs under each of `accounts`
// keys (account 0 owns every output, so with more than one account the
// batch mixes own and foreign trials), timed per trial: "per_trial".
void trial_decrypt_batch(benchmark::State& state, std::size_t outputs, std::uint32_t first_account,
                         std::uint32_t accounts) {
  const std::vector<Output> paid = make_outputs(outputs);
  std::vector<notes::TrialKey> keys;
  for (std::uint32_t a = 0; a < accounts; ++a) keys.emplace_back(account_ivk(first_account + a));
  std::vector<notes::CompactTrial> trials;
  for (const Output& o : paid)
    for (const notes::TrialKey& key : keys) trials.push_back({&key, &o.epk, &o.epk_bytes, o.cmu, o.ciphertext});
  std::vector<std::optional<notes::DecryptedNote>> found(trials.size());
  for (auto _ : state) {
    notes::try_compact_note_decryptions(trials, found);
    benchmark::DoNotOptimize(found.data());
  }
  state.counters["per_trial"] = benchmark::Counter(static_cast<double>(state.iterations() * trials.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Foreign outputs in batches of 8 and 64 (account 1 owns none of them).
void BM_CompactTrialDecryptionBatchForeign(benchmark::State& state) {
  trial_decrypt_batch(state, static_cast<std::size_t>(state.range(0)), 1, 1);
}
BENCHMARK(BM_CompactTrialDecryptionBatchForeign)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

// What a block preparation passes for three accounts: 21 outputs under
// accounts 0, 1 and 2, a third of the trials the owner's.
void BM_CompactTrialDecryptionBatchMixed(benchmark::State& state) { trial_decrypt_batch(state, 21, 0, 3); }
BENCHMARK(BM_CompactTrialDecryptionBatchMixed)->Unit(benchmark::kMicrosecond);

// Full decryption (tag, then the note) of outputs that are the account's.
void BM_FullNoteDecryption(benchmark::State& state) {
  std::vector<Output> outputs = make_outputs(64);
  fields::Fs ivk = account_ivk(0);
  std::size_t i = 0;
  for (auto _ : state) {
    const Output& out = outputs[i++ % outputs.size()];
    benchmark::DoNotOptimize(notes::try_note_decryption(ivk, out.epk, out.cmu, out.ciphertext));
  }
}
BENCHMARK(BM_FullNoteDecryption)->Unit(benchmark::kMicrosecond);

// The sender's recovery of its own outputs with ovk.
void BM_OutputRecovery(benchmark::State& state) {
  std::vector<Output> outputs = make_outputs(64);
  const keys::OutgoingViewingKey ovk =
      keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(kSeed, 0)).fvk.ovk;
  std::size_t i = 0;
  for (auto _ : state) {
    const Output& out = outputs[i++ % outputs.size()];
    benchmark::DoNotOptimize(
        notes::try_output_recovery(ovk, out.cv, out.cmu, out.epk, out.ciphertext, out.out_ciphertext));
  }
}
BENCHMARK(BM_OutputRecovery)->Unit(benchmark::kMicrosecond);

// The diversified base of 64 diversifiers in turn (about half have none):
// the variable-time group hash of addresses and the constant-time one of
// trial decryption.
template <bool kConstantTime>
void diversifier_group_hash(benchmark::State& state) {
  std::vector<keys::Diversifier> ds(64);
  for (std::size_t i = 0; i < ds.size(); ++i) ds[i].bytes[0] = static_cast<std::uint8_t>(i);
  std::size_t i = 0;
  for (auto _ : state) {
    const keys::Diversifier& d = ds[i++ % ds.size()];
    if constexpr (kConstantTime)
      benchmark::DoNotOptimize(jubjub::group_hash_ct(d.bytes, jubjub::kDiversifierPersonalization));
    else
      benchmark::DoNotOptimize(d.g_d());
  }
}
void BM_DiversifierGroupHash(benchmark::State& state) { diversifier_group_hash<false>(state); }
BENCHMARK(BM_DiversifierGroupHash)->Unit(benchmark::kMicrosecond);
void BM_DiversifierGroupHashConstantTime(benchmark::State& state) { diversifier_group_hash<true>(state); }
BENCHMARK(BM_DiversifierGroupHashConstantTime)->Unit(benchmark::kMicrosecond);

// The commitment of a note (constant-time Pedersen hash and [rcm] G_note_rand).
void BM_NoteCommitment(benchmark::State& state) {
  keys::ExtendedFullViewingKey xfvk =
      keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(kSeed, 0));
  const notes::Note note = *notes::create_note(keys::default_address(xfvk).address, 7, fields::Fs::from_u64(99));
  for (auto _ : state) benchmark::DoNotOptimize(note.cm());
}
BENCHMARK(BM_NoteCommitment)->Unit(benchmark::kMicrosecond);

// Its Pedersen hash alone, over a commitment preimage's 576 bits (jubjub_bench
// times the fixed-base part, BM_FixedBaseMulWindowTable).
void BM_PedersenHashConstantTime(benchmark::State& state) {
  std::array<bool, 576> bits;
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = ((i * 7) % 5) < 2;
  for (auto _ : state)
    benchmark::DoNotOptimize(jubjub::pedersen_hash_ct(jubjub::Personalization::note_commitment(), bits));
}
BENCHMARK(BM_PedersenHashConstantTime)->Unit(benchmark::kMicrosecond);

void BM_DefaultAddress(benchmark::State& state) {
  keys::ExtendedFullViewingKey xfvk =
      keys::ExtendedFullViewingKey::from_spending_key(keys::account_spending_key(kSeed, 0));
  for (auto _ : state) benchmark::DoNotOptimize(keys::default_address(xfvk));
}
BENCHMARK(BM_DefaultAddress)->Unit(benchmark::kMicrosecond);

void BM_AccountDerivation(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(keys::account_spending_key(kSeed, 3));
}
BENCHMARK(BM_AccountDerivation)->Unit(benchmark::kMicrosecond);

void BM_MerkleCombine(benchmark::State& state) {
  const auto& e = notes::empty_roots();
  for (auto _ : state) benchmark::DoNotOptimize(notes::combine(5, e[5], e[7]));
}
BENCHMARK(BM_MerkleCombine)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kvolt

