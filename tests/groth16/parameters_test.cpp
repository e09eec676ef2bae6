// Parameter file format, hashing reader and loading with digest checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "groth16/hashing_reader.hpp"
#include "groth16/loading.hpp"
#include "groth16/parameters.hpp"
#include "groth16/prover.hpp"
#include "groth16/setup.hpp"
#include "primitives/blake2.hpp"
#include "primitives/random.hpp"
#include "support/temp_dir.hpp"
#include "test_circuit.hpp"
#include "util/hex.hpp"
#include "support/seeded_random.hpp"

namespace kvolt::groth16 {
namespace {

using fixtures::ChainCircuit;
using util::Bytes;

// Checks that proving keys survive being written out and read back, and that a damaged or missing
// file is refused with the expected text. Two keys are generated once and serialised, and the
// tests share them, so each test edits a copy. Most damage is one edit at a byte offset worked out
// from the layout: key points, ic, then five counted query sections. The edited bytes go to the
// parser directly, or through files in a temporary directory to the loader, which also compares
// digests. Expected digests are the hex of a 64-byte BLAKE2b hash over the whole file.
std::string digest_of(const Bytes& data) {
  primitives::Blake2b h(64, std::string_view());
  h.update(data);
  return util::to_hex(h.finalize());
}

Bytes file_bytes(const ProvingParameters& p) {
  util::ByteWriter w;
  write_proving_parameters(p, w);
  return w.take();
}

// Offset of the first h point in a file whose ic has `ic_count` points.
std::size_t h_offset(std::size_t ic_count) { return 868 + 96 * ic_count + 4; }

class ParameterFiles : public ::testing::Test {
 protected:
  // Runs once, before the first test. Fixed seeds make both keys repeatable, and the different
  // seed and step count keep the output key distinct from the spend key, so a loader that swapped
  // the two files would be noticed.
  static void SetUpTestSuite() {
    const parallel::WorkerPool pool(4);
    SeededRandom::Seed seed{};
    seed[0] = 1;
    spend_ = new ProvingParameters(generate_parameters(ChainCircuit{}, seed, pool));
    ChainCircuit small;
    small.steps = 3;
    seed[0] = 2;
    output_ = new ProvingParameters(generate_parameters(small, seed, pool));
    spend_bytes_ = new Bytes(file_bytes(*spend_));
    output_bytes_ = new Bytes(file_bytes(*output_));
  }
  static void TearDownTestSuite() {
    delete spend_;
    delete output_;
    delete spend_bytes_;
    delete output_bytes_;
  }


  // The stream is a temporary, destroyed at the end of its statement, so the data is flushed and
  // the file closed before the path is returned. Writing a name again in the same test replaces
  // the earlier content.
  std::string write_file(const std::string& name, const Bytes& data) {
    const auto path = dir_.path() / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                               static_cast<std::streamsize>(data.size()));
    return path.string();
  }

  // The internal failure text of loading these two files with the digests of
  // the pristine files, or "" when loading succeeds.
  std::string load_failure(const Bytes& spend, const Bytes& output,
                           std::string spend_digest = "", std::string output_digest = "") {
    // An empty digest stands for that of the unedited file, so edited bytes are checked against
    // the digest they no longer match.
    if (spend_digest.empty()) spend_digest = digest_of(*spend_bytes_);
    if (output_digest.empty()) output_digest = digest_of(*output_bytes_);
    const std::string sp = write_file("spend.params", spend), op = write_file("output.params", output);
    try {
      load_proving_parameters(sp, spend_digest, op, output_digest);
    } catch (const InternalFailure& e) {
      return e.what();
    }
    return "";
  }

  // Static because SetUpTestSuite fills them before any fixture object exists; dir_ belongs to the
  // object, so files written by one test are not seen by the next.
  static ProvingParameters* spend_;
  static ProvingParameters* output_;
  static Bytes* spend_bytes_;
  static Bytes* output_bytes_;
  kvolt::test::TempDir dir_;
};
ProvingParameters* ParameterFiles::spend_ = nullptr;
ProvingParameters* ParameterFiles::output_ = nullptr;
Bytes* ParameterFiles::spend_bytes_ = nullptr;
Bytes* ParameterFiles::output_bytes_ = nullptr;

TEST_F(ParameterFiles, RoundTripAndLayout) {
  const Bytes& bytes = *spend_bytes_;
  // Verifying key: six points, then the big-endian ic count at offset 864.
  EXPECT_EQ(bytes[864], 0);
  // Offset 867 is the low byte of the count, so comparing it alone works while ic has fewer than
  // 256 points.
  EXPECT_EQ(bytes[867], spend_->vk.ic.size());
  // 868 is 864 bytes of key points plus the 4-byte ic count. The 5 * 4 is one count for each query
  // section; G1 points take 96 bytes and G2 points 192.
  EXPECT_EQ(bytes.size(), 868 + 96 * spend_->vk.ic.size() + 5 * 4 +
                              96 * (spend_->h->size() + spend_->l->size() + spend_->a->size() +
                                    spend_->b_g1->size()) +
                              192 * spend_->b_g2->size());

  for (bool checked : {false, true}) {
    // Reading uses up the reader, so each mode gets its own.
    MemoryReader r(bytes);
    const ProvingParameters p = read_proving_parameters(r, checked);
    EXPECT_EQ(p.vk, spend_->vk);
    EXPECT_EQ(*p.h, *spend_->h);
    EXPECT_EQ(*p.l, *spend_->l);
    EXPECT_EQ(*p.a, *spend_->a);
    EXPECT_EQ(*p.b_g1, *spend_->b_g1);
    EXPECT_EQ(*p.b_g2, *spend_->b_g2);
    EXPECT_EQ(file_bytes(p), bytes);
  }
}

// Empty query sections read as empty sequences and parsing goes on; a
// verifying-key point at infinity is accepted by the parser.
TEST_F(ParameterFiles, EmptySectionsAndInfiniteKeyPoints) {
  ProvingParameters p = *spend_;
  p.h = std::make_shared<const std::vector<G1Affine>>();
  p.vk.alpha_g1 = G1Affine::zero();
  const Bytes bytes = file_bytes(p);
  MemoryReader r(bytes);
  const ProvingParameters back = read_proving_parameters(r, true);
  EXPECT_TRUE(back.h->empty());
  EXPECT_TRUE(back.vk.alpha_g1.is_zero());
  EXPECT_EQ(*back.b_g2, *spend_->b_g2);
}

TEST_F(ParameterFiles, HashingReaderDigestsEverythingReturned) {
  // Not a multiple of the buffer size, so the final refill is a partial one.
  Bytes data(3 * HashingReader::kBufferSize + 12345);
  kvolt::test::random().fill(data);
  MemoryReader inner(data);
  HashingReader r(inner);
  // Reads of odd sizes, one larger than the buffer, then to the end.
  std::vector<std::uint8_t> sink(HashingReader::kBufferSize + 77);
  Bytes seen;
  // The third read is longer than the buffer and starts with bytes already consumed from it.
  // first(n) needs the sink to hold 4096 bytes, so kBufferSize must be at least 4019.
  for (std::size_t n : {std::size_t{1}, std::size_t{95}, sink.size(), std::size_t{4096}}) {
    r.read_exact(std::span(sink).first(n));
    seen.insert(seen.end(), sink.begin(), sink.begin() + n);
    // What is left counts the bytes buffered but not yet returned.
    EXPECT_EQ(r.remaining(), data.size() - seen.size());
  }
  // The digest covers only what has been read, so the tail must be drained before finish() can
  // match the hash of all the data.
  read_to_end(r);
  EXPECT_EQ(r.finish(), digest_of(data));
  EXPECT_EQ(Bytes(data.begin(), data.begin() + seen.size()), seen);
}

// A file's reader knows how many bytes are left: what the count of a query
// may claim is bounded by them.
TEST_F(ParameterFiles, FileReaderCountsWhatIsLeft) {
  const Bytes& bytes = *output_bytes_;
  auto file = FileReader::open(write_file("output.params", bytes));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->remaining(), bytes.size());
  std::uint8_t head[100];
  file->read_exact(head);
  EXPECT_EQ(file->remaining(), bytes.size() - sizeof head);
  read_to_end(*file);
  EXPECT_EQ(file->remaining(), 0u);
}

TEST_F(ParameterFiles, LoadsAndVerifies) {
  const std::string sp = write_file("spend.params", *spend_bytes_);
  const std::string op = write_file("output.params", *output_bytes_);
  const SendParameters prover = load_proving_parameters(sp, digest_of(*spend_bytes_), op, digest_of(*output_bytes_));
  // b_g2 is the last section of the file, so a match here means the sections before it were read
  // at their right lengths.
  EXPECT_EQ(*prover.output_params.b_g2, *output_->b_g2);

  // The circuit keeps its default step count, the one the spend key was generated for; a proof
  // needs the same circuit shape as its key.
  ChainCircuit c;
  c.w = Fr::from_u64(21);
  c.x = Fr::from_u64(34);
  const Groth16Proof proof = create_random_proof(c, prover.spend_params, kvolt::test::random());
  // Public inputs go in allocation order without the constant one, which is why ic has one point
  // more than there are inputs.
  const Fr inputs[] = {*c.x, c.expected_out()};
  EXPECT_TRUE(check_proof(prover.spend_vk, proof, inputs));
}

TEST_F(ParameterFiles, LoadFailures) {
  const Bytes& good = *spend_bytes_;
  const std::string kDeserSpend = "couldn't deserialize Quorvel spend parameters file: ";
  const std::string kDigestSpend =
      "Quorvel spend parameter file is not correct, please clean your `~/.kvolt-params/` and re-run "
      "`fetch-params`.";
  const std::string kDigestOutput =
      "Quorvel output parameter file is not correct, please clean your `~/.kvolt-params/` and re-run "
      "`fetch-params`.";
  // With 3 ic points this is 868 + 288 + 4 = 1160, just past the 4-byte h count.
  const std::size_t h0 = h_offset(spend_->vk.ic.size());

  // Edits a copy, leaving the shared bytes intact for later cases.
  auto with = [&](const Bytes& base, auto edit) {
    Bytes b = base;
    edit(b);
    return b;
  };
  auto point_at_infinity = [](std::size_t at) {
    // Captures the offset by value, since the returned lambda outlives the parameter. It writes
    // the uncompressed encoding of infinity: the 0x40 flag and zeros elsewhere.
    return [at](Bytes& b) {
      std::fill(b.begin() + at, b.begin() + at + 96, 0);
      b[at] = 0x40;
    };
  };

  struct Case {
    const char* what;
    Bytes spend, output;
    std::string expected;
  };
  // Every edit also breaks the digest, so a case expecting a parse error shows that parsing is
  // reported first. Trailing bytes parse cleanly and reach the digest check. Cutting 100 bytes
  // leaves 92 of the last 192-byte G2 point; h0 - 2 stops halfway through the h count; 500 bytes
  // end inside the key points.
  const std::vector<Case> cases = {
      {"trailing bytes", with(good, [](Bytes& b) { b.push_back(0); }), *output_bytes_, kDigestSpend},
      {"output trailing bytes", good, with(*output_bytes_, [](Bytes& b) { b.push_back(7); }), kDigestOutput},
      {"truncated in b_g2", with(good, [](Bytes& b) { b.resize(b.size() - 100); }), *output_bytes_,
       kDeserSpend + "failed to fill whole buffer"},
      {"truncated in a count", with(good, [&](Bytes& b) { b.resize(h0 - 2); }), *output_bytes_,
       kDeserSpend + "failed to fill whole buffer"},
      {"output truncated", good, with(*output_bytes_, [](Bytes& b) { b.resize(500); }),
       "couldn't deserialize Quorvel output parameters file: failed to fill whole buffer"},
      {"query point at infinity", with(good, point_at_infinity(h0)), *output_bytes_,
       kDeserSpend + "point at infinity"},
      {"ic point at infinity", with(good, point_at_infinity(868)), *output_bytes_,
       kDeserSpend + "point at infinity"},
      {"compressed flag on a query point", with(good, [&](Bytes& b) { b[h0] |= 0x80; }), *output_bytes_,
       kDeserSpend + "encoding has unexpected compression mode"},
      {"vk point off the curve", with(good, [](Bytes& b) { b[95] ^= 1; }), *output_bytes_,
       kDeserSpend + "coordinate(s) do not lie on the curve"},
      // Query points skip the curve check, so only the digest catches this.
      {"query point off the curve", with(good, [&](Bytes& b) { b[h0 + 95] ^= 1; }), *output_bytes_,
       kDigestSpend},
  };
  for (const Case& c : cases) EXPECT_EQ(load_failure(c.spend, c.output), c.expected) << c.what;

  // Coordinate out of range: the label and the field error.
  const Bytes big_x = with(good, [&](Bytes& b) { std::fill(b.begin() + h0, b.begin() + h0 + 48, 0x1f); });
  // Filling x with 0x1f leaves the three flag bits clear, so decoding gets as far as the
  // coordinate, which exceeds the BLS12-381 modulus (it begins 0x1a). The text goes on with the
  // value in hex, hence a prefix match: rfind from position 0 returns 0 only at the start.
  EXPECT_EQ(load_failure(big_x, *output_bytes_).rfind(kDeserSpend + "x coordinate decoding error: 0x", 0), 0u);

  std::string upper = digest_of(good);
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The same digest in capitals is refused: the comparison is case-sensitive and expects
  // lower-case hex.
  EXPECT_EQ(load_failure(good, *output_bytes_, upper), kDigestSpend);
  EXPECT_EQ(load_failure(good, *output_bytes_), "");

  // Unopenable files.
  const std::string op = write_file("output.params", *output_bytes_);
  const std::string sp = write_file("spend.params", good);
  const std::string missing = dir_.file("missing.params");
  auto open_failure = [&](const std::string& s, const std::string& o) {
    try {
      // Both digests are right, so a failure here can only come from the paths.
      load_proving_parameters(s, digest_of(good), o, digest_of(*output_bytes_));
    } catch (const InternalFailure& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_EQ(open_failure(missing, op), "couldn't load Quorvel spend parameters file");
  EXPECT_EQ(open_failure(sp, missing), "couldn't load Quorvel output parameters file");
  // A directory exists but is refused with the same text as a missing file.
  EXPECT_EQ(open_failure(dir_.path().string(), op), "couldn't load Quorvel spend parameters file");
}

// The checked parser rejects a query point off the curve that the unchecked
// one lets through.
TEST_F(ParameterFiles, CheckedQueryDecoding) {
  Bytes b = *spend_bytes_;
  // Flips the lowest bit of y in the first h point: x fills bytes 0 to 47 and y bytes 48 to 95,
  // big-endian.
  b[h_offset(spend_->vk.ic.size()) + 95] ^= 1;
  MemoryReader unchecked(b);
  EXPECT_NO_THROW(read_proving_parameters(unchecked, false));
  MemoryReader checked(b);
  try {
    read_proving_parameters(checked, true);
    FAIL() << "off-curve query point accepted";
  } catch (const IoError& e) {
    // The parser called directly throws IoError with the bare message; through the loader the same
    // message arrives as an InternalFailure behind the file's label.
    EXPECT_EQ(e.kind(), IoError::Kind::InvalidData);
    EXPECT_STREQ(e.what(), "coordinate(s) do not lie on the curve");
  }
}

}  // namespace
}  // namespace kvolt::groth16
