// Setup, proof creation and verification on a small circuit.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "groth16/fixed_base.hpp"
#include "parallel/worker_pool.hpp"
#include "groth16/prover.hpp"
#include "groth16/setup.hpp"
#include "groth16/verifier.hpp"
#include "primitives/blake2.hpp"
#include "primitives/random.hpp"
#include "support/test_support.hpp"
#include "test_circuit.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::groth16 {
namespace {

using circuit::ProvingError;
using circuit::ProvingErrorKind;
using fixtures::ChainCircuit;

SeededRandom::Seed seed_of(std::uint8_t b) {
  SeededRandom::Seed s;
  s.fill(b);
  return s;
}

// check_proof's answer, after checking that the check a prover makes gives
// the same one: the inputs' Miller loop done ahead, the proof's two loops on a
// pool.
bool verifies(const PreparedVerifyingKey& pvk, const Groth16Proof& proof, std::span<const Fr> inputs) {
  const bool answer = check_proof(pvk, proof, inputs);
  EXPECT_EQ(check_proof(pvk, proof, prepare_inputs(pvk, inputs), parallel::WorkerPool(2)), answer);
  return answer;
}

ChainCircuit witness(std::uint64_t w, std::uint64_t x) {
  ChainCircuit c;
  c.w = Fr::from_u64(w);
  c.x = Fr::from_u64(x);
  return c;
}

class Groth16Proofs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const parallel::WorkerPool pool(4);
    params_ = new ProvingParameters(generate_parameters(ChainCircuit{}, seed_of(7), pool));
    pvk_ = new PreparedVerifyingKey(prepare_key(params_->vk));
  }
  static void TearDownTestSuite() {
    delete params_;
    delete pvk_;
  }
  static ProvingParameters* params_;
  static PreparedVerifyingKey* pvk_;
};
ProvingParameters* Groth16Proofs::params_ = nullptr;
PreparedVerifyingKey* Groth16Proofs::pvk_ = nullptr;

// The key has the shape the prover indexes: h per domain point but the last,
// l per aux variable, a for inputs and aux with an A column, b for those with
// a B column.
TEST_F(Groth16Proofs, KeyShape) {
  // 24 squarings + 4 other constraints + 3 input constraints = 31 rows -> 32.
  EXPECT_EQ(params_->vk.ic.size(), 3u);
  EXPECT_EQ(params_->h->size(), 31u);
  EXPECT_EQ(params_->l->size(), 28u);           // w, v1..v24, t, s, u
  EXPECT_EQ(params_->a->size(), 3u + 26u);      // inputs; w, v1..v24, t (not s, u)
  EXPECT_EQ(params_->b_g1->size(), 2u + 25u);   // one, x; w, v1..v23, u (not v24, t, s)
  EXPECT_EQ(params_->b_g2->size(), params_->b_g1->size());
}

TEST_F(Groth16Proofs, ProveAndVerify) {
  auto& rng = kvolt::test::random();
  for (std::size_t i = 0; i < std::max<std::size_t>(2, kvolt::test::iterations() / 8); ++i) {
    const ChainCircuit c = witness(rng.next_u64(), rng.next_u64());
    const Fr r = Fr::random(rng), s = Fr::random(rng);
    const Groth16Proof p1 = create_proof(c, *params_, r, s, parallel::WorkerPool(1));
    const Groth16Proof pn = create_proof(c, *params_, r, s, parallel::WorkerPool(parallel::online_processors()));
    EXPECT_EQ(p1.to_bytes(), pn.to_bytes());

    const Fr good[] = {*c.x, c.expected_out()};
    EXPECT_TRUE(verifies(*pvk_, p1, good));
    const Fr wrong_out[] = {*c.x, c.expected_out() + Fr::one()};
    EXPECT_FALSE(verifies(*pvk_, p1, wrong_out));
    const Fr swapped[] = {c.expected_out(), *c.x};
    EXPECT_FALSE(verifies(*pvk_, p1, swapped));
  }
  // The 192 bytes are A, B and C in their compressed encodings.
  const ChainCircuit enc = witness(8, 9);
  const Groth16Proof p = create_random_proof(enc, *params_, rng);
  const auto bytes = p.to_bytes();
  EXPECT_EQ(G1Affine::decode_compressed_checked(std::span(bytes).first<48>()), p.a);
  EXPECT_EQ(G2Affine::decode_compressed_checked(std::span(bytes).subspan<48, 96>()), p.b);
  EXPECT_EQ(G1Affine::decode_compressed_checked(std::span(bytes).last<48>()), p.c);
  EXPECT_EQ(Groth16Proof::from_bytes(bytes), p);
  auto off_curve = bytes;
  off_curve[47] ^= 1;  // C's x moves off the curve (or out of the group)
  EXPECT_THROW(Groth16Proof::from_bytes(off_curve), WalletError);

  // Fresh randomness gives a different proof of the same statement.
  const ChainCircuit c = witness(3, 5);
  const Groth16Proof a = create_random_proof(c, *params_, rng);
  const Groth16Proof b = create_random_proof(c, *params_, rng);
  EXPECT_NE(a.to_bytes(), b.to_bytes());
  const Fr inputs[] = {*c.x, c.expected_out()};
  EXPECT_TRUE(verifies(*pvk_, a, inputs));
  EXPECT_TRUE(verifies(*pvk_, b, inputs));
  // A proof with another proof's C does not verify.
  EXPECT_FALSE(verifies(*pvk_, Groth16Proof{a.a, a.b, b.c}, inputs));
}

// A proof made from a witness that breaks a constraint does not verify, even
// for the public values the witness claims.
TEST_F(Groth16Proofs, UnsatisfiedWitnessDoesNotVerify) {
  ChainCircuit c = witness(11, 13);
  c.out_override = c.expected_out() + Fr::one();
  const Groth16Proof p = create_random_proof(c, *params_, kvolt::test::random());
  const Fr claimed[] = {*c.x, *c.out_override};
  EXPECT_FALSE(verifies(*pvk_, p, claimed));
}

TEST_F(Groth16Proofs, InputCountMustMatchKey) {
  const ChainCircuit c = witness(1, 2);
  const Groth16Proof p = create_random_proof(c, *params_, kvolt::test::random());
  const std::vector<std::vector<Fr>> bad = {{*c.x}, {}, {*c.x, c.expected_out(), Fr::one()}};
  for (const auto& inputs : bad) {
    for (const auto& check : {std::function<void()>([&] { check_proof(*pvk_, p, inputs); }),
                              std::function<void()>([&] { prepare_inputs(*pvk_, inputs); })}) {
      try {
        check();
        FAIL() << inputs.size() << " inputs accepted";
      } catch (const ProvingError& e) {
        EXPECT_EQ(e.kind(), ProvingErrorKind::MalformedVerifyingKey);
      }
    }
  }
}

TEST_F(Groth16Proofs, ProverErrors) {
  const ChainCircuit c = witness(4, 9);
  const Fr r = Fr::from_u64(3), s = Fr::from_u64(8);
  const parallel::WorkerPool pool(2);
  auto kind_of = [&](const ProvingParameters& p, const ChainCircuit& circ) {
    try {
      create_proof(circ, p, r, s, pool);
    } catch (const ProvingError& e) {
      return std::make_pair(e.kind(), e.detail());
    }
    return std::make_pair(ProvingErrorKind::Unsatisfiable, std::string("no error"));
  };

  ProvingParameters short_b = *params_;
  auto b = *short_b.b_g1;
  b.pop_back();
  short_b.b_g1 = std::make_shared<const std::vector<G1Affine>>(b);
  EXPECT_EQ(kind_of(short_b, c), std::make_pair(ProvingErrorKind::IoError, std::string("expected more bases from source")));

  ProvingParameters no_delta = *params_;
  no_delta.vk.delta_g1 = G1Affine::zero();
  EXPECT_EQ(kind_of(no_delta, c).first, ProvingErrorKind::UnexpectedIdentity);

  ProvingParameters identity_l = *params_;
  auto l = *identity_l.l;
  l[3] = G1Affine::zero();
  identity_l.l = std::make_shared<const std::vector<G1Affine>>(l);
  EXPECT_EQ(kind_of(identity_l, c).first, ProvingErrorKind::UnexpectedIdentity);

  ChainCircuit missing;  // no witness at all
  EXPECT_EQ(kind_of(*params_, missing).first, ProvingErrorKind::AssignmentMissing);
}

// A chain of 8,300 squarings has more aux values than one run of L's sum, so
// a pool of several threads sums L in runs started during synthesis (8,192
// values, then the rest) where one thread makes one sum: the proofs agree,
// and a fault in the L query gives the error one walk over it would meet
// first, whichever run meets it.
TEST(Groth16LongChain, LSumInRunsActsAsOneSum) {
  ChainCircuit shape;
  shape.steps = 8300;
  const ProvingParameters params = generate_parameters(shape, seed_of(9), parallel::WorkerPool(4));
  ChainCircuit c = witness(11, 13);
  c.steps = shape.steps;
  const Fr r = Fr::from_u64(21), s = Fr::from_u64(34);
  const parallel::WorkerPool one(1), several(3);
  const Groth16Proof proof = create_proof(c, params, r, s, several);
  EXPECT_EQ(proof.to_bytes(), create_proof(c, params, r, s, one).to_bytes());
  const Fr inputs[] = {*c.x, c.expected_out()};
  EXPECT_TRUE(check_proof(prepare_key(params.vk), proof, inputs));

  struct Fault {
    const char* what;
    std::size_t identity_at;  // an L point set to infinity, or none
    bool short_by_one;
    ProvingErrorKind kind;
  };
  constexpr std::size_t kNone = SIZE_MAX;
  const Fault faults[] = {
      {"last point missing", kNone, true, ProvingErrorKind::IoError},
      {"infinity in the first run", 10, false, ProvingErrorKind::UnexpectedIdentity},
      {"infinity in the last run", 8250, false, ProvingErrorKind::UnexpectedIdentity},
      {"infinity in the first run, last point missing", 10, true, ProvingErrorKind::UnexpectedIdentity},
  };
  for (const Fault& f : faults) {
    std::vector<G1Affine> l = *params.l;
    if (f.identity_at != kNone) l[f.identity_at] = G1Affine::zero();
    if (f.short_by_one) l.pop_back();
    ProvingParameters faulty = params;
    faulty.l = std::make_shared<const std::vector<G1Affine>>(std::move(l));
    try {
      create_proof(c, faulty, r, s, several);
      ADD_FAILURE() << f.what << ": no error";
    } catch (const ProvingError& e) {
      EXPECT_EQ(e.kind(), f.kind) << f.what;
    }
  }
}

// Same seed, same key, whatever the thread count and whatever witness the
// circuit carries; another seed, another key.
TEST(Groth16Setup, DeterministicAcrossThreadCounts) {
  util::ByteWriter one, all, with_witness, other;
  write_proving_parameters(generate_parameters(ChainCircuit{}, seed_of(1), parallel::WorkerPool(1)), one);
  write_proving_parameters(generate_parameters(ChainCircuit{}, seed_of(1), parallel::WorkerPool(parallel::online_processors())), all);
  write_proving_parameters(generate_parameters(witness(5, 6), seed_of(1), parallel::WorkerPool(2)), with_witness);
  write_proving_parameters(generate_parameters(ChainCircuit{}, seed_of(2), parallel::WorkerPool(3)), other);
  EXPECT_EQ(one.bytes(), all.bytes());
  EXPECT_EQ(one.bytes(), with_witness.bytes());
  EXPECT_NE(one.bytes(), other.bytes());
}

// The seeded stream is a fixed function of the seed: BLAKE2b-512 blocks of
// seed || counter, consumed in order whatever the read sizes.
TEST(Groth16Setup, SeededStream) {
  const SeededRandom::Seed seed = seed_of(9);
  std::uint8_t input[40] = {};
  std::copy(seed.begin(), seed.end(), input);
  std::vector<std::uint8_t> expected;
  for (std::uint8_t counter = 0; counter < 3; ++counter) {
    input[32] = counter;
    const auto block = primitives::blake2b_512("KvoltParamSetup_", input);
    expected.insert(expected.end(), block.begin(), block.end());
  }
  SeededRandom rng(seed);
  std::vector<std::uint8_t> got(expected.size());
  rng.fill(std::span(got).first(5));
  rng.fill(std::span(got).subspan(5, 100));
  rng.fill(std::span(got).subspan(105));
  EXPECT_EQ(got, expected);
}

// The byte-window table agrees with plain double-and-add, edge scalars
// included, on both groups.
TEST(Groth16Setup, FixedBaseMultiplication) {
  const FixedBaseTable<bls12_381::G1Curve> g1(G1Affine::generator());
  const FixedBaseTable<bls12_381::G2Curve> g2(G2Affine::generator());
  std::vector<Fr> scalars = {Fr::zero(), Fr::one(), -Fr::one(), Fr::from_u64(255), Fr::from_u64(256)};
  for (std::size_t i = 0; i < 8; ++i) scalars.push_back(Fr::random(kvolt::test::random()));
  const auto all1 = g1.mul_all(scalars, parallel::WorkerPool(3));
  const auto all2 = g2.mul_all(scalars, parallel::WorkerPool(2));
  for (std::size_t i = 0; i < scalars.size(); ++i) {
    EXPECT_EQ(all1[i], G1Affine::generator().mul(scalars[i]).to_affine()) << i;
    EXPECT_EQ(all2[i], G2Affine::generator().mul(scalars[i]).to_affine()) << i;
  }
}

TEST(Groth16Setup, RejectsUnconstrainedVariable) {
  struct Loose final : circuit::Circuit {
    void synthesize(circuit::ConstraintSystem& cs) const override {
      const auto a = cs.alloc("a", [] { return Fr::one(); });
      cs.alloc("unused", [] { return Fr::one(); });
      cs.enforce("a", circuit::LinearCombination::of(a), circuit::LinearCombination::of(a),
                 circuit::LinearCombination::of(a));
    }
  };
  try {
    generate_parameters(Loose{}, seed_of(3), parallel::WorkerPool(2));
    FAIL() << "unconstrained variable accepted";
  } catch (const ProvingError& e) {
    EXPECT_EQ(e.kind(), ProvingErrorKind::UnconstrainedVariable);
  }
}

}  // namespace
}  // namespace kvolt::groth16
