// The Spend and Output circuits against the out-of-circuit note, key, tree and
// value-commitment computations.
#include <gtest/gtest.h>

#include "circuit/output_circuit.hpp"
#include "circuit/packing.hpp"
#include "circuit/spend_circuit.hpp"
#include "circuit/test_constraint_system.hpp"
#include "circuit_test_util.hpp"
#include "jubjub/constants.hpp"
#include "jubjub/value_commitment.hpp"
#include "keys/spending_key.hpp"
#include "keys/viewing_key.hpp"
#include "notes/node.hpp"
#include "notes/note.hpp"

namespace kvolt::circuit {
namespace {

using fields::Fs;
using jubjub::FixedGenerator;
using testing::SeededRandom;

// A spendable note with its keys, a random authentication path and every
// public input the verifier would use.
struct SpendFixture {
  // The complete honest witness. Tests spoil one field of it before calling synthesize.
  SpendCircuit circuit;
  // The expected inputs in the order the circuit exposes them: two coordinates of rk, two of cv,
  // the anchor, then the packed nullifier.
  std::vector<Fr> public_inputs;
  // The last candidate that the constructor's search turned down. It is assigned only if at least
  // one was rejected, which depends on the seed.
  keys::Diversifier invalid_diversifier;

  // Everything random is drawn from one seeded generator, so a seed always gives the same fixture,
  // and moving a draw changes every value after it.
  explicit SpendFixture(std::uint64_t seed, std::uint64_t value) {
    SeededRandom rng(seed);
    std::array<std::uint8_t, 32> sk;
    rng.fill(sk);
    const keys::ProofGenerationKey pgk = keys::ExpandedSpendingKey::from_spending_key(sk).proof_generation_key();
    const keys::ViewingKey vk = pgk.to_viewing_key();
    keys::PaymentAddress address;
    // Not every diversifier yields an address, so candidates are tried by counting up the first
    // byte until one is accepted. The second byte carries the low byte of the seed.
    for (std::uint8_t i = 0;; ++i) {
      keys::Diversifier d;
      d.bytes[0] = i;
      d.bytes[1] = static_cast<std::uint8_t>(seed);
      if (std::optional<keys::PaymentAddress> a = vk.to_payment_address(d)) {
        address = *a;
        break;
      }
      invalid_diversifier = d;
    }
    const ValueCommitmentOpening opening{value, Fs::random(rng)};
    const Fs rcm = Fs::random(rng), ar = Fs::random(rng);
    const notes::Note note = *notes::create_note(address, value, rcm);

    std::uint64_t position = 0;
    notes::Node cur = notes::Node::from_fr(note.cm());
    // Climbs from the note commitment to the root. is_right says that the current node is the
    // right child, so the sibling is hashed on the left and bit i of the position is set. Being
    // right at levels 0 and 2 only gives position 5.
    for (std::size_t i = 0; i < kSpendTreeDepth; ++i) {
      const AuthPathEntry e{Fr::random(rng), (rng.next_u32() & 1) != 0};
      circuit.auth_path[i] = e;
      if (e.is_right) position |= std::uint64_t{1} << i;
      const notes::Node sibling = notes::Node::from_fr(e.sibling);
      // The level is an argument of the hash, so i must count up from the leaf.
      cur = e.is_right ? notes::combine(i, sibling, cur) : notes::combine(i, cur, sibling);
    }
    circuit.value_commitment = opening;
    circuit.proof_generation_key = pgk;
    circuit.payment_address = address;
    circuit.commitment_randomness = rcm;
    circuit.ar = ar;
    // The root of this very path, so an untouched fixture passes the anchor check for any value.
    circuit.anchor = cur.to_fr();

    // The randomised key: ak plus ar times the G_spend generator.
    const jubjub::EdwardsAffine rk =
        (jubjub::EdwardsPoint(pgk.ak) + jubjub::fixed_base_mul(FixedGenerator::G_spend, ar)).to_affine();
    const jubjub::EdwardsAffine cv = jubjub::value_commitment(value, opening.rcv).to_affine();
    public_inputs = {rk.x, rk.y, cv.x, cv.y, cur.to_fr()};
    // The nullifier depends on the note's position, so this has to come after the climb. Its bits
    // don't fit in one 254-bit chunk and fill two elements, which brings the inputs to seven.
    for (const Fr& f : compute_packing(bytes_to_bits(note.nf(vk, position)))) public_inputs.push_back(f);
  }
};

TEST(SpendCircuit, ValidWitnessSatisfiesAndExposesTheVerifierInputs) {
  SpendFixture f(1, 1234567);
  TestConstraintSystem cs;
  f.circuit.synthesize(cs);
  // The streamed part is evaluated only if the expectation fails, so the optional is dereferenced
  // only when it names a constraint.
  EXPECT_TRUE(cs.is_satisfied()) << *cs.which_is_unsatisfied();
  // An exact count, so a gadget that gains or loses a constraint anywhere in the circuit shows up
  // here.
  EXPECT_EQ(cs.num_constraints(), 98777u);
  EXPECT_EQ(cs.num_inputs(), 8u);  // the constant one and 7 public inputs
  EXPECT_EQ(cs.public_inputs(), f.public_inputs);
}

TEST(SpendCircuit, AnchorIsCheckedOnlyForNonZeroValues) {
  for (std::uint64_t value : {0ull, 1ull}) {
    SpendFixture f(2, value);
    // Shifts the anchor off the true root while the path stays honest.
    f.circuit.anchor = *f.circuit.anchor + Fr::one();
    TestConstraintSystem cs;
    f.circuit.synthesize(cs);
    if (value == 0) {
      EXPECT_TRUE(cs.is_satisfied()) << *cs.which_is_unsatisfied();
    } else {
      EXPECT_EQ(cs.which_is_unsatisfied(), "conditionally enforce correct root");
    }
  }
}

TEST(SpendCircuit, WrongKeyLeavesTheSystemUnsatisfied) {
  SpendFixture f(3, 5);
  SpendFixture other(4, 5);
  // Synthesis still runs to the end, because every value is present. The mismatch between key and
  // address appears as a failed constraint, not as an exception.
  f.circuit.proof_generation_key = other.circuit.proof_generation_key;  // not the address's owner
  TestConstraintSystem cs;
  f.circuit.synthesize(cs);
  EXPECT_FALSE(cs.is_satisfied());
}

TEST(SpendCircuit, SystemDoesNotDependOnTheWitness) {
  // The two witnesses differ in keys, path and value, including the zero value for which the
  // anchor isn't enforced. That exemption must therefore be part of the constraints and not a
  // branch in synthesis.
  SpendFixture a(5, 1), b(6, 0);
  TestConstraintSystem ca, cb;
  a.circuit.synthesize(ca);
  b.circuit.synthesize(cb);
  EXPECT_EQ(ca.system_digest(), cb.system_digest());
  // Without any witness, as the parameter setup synthesises it.
  TestConstraintSystem shape = TestConstraintSystem::shape_only();
  // A default circuit has no values at all, which would make allocation fail on an ordinary
  // system. The shape-only system gets through, and must arrive at the same constraints.
  SpendCircuit().synthesize(shape);
  EXPECT_EQ(shape.num_constraints(), ca.num_constraints());
  EXPECT_EQ(shape.num_aux(), ca.num_aux());
  EXPECT_EQ(shape.system_digest(), ca.system_digest());
}

TEST(SpendCircuit, DiversifierWithoutBaseIsAssignmentMissing) {
  SpendFixture f(7, 1);
  f.circuit.payment_address->diversifier = f.invalid_diversifier;
  // Makes sure that this seed really had a rejected candidate; without one the test would prove
  // nothing.
  ASSERT_FALSE(f.invalid_diversifier.g_d());
  TestConstraintSystem cs;
  try {
    f.circuit.synthesize(cs);
    FAIL() << "synthesis without g_d succeeded";
  } catch (const ProvingError& e) {
    EXPECT_EQ(e.kind(), ProvingErrorKind::AssignmentMissing);
  }
}

// Builds an output witness and the inputs expected for it. The spend fixture serves only as a
// source of a valid payment address, and the offset seed keeps this generator's stream apart from
// the fixture's. The same amount has to appear in the opening, in cv and in the note.
OutputCircuit output_witness(std::uint64_t seed, std::vector<Fr>* inputs) {
  SpendFixture s(seed, 0);
  SeededRandom rng(seed + 100);
  OutputCircuit c;
  c.value_commitment = ValueCommitmentOpening{987654321, Fs::random(rng)};
  c.payment_address = s.circuit.payment_address;
  c.commitment_randomness = Fs::random(rng);
  c.esk = Fs::random(rng);
  const jubjub::EdwardsAffine cv = jubjub::value_commitment(987654321, c.value_commitment->rcv).to_affine();
  // The base is the address's own g_d, not a fixed generator. It exists because the fixture
  // accepted only a diversifier that gives an address.
  const jubjub::EdwardsAffine epk = c.payment_address->diversifier.g_d()->mul(*c.esk).to_affine();
  const notes::Note note = *notes::create_note(*c.payment_address, 987654321, *c.commitment_randomness);
  *inputs = {cv.x, cv.y, epk.x, epk.y, note.cm()};
  return c;
}

TEST(OutputCircuit, ValidWitnessSatisfiesAndExposesTheVerifierInputs) {
  std::vector<Fr> expected;
  OutputCircuit c = output_witness(8, &expected);
  TestConstraintSystem cs;
  c.synthesize(cs);
  EXPECT_TRUE(cs.is_satisfied()) << *cs.which_is_unsatisfied();
  EXPECT_EQ(cs.num_constraints(), 7827u);
  // The constant one plus cv, epk (two coordinates each) and the note commitment.
  EXPECT_EQ(cs.num_inputs(), 6u);
  EXPECT_EQ(cs.public_inputs(), expected);

  std::vector<Fr> unused;
  TestConstraintSystem other;
  // A second witness and then none at all must give the same digest as the first.
  output_witness(9, &unused).synthesize(other);
  EXPECT_EQ(cs.system_digest(), other.system_digest());
  TestConstraintSystem shape = TestConstraintSystem::shape_only();
  OutputCircuit().synthesize(shape);
  EXPECT_EQ(shape.system_digest(), cs.system_digest());
}

}  // namespace
}  // namespace kvolt::circuit
