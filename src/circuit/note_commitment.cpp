/*
 * Hashes the note bits and blinds the result with a fixed-base multiple of rcm, each stage in its
 * own namespace.
 */
#include "circuit/note_commitment.hpp"

#include "circuit/pedersen_hash.hpp"
#include "jubjub/pedersen_hash.hpp"

namespace kvolt::circuit {

CircuitEdwardsPoint note_commitment(ConstraintSystem& cs, const std::vector<BoolTerm>& note_bits,
                                    const std::optional<fields::Fs>& rcm) {
  // The lambda ends the namespace along with the stage, so the names of later stages do not nest
  // under it.
  CircuitEdwardsPoint cm = [&] {
    Namespace ns(cs, "note content hash");
    return pedersen_hash(cs, jubjub::Personalization::note_commitment(), note_bits);
  }();
  std::vector<BoolTerm> rcm_bits;
  {
    Namespace ns(cs, "rcm");
    // The bits are declared outside the block because the multiplication needs them after the
    // "rcm" namespace has closed.
    rcm_bits = field_into_bits<fields::Fs>(cs, rcm);
  }
  CircuitEdwardsPoint q = [&] {
    Namespace ns(cs, "computation of commitment randomness");
    return fixed_base_multiplication(cs, jubjub::FixedGenerator::G_note_rand, rcm_bits);
  }();
  Namespace ns(cs, "randomization of note commitment");
  return cm.add(cs, q);
}

}  // namespace kvolt::circuit
