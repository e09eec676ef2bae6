#include "circuit/spend_circuit.hpp"

#include <string>
#include <vector>

#include "circuit/blake2s.hpp"
#include "circuit/diversified_base.hpp"
#include "circuit/ecc.hpp"
#include "circuit/num.hpp"
#include "circuit/packing.hpp"
#include "circuit/note_commitment.hpp"
#include "circuit/pedersen_hash.hpp"

namespace kvolt::circuit {

namespace {

using jubjub::FixedGenerator;

template <class T, class F>
auto map(const std::optional<T>& v, F&& f) -> std::optional<std::remove_cvref_t<decltype(f(*v))>> {
  if (!v) return std::nullopt;
  return f(*v);
}

void append(std::vector<BoolTerm>& to, const std::vector<BoolTerm>& bits) { to.insert(to.end(), bits.begin(), bits.end()); }

}  // namespace

void SpendCircuit::synthesize(ConstraintSystem& cs) const {
  // 1. ak, checked not to be of small order.
  std::optional<jubjub::EdwardsPoint> ak_value =
      map(proof_generation_key, [](const keys::ProofGenerationKey& k) { return jubjub::EdwardsPoint(k.ak); });
  CircuitEdwardsPoint ak = [&] {
    Namespace ns(cs, "ak");
    return CircuitEdwardsPoint::witness(cs, ak_value);
  }();
  {
    Namespace ns(cs, "ak not small order");
    ak.assert_not_small_order(cs);
  }

  // 2. rk = ak + [ar] G_spend, public.
  {
    Namespace ns(cs, "rk");
    std::vector<BoolTerm> ar_bits;
    {
      Namespace b(cs, "ar");
      ar_bits = field_into_bits<fields::Fs>(cs, ar);
    }
    CircuitEdwardsPoint p = [&] {
      Namespace m(cs, "ar times G_spend");
      return fixed_base_multiplication(cs, FixedGenerator::G_spend, ar_bits);
    }();
    CircuitEdwardsPoint rk = ak.add(cs, p);
    rk.inputize(cs);
  }

  // 3. nk = [nsk] G_proof.
  std::optional<fields::Fs> nsk = map(proof_generation_key, [](const keys::ProofGenerationKey& k) { return k.nsk; });
  std::vector<BoolTerm> nsk_bits;
  {
    Namespace ns(cs, "nsk");
    nsk_bits = field_into_bits<fields::Fs>(cs, nsk);
  }
  CircuitEdwardsPoint nk = [&] {
    Namespace ns(cs, "computation of nk");
    return fixed_base_multiplication(cs, FixedGenerator::G_proof, nsk_bits);
  }();

  // 4. ivk preimage ak || nk; the nullifier preimage starts with nk.
  std::vector<BoolTerm> ivk_preimage;
  {
    Namespace ns(cs, "representation of ak");
    ivk_preimage = ak.repr(cs);
  }
  std::vector<BoolTerm> nf_preimage;
  {
    Namespace ns(cs, "representation of nk");
    std::vector<BoolTerm> nk_bits = nk.repr(cs);
    append(ivk_preimage, nk_bits);
    append(nf_preimage, nk_bits);
  }
  ensure(ivk_preimage.size() == 512, "ivk preimage is 512 bits");
  ensure(nf_preimage.size() == 256, "nullifier preimage starts with 256 bits");

  // 5. ivk = BLAKE2s("Kvoltivk", ak || nk), the low 251 bits.
  std::vector<BoolTerm> ivk;
  {
    Namespace ns(cs, "computation of ivk");
    ivk = blake2s(cs, ivk_preimage, "Kvoltivk");
  }
  ivk.resize(251);

  // 6. g_d, checked not to be of small order.
  CircuitEdwardsPoint g_d = [&] {
    Namespace ns(cs, "witness g_d");
    return CircuitEdwardsPoint::witness(cs, diversified_base(payment_address));
  }();
  {
    Namespace ns(cs, "g_d not small order");
    g_d.assert_not_small_order(cs);
  }

  // 7. pk_d = [ivk] g_d.
  CircuitEdwardsPoint pk_d = [&] {
    Namespace ns(cs, "compute pk_d");
    return g_d.mul(cs, ivk);
  }();

  // 8. The value commitment; the value as a number for the root check.
  std::vector<BoolTerm> note_bits = expose_value_commitment(cs, value_commitment);
  NumTerm value_sum = NumTerm::zero();
  {
    Fr coeff = Fr::one();
    for (const BoolTerm& bit : note_bits) {
      value_sum.add_bool_with_coeff(bit, coeff);
      coeff.double_in_place();
    }
  }

  // 9. Note contents: value || g_d || pk_d.
  {
    Namespace ns(cs, "representation of g_d");
    append(note_bits, g_d.repr(cs));
  }
  {
    Namespace ns(cs, "representation of pk_d");
    append(note_bits, pk_d.repr(cs));
  }
  ensure(note_bits.size() == 576, "note commitment preimage is 576 bits");

  // 10, 11. cm = PedersenHash(note) + [rcm] G_note_rand.
  CircuitEdwardsPoint cm = note_commitment(cs, note_bits, commitment_randomness);

  // 12. The Merkle path from cm.x up to the root.
  NumVariable cur = cm.get_x();
  std::vector<BoolTerm> position_bits;
  for (std::size_t i = 0; i < kSpendTreeDepth; ++i) {
    Namespace level(cs, "merkle tree hash " + std::to_string(i));
    const std::optional<AuthPathEntry>& entry = auth_path[i];
    BitVariable b = [&] {
      Namespace ns(cs, "position bit");
      return BitVariable::alloc(cs, map(entry, [](const AuthPathEntry& e) { return e.is_right; }));
    }();
    position_bits.push_back(BoolTerm::is(b));
    NumVariable sibling =
        NumVariable::alloc(cs, "path element", map(entry, [](const AuthPathEntry& e) { return e.sibling; }));
    auto [left, right] = [&] {
      Namespace ns(cs, "conditional reversal of preimage");
      return NumVariable::conditionally_reverse(cs, cur, sibling, BoolTerm::is(b));
    }();
    std::vector<BoolTerm> preimage;
    {
      Namespace ns(cs, "xl into bits");
      preimage = left.to_bits(cs);
    }
    {
      Namespace ns(cs, "xr into bits");
      append(preimage, right.to_bits(cs));
    }
    Namespace ns(cs, "computation of pedersen hash");
    cur = pedersen_hash(cs, jubjub::Personalization::merkle_tree(i), preimage).get_x();
  }

  // 13. The root, checked only for a non-zero value, public.
  {
    NumVariable rt = NumVariable::alloc(cs, "anchor", anchor);
    cs.enforce("conditionally enforce correct root", cur.lc() - rt.variable, value_sum.combination, {});
    rt.inputize(cs);
  }

  // 14. rho = cm + [position] G_nullifier.
  CircuitEdwardsPoint rho = [&] {
    Namespace ns(cs, "g^position");
    return fixed_base_multiplication(cs, FixedGenerator::G_nullifier, position_bits);
  }();
  {
    Namespace ns(cs, "rho");
    rho = cm.add(cs, rho);
  }

  // 15, 16. nf = BLAKE2s("Kvolt_nf", nk || rho).
  {
    Namespace ns(cs, "representation of rho");
    append(nf_preimage, rho.repr(cs));
  }
  ensure(nf_preimage.size() == 512, "nullifier preimage is 512 bits");
  std::vector<BoolTerm> nf;
  {
    Namespace ns(cs, "nf computation");
    nf = blake2s(cs, nf_preimage, "Kvolt_nf");
  }

  // 17. The nullifier as two public inputs.
  Namespace ns(cs, "pack nullifier");
  pack_into_inputs(cs, nf);
}

}  // namespace kvolt::circuit
