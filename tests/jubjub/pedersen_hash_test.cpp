/*
 * Compares the Pedersen hash, in its ordinary and constant-time forms, with a slow sum that
 * performs one scalar multiplication per three-bit chunk. Random lengths, exhaustive chunk pairs
 * and stored vectors exercise the point result, while separate tests look at the per-segment
 * scalars, the padding, the input limit and the personalisation bits. The six personalisation bits
 * precede the input in the stream, so the chunk and segment boundaries used here are shifted by
 * six.
 */
#include <gtest/gtest.h>

#include "jubjub_test_util.hpp"

namespace kvolt::jubjub {
namespace {

using testing::hex;
using testing::SeededRandom;

// The hash computed chunk by chunk: stream = personalisation || bits, chunk j
// of segment i (3 bits a, b, c, zero padded) adds [(1 + a + 2b)(1 - 2c) 16^j] P_i,
// each by its own scalar multiplication.
PrimeOrderPoint direct_pedersen(const Personalization& pers, const std::vector<bool>& bits) {
  std::vector<bool> stream;
  for (bool b : pers.bits()) stream.push_back(b);
  stream.insert(stream.end(), bits.begin(), bits.end());
  const JubjubConstants& c = jubjub_constants();
  PrimeOrderPoint sum;
  // Rounds up to whole chunks: 6 + 189 = 195 bits make 65 chunks, and one bit more makes 66.
  const std::size_t chunks = (stream.size() + 2) / 3;
  for (std::size_t n = 0; n < chunks; ++n) {
    // Reading past the end yields false, which is the zero padding of a partial last chunk.
    auto bit = [&](std::size_t i) { return i < stream.size() && stream[i]; };
    // A segment holds 63 chunks, so chunk 63 is the first of segment 1 and its power of 16 starts
    // again at 16^0.
    const std::size_t segment = n / 63, j = n % 63;
    // The first two bits choose a magnitude from 1 to 4: (1, 0) gives 2, (0, 1) gives 3, (1, 1)
    // gives 4. It is never zero, so an all-zero chunk still contributes 1.
    Fs value = Fs::from_u64(1 + bit(3 * n) + 2 * bit(3 * n + 1));
    if (bit(3 * n + 2)) value.negate();
    Fs scale = Fs::one();
    for (std::size_t k = 0; k < j; ++k) scale *= Fs::from_u64(16);
    sum = sum + c.pedersen_generators.at(segment).mul(value * scale);
  }
  return sum;
}

std::vector<bool> random_bits(primitives::RandomSource& rng, std::size_t n) {
  std::vector<bool> bits(n);
  for (std::size_t i = 0; i < n; ++i) bits[i] = (rng.next_u32() & 1) != 0;
  return bits;
}

TEST(PedersenHash, MatchesChunkByChunkSum) {
  SeededRandom rng(21);
  // The lengths include empty input, whole chunks, one bit over a whole chunk, and 939, which with
  // the six prefix bits fills 945 bits, exactly five segments of 189.
  for (std::size_t n : {0u, 1u, 3u, 189u, 190u, 510u, 576u, 939u}) {
    SCOPED_TRACE(n);
    const auto bits = random_bits(rng, n);
    for (const Personalization& pers : {Personalization::note_commitment(), Personalization::merkle_tree(7)}) {
      const PrimeOrderPoint expected = direct_pedersen(pers, bits);
      EXPECT_EQ(pedersen_hash(pers, bits), expected);
      // The temporary PlainBits lives until the end of the full expression, so its span stays
      // valid during the call.
      EXPECT_EQ(pedersen_hash(pers, testing::PlainBits(bits).span()), expected);
      EXPECT_EQ(pedersen_hash_ct(pers, testing::PlainBits(bits).span()), expected);
    }
  }
}

// Every value two neighbouring chunks can take (both magnitudes, both signs),
// at even and odd chunk offsets and across segment boundaries.
TEST(PedersenHash, ConstantTimeCoversEveryChunkPair) {
  // Three extra bits are one chunk, so a pair that began at chunk 2 now begins at chunk 3. Either
  // way the 64 six-bit patterns run past chunk 126 and so reach a third segment.
  for (std::size_t offset : {0u, 3u}) {
    std::vector<bool> bits(offset, true);
    for (unsigned pattern = 0; pattern < 64; ++pattern)
      for (unsigned b = 0; b < 6; ++b) bits.push_back(((pattern >> b) & 1) != 0);
    const auto pers = Personalization::note_commitment();
    EXPECT_EQ(pedersen_hash_ct(pers, testing::PlainBits(bits).span()), direct_pedersen(pers, bits)) << offset;
  }
}

TEST(PedersenHash, SegmentsAndPadding) {
  const auto note = Personalization::note_commitment();
  // Empty input: the six personalisation bits alone, two chunks (1,1,1),
  // i.e. -(4 + 4*16) = -68, and no padding chunk.
  auto scalars = pedersen_segment_scalars(note, {});
  ASSERT_EQ(scalars.size(), 1u);
  EXPECT_EQ(scalars[0], -Fs::from_u64(68));
  // A partial last chunk is zero-padded in place: 1 and 2 input bits give the
  // same third chunk as the bits followed by zeros.
  const bool one[] = {true}, one_zero_zero[] = {true, false, false};
  EXPECT_EQ(pedersen_segment_scalars(note, one), pedersen_segment_scalars(note, one_zero_zero));
  // Segment boundaries: 183 input bits fill one segment, 184 start a second.
  const testing::PlainBits ones(std::vector<bool>(939, true));
  // 183 + 6 = 189 bits are 63 chunks, one full segment; 372 + 6 = 378 bits fill two, and one bit
  // more opens the next.
  for (auto [n, segments] : {std::pair{183u, 1u}, {184u, 2u}, {372u, 2u}, {373u, 3u}, {939u, 5u}})
    EXPECT_EQ(pedersen_segment_scalars(note, ones.span().first(n)).size(), segments) << n;
}

TEST(PedersenHash, TooLongInputFails) {
  const std::vector<bool> bits(kPedersenMaxInputBits + 1, false);
  const testing::PlainBits plain(bits);
  // The unary plus turns each captureless lambda into a plain function pointer; otherwise the two
  // would have different types and could not share one list.
  for (auto hash : {+[](std::span<const bool> b) { pedersen_hash(Personalization::note_commitment(), b); },
                    +[](std::span<const bool> b) { pedersen_hash_ct(Personalization::note_commitment(), b); }}) {
    try {
      hash(plain.span());
      // Reached only when the hash returns instead of throwing, so a missing exception counts as a
      // failure.
      ADD_FAILURE() << "hashed 940 bits";
    } catch (const InternalFailure& e) {
      EXPECT_STREQ(e.what(), "we don't have enough generators");
    }
  }
}

TEST(PedersenHash, Personalizations) {
  using Bits = std::array<bool, 6>;
  EXPECT_EQ(Personalization::note_commitment().bits(), (Bits{true, true, true, true, true, true}));
  EXPECT_EQ(Personalization::merkle_tree(0).bits(), (Bits{false, false, false, false, false, false}));
  EXPECT_EQ(Personalization::merkle_tree(1).bits(), (Bits{true, false, false, false, false, false}));
  // The level is written in six bits, least significant first: 62 is 111110 in binary, so only the
  // first bit is false.
  EXPECT_EQ(Personalization::merkle_tree(62).bits(), (Bits{false, true, true, true, true, true}));
  // Level 63 would be six ones, the same bits as the note commitment, so it has to be refused to
  // keep the two domains apart.
  EXPECT_THROW(Personalization::merkle_tree(63), InternalFailure);
}

TEST(PedersenHash, Vectors) {
  const nlohmann::json vectors = kvolt::test::load_vector("jubjub.json");
  for (const auto& v : vectors["pedersen"]["cases"]) {
    // In the vector file a string stands for the note commitment, and an object carries the Merkle
    // level.
    const Personalization pers = v["personalization"].is_string()
                                     ? Personalization::note_commitment()
                                     : Personalization::merkle_tree(v["personalization"]["merkle_level"].get<std::size_t>());
    const std::string text = v["bits"];
    SCOPED_TRACE(v["personalization"].dump() + " " + std::to_string(text.size()) + " bits");
    ASSERT_EQ(text.size(), v["nbits"].get<std::size_t>());
    std::vector<bool> bits;
    for (char ch : text) bits.push_back(ch == '1');
    std::vector<std::string> scalars;
    // Checking the intermediate scalars as well as the point shows whether a mismatch arises in
    // the bit encoding or in the curve arithmetic.
    for (const Fs& s : pedersen_segment_scalars(pers, testing::PlainBits(bits).span()))
      scalars.push_back(hex(s.to_bytes()));
    EXPECT_EQ(scalars, v["segment_scalars"].get<std::vector<std::string>>());
    const PrimeOrderPoint p = pedersen_hash(pers, bits);
    EXPECT_EQ(hex(p.to_bytes()), v["point"].get<std::string>());
    EXPECT_EQ(hex(p.to_affine().x.to_bytes()), v["x"].get<std::string>());
  }
}

}  // namespace
}  // namespace kvolt::jubjub
