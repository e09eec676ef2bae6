#include "circuit/output_circuit.hpp"

#include <vector>

#include "circuit/diversified_base.hpp"
#include "circuit/ecc.hpp"
#include "circuit/note_commitment.hpp"
#include "circuit/pedersen_hash.hpp"

namespace kvolt::circuit {

void OutputCircuit::synthesize(ConstraintSystem& cs) const {
  using jubjub::FixedGenerator;

  // 1. The value commitment; the value bits open the note.
  std::vector<BoolTerm> note_bits = expose_value_commitment(cs, value_commitment);

  // 2. g_d, checked not to be of small order.
  CircuitEdwardsPoint g_d = [&] {
    Namespace ns(cs, "g_d");
    return CircuitEdwardsPoint::witness(cs, diversified_base(payment_address));
  }();
  {
    Namespace ns(cs, "g_d not small order");
    g_d.assert_not_small_order(cs);
  }
  {
    Namespace ns(cs, "representation of g_d");
    std::vector<BoolTerm> bits = g_d.repr(cs);
    note_bits.insert(note_bits.end(), bits.begin(), bits.end());
  }

  // 3. epk = [esk] g_d, public.
  {
    std::vector<BoolTerm> esk_bits;
    {
      Namespace ns(cs, "esk");
      esk_bits = field_into_bits<fields::Fs>(cs, esk);
    }
    Namespace ns(cs, "epk computation");
    CircuitEdwardsPoint epk = g_d.mul(cs, esk_bits);
    epk.inputize(cs);
  }

  // 4. pk_d as its encoding: the 255 bits of y, then the parity of x. pk_d
  // itself is not checked here.
  {
    std::optional<jubjub::AffinePoint> pk_d;
    if (payment_address) pk_d = payment_address->pk_d.to_affine();
    std::optional<Fr> y;
    std::optional<bool> sign;
    if (pk_d) {
      y = pk_d->y;
      sign = pk_d->x.to_canonical().is_odd();
    }
    {
      Namespace ns(cs, "y");
      std::vector<BoolTerm> y_bits = field_into_bits<Fr>(cs, y);
      note_bits.insert(note_bits.end(), y_bits.begin(), y_bits.end());
    }
    Namespace ns(cs, "x bit");
    note_bits.push_back(BoolTerm::is(BitVariable::alloc(cs, sign)));
  }
  ensure(note_bits.size() == 576, "note commitment preimage is 576 bits");

  // 6. cm = PedersenHash(note) + [rcm] G_note_rand.
  CircuitEdwardsPoint cm = note_commitment(cs, note_bits, commitment_randomness);

  // 7. cmu = cm.x, public.
  Namespace ns(cs, "commitment");
  cm.get_x().inputize(cs);
}

}  // namespace kvolt::circuit
