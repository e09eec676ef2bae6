// Point encodings: the published generator encodings, round trips, every
// decoding error with its text, and points outside the r-order subgroup.
#include <gtest/gtest.h>

#include <functional>

#include "bls_test_util.hpp"
#include "support/test_support.hpp"

namespace kvolt::bls12_381 {
namespace {

using Kind = GroupDecodingError::Kind;
using bls_test::SeededRandom;

// The field modulus q as 48 big-endian bytes, the smallest value that is not a valid coordinate.
// Its top byte 0x1a has the three flag bits 0x80, 0x40 and 0x20 clear, so writing it at the start
// of an encoding sets no flag by accident.
const std::string kQHex =
    "1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaab";

// Runs f and returns the GroupDecodingError it throws (failing the test when
// it throws nothing).
GroupDecodingError decode_error(const std::function<void()>& f) {
  // Only GroupDecodingError is caught; an exception of another type leaves the helper and fails
  // the test by itself.
  try {
    f();
  } catch (const GroupDecodingError& e) {
    return e;
  }
  // ADD_FAILURE records the failure without stopping, so a value must still be returned. Its kind
  // is arbitrary, and the test has failed whatever the caller compares it with.
  ADD_FAILURE() << "decoding succeeded";
  return GroupDecodingError(Kind::NotOnCurve);
}

template <class Bytes>
void put_q(Bytes& bytes, std::size_t offset) {
  // Overwrites the 48 bytes from offset on, flag bits included when offset is 0. The caller must
  // keep offset + 48 within the encoding.
  const std::vector<std::uint8_t> q = kvolt::test::from_hex(kQHex);
  std::copy(q.begin(), q.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

TEST(EncodingTest, GeneratorsHavePublishedCompressedEncodings) {
  // The leading byte 0x97 is the x coordinate's own 0x17 with the compression flag 0x80 added; the
  // uncompressed form below starts with the plain 0x17.
  EXPECT_EQ(kvolt::test::to_hex(G1Affine::generator().encode_compressed()),
            "97f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb");
  EXPECT_EQ(kvolt::test::to_hex(G2Affine::generator().encode_compressed()),
            "93e02b6052719f607dacd3a088274f65596bd0d09920b61ab5da61bbdc7f5049334cf11213945d57e5ac7d055d042b7e"
            "024aa2b2f08f0a91260805272dc51051c6e47ad4fa403b02b4510b647ae3d1770bac0326a805bbefd48056c8c121bdb8");
  EXPECT_EQ(kvolt::test::to_hex(G1Affine::generator().encode_uncompressed()),
            "17f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb"
            "08b3f481e3aaa0f1a09e30ed741d8ae4fcf5e095d5d00af600db18cb2c04b3edd03cc744a2888ae40caa232946c5e7e1");
}

template <class Affine>
class EncodingTypedTest : public ::testing::Test {};
using Groups = ::testing::Types<G1Affine, G2Affine>;
// Each TYPED_TEST below runs once for G1 and once for G2, so its body may use only what both
// affine types offer.
TYPED_TEST_SUITE(EncodingTypedTest, Groups);

TYPED_TEST(EncodingTypedTest, RoundTrips) {
  SeededRandom rng(21);
  for (std::size_t i = 0; i < kvolt::test::iterations(); ++i) {
    const TypeParam p = TypeParam::generator().mul(fields::Fr::random(rng)).to_affine();
    EXPECT_EQ(TypeParam::decode_checked(p.encode_uncompressed()), p);
    EXPECT_EQ(TypeParam::decode_compressed_checked(p.encode_compressed()), p);
    // P and −P differ exactly in bit 5 of byte 0.
    auto pos = p.encode_compressed(), neg = p.negated().encode_compressed();
    // The sign bit 0x20 records which of the two roots y is meant. Once byte 0 is made equal, the
    // remaining bytes must match because both points share x.
    EXPECT_EQ(pos[0] ^ neg[0], 0x20);
    neg[0] = pos[0];
    EXPECT_EQ(pos, neg);
  }
  const TypeParam zero = TypeParam::zero();
  auto c = zero.encode_compressed();
  auto u = zero.encode_uncompressed();
  // The neutral element is flags alone: 0x80 | 0x40 = 0xc0 when compressed and 0x40 when not, with
  // zeros in all other bits.
  EXPECT_EQ(c[0], 0xc0);
  EXPECT_EQ(u[0], 0x40);
  EXPECT_TRUE(std::all_of(c.begin() + 1, c.end(), [](auto b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(u.begin() + 1, u.end(), [](auto b) { return b == 0; }));
  EXPECT_TRUE(TypeParam::decode_checked(u).is_zero());
  EXPECT_TRUE(TypeParam::decode_unchecked(u).is_zero());
  EXPECT_TRUE(TypeParam::decode_compressed_checked(c).is_zero());
}

// Starts from valid encodings and spoils the flags one way at a time. In the uncompressed cases
// both decoders must report the same kind, so a flag error has to win over any later curve or
// subgroup check.
TYPED_TEST(EncodingTypedTest, FlagErrors) {
  using U = typename TypeParam::Uncompressed;
  using C = typename TypeParam::Compressed;
  const U gen = TypeParam::generator().encode_uncompressed();
  struct Case {
    const char* name;
    std::function<void(U&)> edit;
    Kind kind;
  };
  // The first entry is a well-formed compressed infinity handed to the uncompressed decoder, so
  // the wrong mode is reported before the infinity flag is considered. The infinity entries then
  // cover stray bits at both ends of the buffer: 0x41 is 0x40 plus a coordinate bit, 0x60 is 0x40
  // plus the sign bit.
  const Case cases[] = {
      {"compressed flag", [](U& b) { b.fill(0); b[0] = 0xc0; }, Kind::UnexpectedCompressionMode},
      {"compressed flag on a point", [](U& b) { b[0] |= 0x80; }, Kind::UnexpectedCompressionMode},
      {"infinity with a low bit of byte 0", [](U& b) { b.fill(0); b[0] = 0x41; }, Kind::UnexpectedInformation},
      {"infinity with the sign bit", [](U& b) { b.fill(0); b[0] = 0x60; }, Kind::UnexpectedInformation},
      {"infinity with the last bit", [](U& b) { b.fill(0); b[0] = 0x40; b.back() = 1; }, Kind::UnexpectedInformation},
      {"infinity with coordinates", [](U& b) { b[0] |= 0x40; }, Kind::UnexpectedInformation},
      {"sign bit on a finite point", [](U& b) { b[0] |= 0x20; }, Kind::UnexpectedInformation},
  };
  for (const Case& c : cases) {
    // Every case edits a fresh copy, because some edits only set bits and rely on the generator's
    // other bytes.
    U bytes = gen;
    c.edit(bytes);
    EXPECT_EQ(decode_error([&] { TypeParam::decode_unchecked(bytes); }).kind(), c.kind) << c.name;
    EXPECT_EQ(decode_error([&] { TypeParam::decode_checked(bytes); }).kind(), c.kind) << c.name;
  }

  const C cgen = TypeParam::generator().encode_compressed();
  C b = cgen;
  // Dropping 0x80 makes the buffer claim to be uncompressed while it still has the compressed
  // length.
  b[0] &= 0x7f;
  EXPECT_EQ(decode_error([&] { TypeParam::decode_compressed_unchecked(b); }).kind(),
            Kind::UnexpectedCompressionMode);
  b.fill(0);
  // 0xe0 is compression, infinity and sign together; infinity has no sign, so the last flag is
  // surplus.
  b[0] = 0xe0;
  EXPECT_EQ(decode_error([&] { TypeParam::decode_compressed_unchecked(b); }).kind(), Kind::UnexpectedInformation);
  b[0] = 0xc0;
  b.back() = 1;
  EXPECT_EQ(decode_error([&] { TypeParam::decode_compressed_unchecked(b); }).kind(), Kind::UnexpectedInformation);
}

TYPED_TEST(EncodingTypedTest, OffCurvePointPassesOnlyUnchecked) {
  TypeParam p = TypeParam::generator();
  // For the same x only y and −y satisfy the curve equation, so y + 1 leaves the curve unless 2y =
  // −1, which does not hold for the generator.
  p.y += TypeParam::Base::one();
  const auto bytes = p.encode_uncompressed();
  EXPECT_EQ(TypeParam::decode_unchecked(bytes), p);
  const GroupDecodingError e = decode_error([&] { TypeParam::decode_checked(bytes); });
  EXPECT_EQ(e.kind(), Kind::NotOnCurve);
  EXPECT_STREQ(e.what(), "coordinate(s) do not lie on the curve");
}

// The first x = 1, 2, ... whose compressed encoding decompresses: a curve
// point which, the cofactor being large, lies outside the r-order subgroup.
template <class Affine>
Affine curve_point_outside_subgroup() {
  // Zero-initialised, so only the last byte and the flag byte vary. In G2 the last byte belongs to
  // x.c0, and x.c1 stays 0.
  typename Affine::Compressed bytes{};
  for (std::uint8_t x = 1;; ++x) {
    bytes.back() = x;
    // Compression flag only: the sign bit stays clear, which fixes the root chosen for y and makes
    // the search repeatable.
    bytes[0] = 0x80;
    try {
      return Affine::decode_compressed_unchecked(bytes);
    } catch (const GroupDecodingError& e) {
      // A small x may fail only for want of a matching y; any other kind would point to a badly
      // built encoding.
      EXPECT_EQ(e.kind(), Kind::NotOnCurve);
    }
  }
}

TYPED_TEST(EncodingTypedTest, PointOutsideSubgroup) {
  const TypeParam p = curve_point_outside_subgroup<TypeParam>();
  // Both are preconditions of what follows: on the curve but outside the subgroup, the point can
  // be refused only by the subgroup check. ASSERT ends the test here if either fails.
  ASSERT_TRUE(p.is_on_curve());
  ASSERT_FALSE(p.is_in_subgroup());
  const auto bytes = p.encode_uncompressed();
  EXPECT_EQ(TypeParam::decode_unchecked(bytes), p);
  const GroupDecodingError e = decode_error([&] { TypeParam::decode_checked(bytes); });
  EXPECT_EQ(e.kind(), Kind::NotInSubgroup);
  EXPECT_STREQ(e.what(), "the element is not part of an r-order subgroup");
  EXPECT_EQ(decode_error([&] { TypeParam::decode_compressed_checked(p.encode_compressed()); }).kind(),
            Kind::NotInSubgroup);
}

TEST(EncodingTest, CoordinateOutOfRangeNamesTheComponent) {
  // The field's own message, which must appear unchanged after the label. It prints q in full,
  // showing that the flag bits were not mixed into the value.
  const std::string field_error = "0x" + kQHex + " is not an element of the field";
  struct Case {
    std::vector<std::size_t> offsets;  // where q is written
    const char* label;
  };
  // Offset 0 is x and 48 is y. With both out of range, the error must name x, the first one
  // converted.
  const Case g1_cases[] = {{{0}, "x coordinate"}, {{48}, "y coordinate"}, {{0, 48}, "x coordinate"}};
  for (const Case& c : g1_cases) {
    G1Affine::Uncompressed bytes = G1Affine::generator().encode_uncompressed();
    for (std::size_t off : c.offsets) put_q(bytes, off);
    const GroupDecodingError e = decode_error([&] { G1Affine::decode_unchecked(bytes); });
    EXPECT_EQ(e.kind(), Kind::CoordinateDecodingError);
    EXPECT_EQ(e.label(), c.label);
    EXPECT_EQ(std::string(e.what()), std::string(c.label) + " decoding error: " + field_error);
  }
  // G2 layout x.c1, x.c0, y.c1, y.c0; components convert as x.c0, x.c1, y.c0, y.c1.
  const Case g2_cases[] = {{{0}, "x coordinate (c1)"},
                           {{48}, "x coordinate (c0)"},
                           {{0, 48}, "x coordinate (c0)"},
                           {{0, 96}, "x coordinate (c1)"},
                           {{96}, "y coordinate (c1)"},
                           {{144}, "y coordinate (c0)"},
                           {{96, 144}, "y coordinate (c0)"}};
  for (const Case& c : g2_cases) {
    G2Affine::Uncompressed bytes = G2Affine::generator().encode_uncompressed();
    for (std::size_t off : c.offsets) put_q(bytes, off);
    // The checked decoder must fail on the coordinate as well, before it has a point to test
    // against the curve.
    const GroupDecodingError e = decode_error([&] { G2Affine::decode_checked(bytes); });
    EXPECT_EQ(e.kind(), Kind::CoordinateDecodingError);
    EXPECT_EQ(std::string(e.what()), std::string(c.label) + " decoding error: " + field_error);
  }
  // A compressed x equal to q fails the same way.
  G1Affine::Compressed compressed{};
  put_q(compressed, 0);
  // Turns 0x1a into 0x9a. The decoder has to mask the flag off again to see q rather than a larger
  // number.
  compressed[0] |= 0x80;
  EXPECT_EQ(decode_error([&] { G1Affine::decode_compressed_unchecked(compressed); }).kind(),
            Kind::CoordinateDecodingError);
}

TEST(EncodingTest, ErrorNamesAndDescriptions) {
  struct Case {
    Kind kind;
    const char* name;
    const char* description;
  };
  const Case cases[] = {
      {Kind::NotOnCurve, "NotOnCurve", "coordinate(s) do not lie on the curve"},
      {Kind::NotInSubgroup, "NotInSubgroup", "the element is not part of an r-order subgroup"},
      {Kind::CoordinateDecodingError, "CoordinateDecodingError", "coordinate(s) could not be decoded"},
      {Kind::UnexpectedCompressionMode, "UnexpectedCompressionMode", "encoding has unexpected compression mode"},
      {Kind::UnexpectedInformation, "UnexpectedInformation", "encoding has unexpected information"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(GroupDecodingError::debug_name(c.kind), c.name);
    EXPECT_STREQ(GroupDecodingError::description(c.kind), c.description);
    // The coordinate error is left out because its text is composed from a label and a detail, as
    // checked at the end of this test.
    if (c.kind != Kind::CoordinateDecodingError) {
      EXPECT_STREQ(GroupDecodingError(c.kind).what(), c.description);
    }
  }
  // A decoding error is a WalletError, so callers' generic handlers see its text.
  const GroupDecodingError e("x coordinate", "0x01 is not an element of the field");
  // Reading the text through the base reference shows that the composed message survives without
  // knowledge of the derived type.
  const WalletError& w = e;
  EXPECT_STREQ(w.what(), "x coordinate decoding error: 0x01 is not an element of the field");
}

}  // namespace
}  // namespace kvolt::bls12_381
