// The BLS12-381 G1 and G2 point decoders, compressed and uncompressed.
//
// Properties: failures are the five kinds of the group decoding error with
// their fixed texts; the checked decoders accept exactly the unchecked
// results that lie on the curve and in the r-order subgroup, and give the
// same point; on the curve, the subgroup check agrees with [r]P = 0; a
// point accepted re-encodes to the input in the same form (both
// forms are canonical); compressed and uncompressed forms of an accepted
// point decode to the same point.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"
#include "fuzz_support.hpp"

namespace kvolt::fuzz {
namespace {

using bls12_381::GroupDecodingError;

void check_group_error(const GroupDecodingError& e) {
  const std::string_view m = e.what();
  if (e.kind() == GroupDecodingError::Kind::CoordinateDecodingError) {
    static constexpr Allowed kLabels[] = {
        prefix("x coordinate decoding error: "),      prefix("y coordinate decoding error: "),
        prefix("x coordinate (c0) decoding error: "), prefix("x coordinate (c1) decoding error: "),
        prefix("y coordinate (c0) decoding error: "), prefix("y coordinate (c1) decoding error: "),
    };
    check_message(kLabels, m, "coordinate decoding");
    check(m.ends_with(" is not an element of the field"), "coordinate error without the field's text");
    return;
  }
  check(m == GroupDecodingError::description(e.kind()), "group error text is not its kind's description");
}

template <class Point, std::size_t N, class Decode>
std::optional<Point> decode(std::span<const std::uint8_t> bytes, Decode f) {
  std::array<std::uint8_t, N> a{};
  std::copy_n(bytes.begin(), N, a.begin());
  try {
    return f(std::span<const std::uint8_t, N>(a));
  } catch (const GroupDecodingError& e) {
    check_group_error(e);
    return std::nullopt;
  }
}

template <class Point>
void check_form(std::span<const std::uint8_t> bytes, bool compressed) {
  constexpr std::size_t C = Point::kCompressedBytes, U = Point::kUncompressedBytes;
  const std::size_t n = compressed ? C : U;
  if (bytes.size() < n) return;
  std::optional<Point> loose, strict;
  if (compressed) {
    loose = decode<Point, C>(bytes, [](auto s) { return Point::decode_compressed_unchecked(s); });
    strict = decode<Point, C>(bytes, [](auto s) { return Point::decode_compressed_checked(s); });
  } else {
    loose = decode<Point, U>(bytes, [](auto s) { return Point::decode_unchecked(s); });
    strict = decode<Point, U>(bytes, [](auto s) { return Point::decode_checked(s); });
  }
  if (!loose) {
    check(!strict, "checked decoding accepted what unchecked rejected");
    return;
  }
  const bool valid = loose->is_on_curve() && loose->is_in_subgroup();
  check(valid == strict.has_value(), "checked decoding disagrees with the curve and subgroup checks");
  if (compressed) check(loose->is_on_curve(), "compressed decoding gave a point off the curve");
  if (strict) check(*strict == *loose && strict->infinity == loose->infinity, "checked and unchecked differ");

  if (compressed) {
    const auto again = loose->encode_compressed();
    check(std::equal(again.begin(), again.end(), bytes.begin()), "compressed point does not re-encode");
  } else {
    const auto again = loose->encode_uncompressed();
    check(std::equal(again.begin(), again.end(), bytes.begin()), "uncompressed point does not re-encode");
  }
  if (!loose->is_on_curve()) return;
  check(loose->is_in_subgroup() == loose->mul(fields::Fr::characteristic()).is_zero(),
        "the endomorphism subgroup check disagrees with [r]P = 0");
  if (compressed) {
    const auto u = loose->encode_uncompressed();
    check(Point::decode_unchecked(u) == *loose, "uncompressed form decodes to another point");
  } else {
    const auto c = loose->encode_compressed();
    check(Point::decode_compressed_unchecked(c) == *loose, "compressed form decodes to another point");
  }
}

}  // namespace
}  // namespace kvolt::fuzz

// Selector (mod 4): G1 compressed, G1 uncompressed, G2 compressed, G2
// uncompressed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvolt::fuzz;
  using namespace kvolt::bls12_381;
  const auto [selector, rest] = select(data, size);
  try {
    switch (selector % 4) {
      case 0: check_form<G1Affine>(rest, true); break;
      case 1: check_form<G1Affine>(rest, false); break;
      case 2: check_form<G2Affine>(rest, true); break;
      default: check_form<G2Affine>(rest, false); break;
    }
  } catch (const std::exception& e) {
    property_failed(std::string("unexpected exception: ") + e.what());
  }
  return 0;
}
