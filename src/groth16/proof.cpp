#include "groth16/proof.hpp"

#include <algorithm>

namespace kvolt::groth16 {

std::array<std::uint8_t, kProofBytes> Groth16Proof::to_bytes() const {
  std::array<std::uint8_t, kProofBytes> out;
  const auto ea = a.encode_compressed();
  const auto eb = b.encode_compressed();
  const auto ec = c.encode_compressed();
  auto it = std::copy(ea.begin(), ea.end(), out.begin());
  it = std::copy(eb.begin(), eb.end(), it);
  std::copy(ec.begin(), ec.end(), it);
  return out;
}

}  // namespace kvolt::groth16
