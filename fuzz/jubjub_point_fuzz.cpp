// The 32-byte Jubjub point decoder.
//
// Properties: failures are exactly "y is not in field", "not on curve" or the
// short-input text; the throwing and the optional-returning decoders agree on
// every input, including which failure it is; a decoded point lies on the
// curve -x^2 + y^2 = 1 + d x^2 y^2 with d = -10240/10241 and re-encodes to the
// input, except that x = 0 decodes with either sign bit; the prime-order
// check agrees with [s]P = 0, its variable-time forms (alone and in a batch
// wide enough for the vector lanes) agree with it, and [8]P always passes it.
#include <array>
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "jubjub/batch.hpp"
#include "jubjub/edwards.hpp"

namespace kvolt::fuzz {
namespace {

using fields::Fr;
using jubjub::EdwardsPoint;

const Fr& curve_d() {
  static const Fr d = -(Fr::from_u64(10240) * *Fr::from_u64(10241).inverse_vartime());
  return d;
}

const fields::Repr256& subgroup_order() {
  static const fields::Repr256 s{{0xd0970e5ed6f72cb7, 0xa6682093ccc81082, 0x06673b0101343b00,
                                  0x0e7db4ea6533afa9}};
  return s;
}

void check_point(std::span<const std::uint8_t> bytes) {
  std::array<std::uint8_t, 32> enc{};
  const bool long_enough = bytes.size() >= 32;
  if (long_enough) std::copy_n(bytes.begin(), 32, enc.begin());

  std::optional<EdwardsPoint> p;
  std::string failure;
  try {
    p = EdwardsPoint::from_bytes(bytes);
  } catch (const WalletError& e) {
    failure = e.what();
  }
  if (!long_enough) {
    check(failure == "failed to fill whole buffer", "short input did not fail with the reader's text");
    return;
  }
  jubjub::PointDecodeError::Kind why{};
  const std::optional<EdwardsPoint> q = EdwardsPoint::decode(enc, &why);
  if (!p) {
    check_message(kPointTexts, failure, "EdwardsPoint::from_bytes");
    check(!q, "decode accepted what from_bytes rejected");
    check(failure == jubjub::PointDecodeError(why).what(), "decode gave another failure kind");
    return;
  }
  check(q && *q == *p, "decode rejected or changed what from_bytes accepted");

  const jubjub::EdwardsAffine a = p->to_affine();
  const Fr xx = a.x.squared(), yy = a.y.squared();
  check(yy - xx == Fr::one() + curve_d() * xx * yy, "decoded point is not on the curve");

  const auto again = p->to_bytes();
  if (again != enc) {
    check(a.x.is_zero() && (again[31] ^ enc[31]) == 0x80 &&
              std::equal(again.begin(), again.begin() + 31, enc.begin()),
          "point does not re-encode to its bytes");
  }

  const bool prime = p->check_prime_order().has_value();
  check(prime == p->mul(subgroup_order()).is_zero(), "check_prime_order disagrees with [s]P == 0");
  check(p->check_prime_order_vartime().has_value() == prime, "check_prime_order_vartime disagrees");
  const EdwardsPoint eight(p->clear_cofactor());
  const std::array<EdwardsPoint, 4> batch{*p, eight, p->negate(), *p + eight};
  std::array<std::optional<jubjub::PrimeOrderPoint>, 4> batched;
  jubjub::batch::check_prime_order_vartime(batch, batched);
  for (std::size_t i = 0; i < batch.size(); ++i) {
    check(batched[i].has_value() == batch[i].check_prime_order().has_value(),
          "the batched prime-order check disagrees with the single one");
  }
  check(p->clear_cofactor().to_bytes() == EdwardsPoint(p->doubled().doubled().doubled()).to_bytes(),
        "clear_cofactor is not [8]P");
  check(EdwardsPoint(p->clear_cofactor()).check_prime_order().has_value(), "[8]P is not of prime order");
  check((*p + p->negate()).is_zero(), "P + (-P) is not the neutral element");
}

}  // namespace
}  // namespace kvolt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    kvolt::fuzz::check_point({data, size});
  } catch (const std::exception& e) {
    kvolt::fuzz::property_failed(std::string("unexpected exception: ") + e.what());
  }
  return 0;
}
