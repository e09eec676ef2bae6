/*
 * Exercises RedJubjub signatures, value commitments and the binding signature that ties
 * commitments to a value balance. Vector tests replace the random source with fixed bytes so that
 * signatures can be compared exactly, whereas the randomised tests sign with seeded or system
 * randomness and check that verification accepts the right inputs and rejects altered ones. The
 * binding tests rely on commitments being additive: subtracting outputs from spends leaves the net
 * value on one generator and the net randomness on the other.
 */
#include <gtest/gtest.h>

#include <limits>

#include "jubjub_test_util.hpp"

namespace kvolt::jubjub {
namespace {

using redjubjub::PrivateKey;
using redjubjub::PublicKey;
using redjubjub::Signature;
using testing::fs_from_hex;
using testing::hex;
using testing::hex32;
using testing::SeededRandom;

// Decodes through the stream reader; SignAndVerify covers Signature::from_bytes instead.
Signature signature_from_hex(const std::string& h) {
  const auto v = kvolt::test::from_hex(h);
  util::ByteReader in(v);
  return Signature::read(in);
}

// len is the digest length in bytes: 64 for the scalar labels, 16 for the tail of T.
std::vector<std::uint8_t> plain_blake2b(std::size_t len, std::string_view text) {
  primitives::Blake2b h(len, std::string_view());
  h.update(util::ByteSpan(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  return h.finalize();
}

// The scalar a vector names by a label: to_scalar(BLAKE2b-512(label)).
Fs labelled_scalar(const std::string& label) { return Fs::to_scalar(plain_blake2b(64, label)); }

// T = BLAKE2b-512("oracle T") || BLAKE2b-128("oracle T tail").
std::vector<std::uint8_t> oracle_t() {
  // The two digests together give 80 bytes, which serve both as the T input of h_star and as the
  // signer's entire supply of randomness.
  auto t = plain_blake2b(64, "oracle T");
  const auto tail = plain_blake2b(16, "oracle T tail");
  t.insert(t.end(), tail.begin(), tail.end());
  return t;
}

std::array<std::uint8_t, 32> random_sighash(primitives::RandomSource& rng) {
  std::array<std::uint8_t, 32> h;
  rng.fill(h);
  return h;
}

TEST(RedJubjub, SpendAuthorizationVector) {
  const auto v = kvolt::test::load_vector("jubjub.json")["redjubjub"]["spend_auth"];
  const Fs ask = fs_from_hex(v["ask"]);
  const Fs ar = labelled_scalar(v["ar_label"]);
  EXPECT_EQ(hex(ar.to_bytes()), v["ar"].get<std::string>());
  const auto t = oracle_t();
  EXPECT_EQ(hex(t), v["T"].get<std::string>());
  // The randomised private key is the sum ask + ar; the matching public key rk is derived below
  // from ak and ar alone, without ask.
  EXPECT_EQ(hex((ask + ar).to_bytes()), v["rsk"].get<std::string>());

  const PublicKey ak = PublicKey::from_private(PrivateKey{ask}, FixedGenerator::G_spend);
  const PublicKey rk = redjubjub::randomize_spend_key(ak, ar);
  EXPECT_EQ(hex(rk.point.to_bytes()), v["rk"].get<std::string>());
  const auto message = kvolt::test::from_hex(v["message"]);
  EXPECT_EQ(hex(redjubjub::h_star(t, message).to_bytes()), v["r"].get<std::string>());

  // With T as the only randomness the signature is reproducible byte for byte. A signer that drew
  // more than these 80 bytes would trip the assertion in FixedRandom.
  testing::FixedRandom rng(t);
  const Signature sig = redjubjub::spend_auth_sign(ask, ar, hex32(v["sighash"]), rng);
  EXPECT_EQ(hex(sig.to_bytes()), v["signature"].get<std::string>());

  // The rows hold keys into the vector object, not the data itself, and the expected verdict is
  // read from the file too.
  const struct {
    const char* message;
    const char* signature;
    const char* expected;
  } checks[] = {{"message", "signature", "verify"},
                {"tampered_message", "signature", "verify_tampered_message"},
                {"message", "tampered_signature", "verify_tampered_signature"},
                {"message", "s_plus_modulus_signature", "verify_s_plus_modulus"}};
  for (const auto& c : checks) {
    EXPECT_EQ(redjubjub::verify(rk, kvolt::test::from_hex(v[c.message]), signature_from_hex(v[c.signature]),
                                FixedGenerator::G_spend),
              v[c.expected].get<bool>())
        << c.expected;
  }
}

TEST(RedJubjub, BindingVector) {
  const auto v = kvolt::test::load_vector("jubjub.json")["redjubjub"]["binding"];
  const auto commit = [](const nlohmann::json& side) {
    // The amounts are stored as decimal strings and parsed as 64-bit integers, so they never pass
    // through a JSON floating-point number.
    const PrimeOrderPoint cv = value_commitment(std::stoull(side["value"].get<std::string>()), fs_from_hex(side["rcv"]));
    EXPECT_EQ(hex(cv.to_bytes()), side["cv"].get<std::string>());
    return cv;
  };
  // bsk and bvk must be combined with the same signs. With spend minus output on both sides, bvk
  // equals [net value] G_value + [bsk] G_value_rand.
  const Fs bsk = fs_from_hex(v["spend"]["rcv"]) - fs_from_hex(v["output"]["rcv"]);
  const PrimeOrderPoint bvk = commit(v["spend"]) + (-commit(v["output"]));
  EXPECT_EQ(hex(bsk.to_bytes()), v["bsk"].get<std::string>());
  EXPECT_EQ(hex(bvk.to_bytes()), v["bvk"].get<std::string>());
  const std::int64_t balance = std::stoll(v["value_balance"].get<std::string>());
  const auto sighash = hex32(v["sighash"]);

  testing::FixedRandom rng(kvolt::test::from_hex(v["T"]));
  const auto sig = binding_sign(bsk, bvk, balance, sighash, rng);
  ASSERT_TRUE(sig);
  EXPECT_EQ(hex(sig->to_bytes()), v["signature"].get<std::string>());
  EXPECT_EQ(binding_verify(bvk, balance, sighash, *sig), v["verify"].get<bool>());
  const PublicKey key = PublicKey::from_private(PrivateKey{bsk}, FixedGenerator::G_value_rand);
  // Shows what the binding signature covers: the 32-byte encoding of [bsk] G_value_rand followed
  // by the sighash. The next check verifies that same signature through the general verify
  // function.
  EXPECT_EQ(hex(key.point.to_bytes()) + hex(sighash), v["message"].get<std::string>());
  EXPECT_TRUE(redjubjub::verify(key, kvolt::test::from_hex(v["message"]), *sig, FixedGenerator::G_value_rand));

  // binding_sign returns an empty result when the balance does not fit the keys, so the negation
  // is true on refusal, matching the sense of the flags in the file.
  EXPECT_EQ(!binding_sign(bsk, bvk, balance - 1, sighash), v["value_balance_9999_fails"].get<bool>());
  EXPECT_EQ(!binding_sign(bsk, bvk, std::numeric_limits<std::int64_t>::min(), sighash),
            v["value_balance_min_i64_fails"].get<bool>());
}

TEST(RedJubjub, ValueCommitmentVectors) {
  const nlohmann::json vectors = kvolt::test::load_vector("jubjub.json");
  for (const auto& v : vectors["value_commitments"]) {
    const std::uint64_t value = std::stoull(v["value"].get<std::string>());
    EXPECT_EQ(hex(value_commitment(value, fs_from_hex(v["rcv"])).to_bytes()), v["cv"].get<std::string>()) << value;
  }
}

TEST(RedJubjub, ValueCommitmentIsTheDefiningSum) {
  SeededRandom rng(31);
  const JubjubConstants& c = jubjub_constants();
  // Zero leaves only the randomness term, and 2^64 - 1 uses the full width of an unsigned amount.
  for (std::uint64_t value : {std::uint64_t{0}, std::uint64_t{1}, rng.next_u64(), ~std::uint64_t{0}}) {
    const Fs rcv = Fs::random(rng);
    const PrimeOrderPoint expected = testing::reference_mul(c.generator(FixedGenerator::G_value), Scalar256::from_u64(value)) +
                                     testing::reference_mul(c.generator(FixedGenerator::G_value_rand), rcv.to_canonical());
    EXPECT_EQ(value_commitment(value, rcv), expected) << value;
  }
}

TEST(RedJubjub, SignAndVerify) {
  SeededRandom rng(32);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    // Alternates the two bases, starting with G_value_rand at i = 0.
    const FixedGenerator base = i % 2 ? FixedGenerator::G_spend : FixedGenerator::G_value_rand;
    const PrivateKey sk{Fs::random(rng)};
    const PublicKey vk = PublicKey::from_private(sk, base);
    std::vector<std::uint8_t> message(64);
    rng.fill(message);
    const Signature sig = redjubjub::sign(sk, message, rng, base);
    ASSERT_TRUE(redjubjub::verify(vk, message, sig, base));

    // R decodes to a prime-order point, S is canonical.
    EXPECT_TRUE(EdwardsPoint::from_bytes(sig.r_bytes).check_prime_order().has_value());
    // Decoding throws for a value that is not reduced, so not throwing is the check for canonical
    // form.
    EXPECT_NO_THROW(Fs::from_bytes(sig.s_bytes));

    // Fresh randomness: a second signature differs and verifies too.
    const Signature again = redjubjub::sign(sk, message, rng, base);
    EXPECT_NE(again, sig);
    EXPECT_TRUE(redjubjub::verify(vk, message, again, base));

    // One flipped bit anywhere breaks it: message, signature, key, base.
    const std::size_t bit = rng.next_u32() % 512;
    auto bad_message = message;
    bad_message[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
    EXPECT_FALSE(redjubjub::verify(vk, bad_message, sig, base));
    auto bad_sig = sig.to_bytes();
    bad_sig[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
    // Building the signature from altered bytes must not throw; refusing it is left to verify,
    // which has to return false.
    EXPECT_FALSE(redjubjub::verify(vk, message, Signature::from_bytes(bad_sig), base));
    // A private key one higher gives a valid but different public key, so this tests the binding
    // to the key and not the decoding of a point.
    const PublicKey other = PublicKey::from_private(PrivateKey{sk.scalar + Fs::one()}, base);
    EXPECT_FALSE(redjubjub::verify(other, message, sig, base));
    const FixedGenerator other_base = base == FixedGenerator::G_spend ? FixedGenerator::G_value_rand : FixedGenerator::G_spend;
    EXPECT_FALSE(redjubjub::verify(vk, message, sig, other_base));
  }
}

TEST(RedJubjub, SpendAuthSignatureVerifiesUnderRandomizedKey) {
  SeededRandom rng(33);
  const Fs ask = Fs::random(rng), ar = Fs::random(rng);
  const auto sighash = random_sighash(rng);
  const Signature sig = redjubjub::spend_auth_sign(ask, ar, sighash);  // operating-system randomness
  const PublicKey rk = redjubjub::randomize_spend_key(PublicKey::from_private(PrivateKey{ask}, FixedGenerator::G_spend), ar);
  util::ByteWriter message;
  // The order matters: spend_auth_sign covers the encoded rk followed by the sighash, and the
  // verifier has to rebuild exactly those bytes.
  rk.point.write(message);
  message.write(sighash);
  EXPECT_TRUE(redjubjub::verify(rk, message.bytes(), sig, FixedGenerator::G_spend));
  EXPECT_NE(redjubjub::spend_auth_sign(ask, ar, sighash), sig);
}

TEST(RedJubjub, BindingSignatureChecksTheValueBalance) {
  SeededRandom rng(34);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    // Two spends and one output with random values and randomness.
    const std::uint64_t spend1 = rng.next_u32(), spend2 = rng.next_u32(), output = rng.next_u32();
    const Fs r1 = Fs::random(rng), r2 = Fs::random(rng), r3 = Fs::random(rng);
    const Fs bsk = r1 + r2 - r3;
    // The signs mirror bsk. With spends 5 and 7 and output 4, bvk is [8] G_value + [r1 + r2 - r3]
    // G_value_rand, and 8 is the balance.
    const PrimeOrderPoint bvk = value_commitment(spend1, r1) + value_commitment(spend2, r2) + (-value_commitment(output, r3));
    const std::int64_t balance = static_cast<std::int64_t>(spend1 + spend2) - static_cast<std::int64_t>(output);
    const auto sighash = random_sighash(rng);

    const auto sig = binding_sign(bsk, bvk, balance, sighash, rng);
    ASSERT_TRUE(sig);
    EXPECT_TRUE(binding_verify(bvk, balance, sighash, *sig));
    // A balance off by one leaves a stray multiple of G_value in the key, so verification fails
    // here and signing refuses below, in both directions.
    EXPECT_FALSE(binding_verify(bvk, balance + 1, sighash, *sig));
    EXPECT_FALSE(binding_sign(bsk, bvk, balance + 1, sighash));
    EXPECT_FALSE(binding_sign(bsk, bvk, balance - 1, sighash));
    // Here the balance is right but the private key no longer matches the randomness left in bvk,
    // which signing must notice as well.
    EXPECT_FALSE(binding_sign(bsk + Fs::one(), bvk, balance, sighash));
    // The minimum is -2^63, whose magnitude has no signed 64-bit counterpart; both signing and
    // verifying must refuse it rather than negate it.
    EXPECT_FALSE(binding_sign(bsk, bvk, std::numeric_limits<std::int64_t>::min(), sighash));
    EXPECT_FALSE(binding_verify(bvk, std::numeric_limits<std::int64_t>::min(), sighash, *sig));
  }
  // Balance zero: one spend and one output of equal value, any randomness.
  const Fs ra = Fs::random(rng), rb = Fs::random(rng);
  // The two 777 terms cancel, leaving [ra - rb] G_value_rand, so the key for balance zero is just
  // the difference of the randomness.
  const PrimeOrderPoint bvk = value_commitment(777, ra) + (-value_commitment(777, rb));
  EXPECT_TRUE(binding_sign(ra - rb, bvk, 0, random_sighash(rng)));
  // The extremes of the balance range work.
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  EXPECT_TRUE(binding_sign(ra, value_commitment(static_cast<std::uint64_t>(max), ra), max, random_sighash(rng)));
  // Negating both commitment and key turns the net value into -(2^63 - 1), one above the minimum
  // refused in the loop.
  EXPECT_TRUE(binding_sign(-ra, -value_commitment(static_cast<std::uint64_t>(max), ra), -max, random_sighash(rng)));
}

}  // namespace
}  // namespace kvolt::jubjub
