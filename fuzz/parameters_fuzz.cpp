// The Groth16 parameter-file reader, fed through the hashing reader the
// loader uses, from a source that returns the input in pieces of fuzzed
// sizes.
//
// Properties: failures are IoErrors with the end-of-file, point-at-infinity
// or point-decoding texts (UnexpectedEof exactly for the end-of-file text);
// parameters read write back to exactly the bytes the parser consumed; the
// checked reading accepts a file only if the unchecked one does, with the same
// points, and rejects one the unchecked reading accepts only for curve or
// subgroup membership; the digest covers every byte of the file after
// read_to_end, whatever the pieces.
#include <cstdint>
#include <string>

#include "bls12_381/group_error.hpp"
#include "fuzz_support.hpp"
#include "groth16/hashing_reader.hpp"
#include "groth16/parameters.hpp"
#include "primitives/blake2.hpp"
#include "util/hex.hpp"

namespace kvolt::fuzz {
namespace {

using groth16::IoError;

// Returns at most `piece` bytes per call (piece >= 1).
class PieceReader final : public groth16::Reader {
 public:
  PieceReader(std::span<const std::uint8_t> data, std::size_t piece) : data_(data), piece_(piece) {}
  std::size_t read(std::span<std::uint8_t> out) override {
    const std::size_t n = std::min({out.size(), piece_, data_.size() - pos_});
    std::copy_n(data_.begin() + pos_, n, out.begin());
    pos_ += n;
    return n;
  }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t piece_, pos_ = 0;
};

// Counts the bytes handed to the parser.
class CountingReader final : public groth16::Reader {
 public:
  explicit CountingReader(groth16::Reader& inner) : inner_(inner) {}
  std::size_t read(std::span<std::uint8_t> out) override {
    const std::size_t n = inner_.read(out);
    count += n;
    return n;
  }
  std::size_t count = 0;

 private:
  groth16::Reader& inner_;
};

constexpr Allowed kGroupTexts[] = {
    exact("coordinate(s) do not lie on the curve"), exact("the element is not part of an r-order subgroup"),
    exact("encoding has unexpected compression mode"), exact("encoding has unexpected information"),
    suffix(" is not an element of the field"),
};

bool membership_text(std::string_view m) {
  return m == "coordinate(s) do not lie on the curve" || m == "the element is not part of an r-order subgroup";
}

struct Outcome {
  std::optional<groth16::ProvingParameters> params;
  std::string failure;
  std::size_t consumed = 0;
};

Outcome parse(std::span<const std::uint8_t> file, std::size_t piece, bool checked) {
  PieceReader source(file, piece);
  groth16::HashingReader hashing(source);
  CountingReader counting(hashing);
  Outcome out;
  try {
    out.params = groth16::read_proving_parameters(counting, checked);
  } catch (const IoError& e) {
    out.failure = e.what();
    if (e.kind() == IoError::Kind::UnexpectedEof) {
      check(out.failure == groth16::kEndOfFile, "UnexpectedEof with another text");
    } else {
      check(e.kind() == IoError::Kind::InvalidData, "parser reported an operating-system error");
      check(out.failure == groth16::kPointAtInfinity || accepted_by(kGroupTexts, out.failure),
            "parameter reader failed with an unexpected text: \"" + out.failure + "\"");
    }
    return out;
  }
  out.consumed = counting.count;
  groth16::read_to_end(hashing);
  const std::string digest = hashing.finish();
  primitives::Blake2b h(64, std::string_view());
  h.update(file);
  check(digest == util::to_hex(h.finalize()), "digest does not cover the whole file");
  return out;
}

bool same(const groth16::ProvingParameters& a, const groth16::ProvingParameters& b) {
  return a.vk == b.vk && *a.h == *b.h && *a.l == *b.l && *a.a == *b.a && *a.b_g1 == *b.b_g1 &&
         *a.b_g2 == *b.b_g2;
}

}  // namespace
}  // namespace kvolt::fuzz

// The first byte chooses the piece size (1 to 256 bytes per read).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvolt;
  using namespace kvolt::fuzz;
  const auto [selector, file] = select(data, size);
  const std::size_t piece = std::size_t{selector} + 1;
  try {
    const Outcome loose = parse(file, piece, false);
    const Outcome strict = parse(file, piece, true);
    if (strict.params) check(loose.params && same(*strict.params, *loose.params), "checked and unchecked differ");
    if (loose.params && !strict.params)
      check(membership_text(strict.failure), "checked reading failed for another reason: " + strict.failure);
    if (loose.params) {
      util::ByteWriter w;
      groth16::write_proving_parameters(*loose.params, w);
      check(w.bytes().size() == loose.consumed && std::equal(w.bytes().begin(), w.bytes().end(), file.begin()),
            "parameters do not write back to the bytes they were read from");
    }
  } catch (const std::exception& e) {
    property_failed(std::string("unexpected exception: ") + e.what());
  }
  return 0;
}
