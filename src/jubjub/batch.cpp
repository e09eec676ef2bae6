#include "jubjub/batch.hpp"

#include <vector>

#include "primitives/secret.hpp"
#include "util/error.hpp"

namespace kvolt::jubjub::batch {
namespace {

void require_same_size(std::size_t a, std::size_t b) {
  ensure(a == b, "batched point operation with inputs and outputs of equal count");
}

}  // namespace

void mul(std::span<const Fs> scalars, std::span<const PrimeOrderPoint> points, std::span<PrimeOrderPoint> out) {
  require_same_size(scalars.size(), points.size());
  require_same_size(points.size(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = points[i].mul(scalars[i]);
}

void to_affine(std::span<const PrimeOrderPoint> points, std::span<EdwardsAffine> out) {
  require_same_size(points.size(), out.size());
  if (points.empty()) return;
  // prefix[i] = z_0 ... z_i; one inversion of the full product, then each
  // 1/z_i = prefix[i-1] * (1/(z_0 ... z_i)), walking back.
  std::vector<Fr> prefix(points.size());
  prefix[0] = points[0].z();
  for (std::size_t i = 1; i < points.size(); ++i) prefix[i] = prefix[i - 1] * points[i].z();
  if (primitives::declassified(prefix.back().zero_mask()) != 0) internal_failure("Jubjub point with z = 0");
  Fr inv = prefix.back().inverse();
  for (std::size_t i = points.size(); i-- > 0;) {
    const Fr zinv = i == 0 ? inv : inv * prefix[i - 1];
    inv = inv * points[i].z();
    out[i] = EdwardsAffine{points[i].x() * zinv, points[i].y() * zinv};
  }
}

void group_hash_ct(std::span<const util::ByteSpan> tags, std::string_view personalization,
                   std::span<MaskedPoint> out) {
  require_same_size(tags.size(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = jubjub::group_hash_ct(tags[i], personalization);
}

void pedersen_hash_ct(const Personalization& personalization, std::span<const std::span<const bool>> inputs,
                      std::span<PrimeOrderPoint> out) {
  require_same_size(inputs.size(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    ensure(inputs[i].size() == inputs[0].size(), "batched Pedersen hash inputs of one length");
    out[i] = jubjub::pedersen_hash_ct(personalization, inputs[i]);
  }
}

void fixed_base_mul(FixedGenerator g, std::span<const Fs> scalars, std::span<PrimeOrderPoint> out) {
  require_same_size(scalars.size(), out.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = jubjub::fixed_base_mul(g, scalars[i]);
}

}  // namespace kvolt::jubjub::batch
