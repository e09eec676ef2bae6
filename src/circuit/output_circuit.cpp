#include "circuit/output_circuit.hpp"

#include <vector>

#include "circuit/diversified_base.hpp"
#include "circuit/ecc.hpp"
#include "circuit/note_commitment.hpp"
#include "circuit/pedersen_hash.hpp"

namespace kvolt::circuit {

namespace {

void append(std::vector<BoolTerm>& to, const std::vector<BoolTerm>& bits) { to.insert(to.end(), bits.begin(), bits.end()); }

// Each stage below allocates and constrains in the order its comment gives;
// synthesize runs them in a fixed order, which the parameter files depend on.

// The bits of g_d's representation.
std::vector<BoolTerm> g_d_bits(ConstraintSystem& cs, const CircuitEdwardsPoint& g_d) {
  Namespace ns(cs, "representation of g_d");
  return g_d.repr(cs);
}

// epk = [esk] g_d, public: the bits of esk, the product, its coordinates as
// inputs.
void expose_epk(ConstraintSystem& cs, const CircuitEdwardsPoint& g_d, const std::optional<fields::Fs>& esk) {
  std::vector<BoolTerm> esk_bits;
  {
    Namespace ns(cs, "esk");
    esk_bits = field_into_bits<fields::Fs>(cs, esk);
  }
  Namespace ns(cs, "epk computation");
  CircuitEdwardsPoint epk = g_d.mul(cs, esk_bits);
  epk.inputize(cs);
}

// pk_d as its encoding: the 255 bits of y, then the parity of x. pk_d itself
// is not checked here.
std::vector<BoolTerm> pk_d_bits(ConstraintSystem& cs, const std::optional<keys::PaymentAddress>& address) {
  std::optional<Fr> y;
  std::optional<bool> sign;
  if (address) {
    const jubjub::EdwardsAffine pk_d = address->pk_d.to_affine();
    y = pk_d.y;
    sign = pk_d.x.to_canonical().is_odd();
  }
  std::vector<BoolTerm> bits;
  {
    Namespace ns(cs, "y");
    bits = field_into_bits<Fr>(cs, y);
  }
  Namespace ns(cs, "x bit");
  bits.push_back(BoolTerm::is(BitVariable::alloc(cs, sign)));
  return bits;
}

// cmu = cm.x, public.
void expose_cmu(ConstraintSystem& cs, const CircuitEdwardsPoint& cm) {
  Namespace ns(cs, "commitment");
  cm.get_x().inputize(cs);
}

}  // namespace

void OutputCircuit::synthesize(ConstraintSystem& cs) const {
  std::vector<BoolTerm> note = expose_value_commitment(cs, value_commitment);
  const CircuitEdwardsPoint g_d = CircuitEdwardsPoint::witness_not_small_order(cs, "g_d", diversified_base(payment_address));
  append(note, g_d_bits(cs, g_d));
  expose_epk(cs, g_d, esk);
  append(note, pk_d_bits(cs, payment_address));
  ensure(note.size() == 576, "note commitment preimage is 576 bits");
  expose_cmu(cs, note_commitment(cs, note, commitment_randomness));
}

}  // namespace kvolt::circuit
