// Groth16 verifying keys and proving parameters, and their file format.
//
// File layout (integers 32-bit big-endian; G1 points 96 bytes and G2 points
// 192 bytes, uncompressed):
//   alpha_g1, beta_g1 (G1), beta_g2, gamma_g2 (G2), delta_g1 (G1), delta_g2
//   (G2), count + ic (G1); then count + points for h, l, a, b_g1 (G1) and
//   b_g2 (G2). Anything after b_g2 is not interpreted.
//
// The query sections are indexed as the prover walks them: h per domain
// point but the last; l per auxiliary variable; a per input variable and
// then per auxiliary variable with a non-empty A column; b_g1 and b_g2 per
// input and then auxiliary variable with a non-empty B column.
#pragma once

#include <memory>
#include <vector>

#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"
#include "groth16/reader.hpp"
#include "util/bytes.hpp"

namespace kvolt::groth16 {

using bls12_381::G1Affine;
using bls12_381::G2Affine;

struct VerifyingKey {
  G1Affine alpha_g1;
  G1Affine beta_g1;
  G2Affine beta_g2;
  G2Affine gamma_g2;
  G1Affine delta_g1;
  G2Affine delta_g2;
  // One point per public input, the constant one first.
  std::vector<G1Affine> ic;

  bool operator==(const VerifyingKey&) const = default;
};

// The proving key. The queries are immutable once built and shared with the
// prover's worker tasks without copying.
struct ProvingParameters {
  VerifyingKey vk;
  std::shared_ptr<const std::vector<G1Affine>> h;
  std::shared_ptr<const std::vector<G1Affine>> l;
  std::shared_ptr<const std::vector<G1Affine>> a;
  std::shared_ptr<const std::vector<G1Affine>> b_g1;
  std::shared_ptr<const std::vector<G2Affine>> b_g2;
};

// Reads a verifying key. Its six fixed points are decoded with the full
// checks (curve and subgroup) and may be the point at infinity; ic points
// are fully checked and must be finite. Throws IoError: UnexpectedEof
// (kEndOfFile) when the input ends inside a count or point; InvalidData with
// the decoding error's text, or kPointAtInfinity.
VerifyingKey read_verifying_key(Reader& r);

// Reads the verifying key, then the five queries. Query points get the full
// checks when `checked`, else only the flag and coordinate-range checks;
// either way none may be the point at infinity. Throws as read_verifying_key.
// Reads nothing past b_g2.
ProvingParameters read_proving_parameters(Reader& r, bool checked);

// Writes the layout above (nothing after b_g2). Requires every sequence
// shorter than 2^32 (internal failure otherwise).
void write_verifying_key(const VerifyingKey& vk, util::ByteWriter& out);
void write_proving_parameters(const ProvingParameters& params, util::ByteWriter& out);

}  // namespace kvolt::groth16
