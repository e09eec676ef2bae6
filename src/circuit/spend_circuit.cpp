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

// Each stage below allocates and constrains in the order its comment gives;
// synthesize runs them in a fixed order, which the parameter files depend on.

// rk = ak + [ar] G_spend, public: the bits of ar, the fixed-base product, the
// sum, its two coordinates as inputs.
void expose_rk(ConstraintSystem& cs, const CircuitEdwardsPoint& ak, const std::optional<fields::Fs>& ar) {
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

// nk = [nsk] G_proof: the bits of nsk, then the fixed-base product.
CircuitEdwardsPoint derive_nk(ConstraintSystem& cs, const std::optional<keys::ProofGenerationKey>& pgk) {
  std::vector<BoolTerm> nsk_bits;
  {
    Namespace ns(cs, "nsk");
    nsk_bits = field_into_bits<fields::Fs>(cs, map(pgk, [](const keys::ProofGenerationKey& k) { return k.nsk; }));
  }
  Namespace ns(cs, "computation of nk");
  return fixed_base_multiplication(cs, FixedGenerator::G_proof, nsk_bits);
}

// The representations of ak and nk: the ivk preimage ak || nk (512 bits) and
// the first half of the nullifier preimage, nk (256 bits).
struct KeyPreimages {
  std::vector<BoolTerm> ivk;
  std::vector<BoolTerm> nf;
};

KeyPreimages key_preimages(ConstraintSystem& cs, const CircuitEdwardsPoint& ak, const CircuitEdwardsPoint& nk) {
  KeyPreimages out;
  {
    Namespace ns(cs, "representation of ak");
    out.ivk = ak.repr(cs);
  }
  {
    Namespace ns(cs, "representation of nk");
    std::vector<BoolTerm> nk_bits = nk.repr(cs);
    append(out.ivk, nk_bits);
    append(out.nf, nk_bits);
  }
  ensure(out.ivk.size() == 512, "ivk preimage is 512 bits");
  ensure(out.nf.size() == 256, "nullifier preimage starts with 256 bits");
  return out;
}

// ivk = BLAKE2s("Kvoltivk", ak || nk), the low 251 bits.
std::vector<BoolTerm> derive_ivk(ConstraintSystem& cs, const std::vector<BoolTerm>& preimage) {
  std::vector<BoolTerm> ivk;
  {
    Namespace ns(cs, "computation of ivk");
    ivk = blake2s(cs, preimage, "Kvoltivk");
  }
  ivk.resize(251);
  return ivk;
}

// pk_d = [ivk] g_d.
CircuitEdwardsPoint derive_pk_d(ConstraintSystem& cs, const CircuitEdwardsPoint& g_d, const std::vector<BoolTerm>& ivk) {
  Namespace ns(cs, "compute pk_d");
  return g_d.mul(cs, ivk);
}

// The value as a number, sum of value_bits[i] * 2^i (no constraint): the
// root check is enforced only for a non-zero value.
NumTerm value_number(const std::vector<BoolTerm>& value_bits) {
  NumTerm sum = NumTerm::zero();
  Fr coeff = Fr::one();
  for (const BoolTerm& bit : value_bits) {
    sum.add_bool_with_coeff(bit, coeff);
    coeff.double_in_place();
  }
  return sum;
}

// The note contents value || g_d || pk_d (576 bits): the representations of
// g_d and pk_d appended to the value bits.
std::vector<BoolTerm> note_contents(ConstraintSystem& cs, std::vector<BoolTerm> value_bits,
                                    const CircuitEdwardsPoint& g_d, const CircuitEdwardsPoint& pk_d) {
  {
    Namespace ns(cs, "representation of g_d");
    append(value_bits, g_d.repr(cs));
  }
  {
    Namespace ns(cs, "representation of pk_d");
    append(value_bits, pk_d.repr(cs));
  }
  ensure(value_bits.size() == 576, "note commitment preimage is 576 bits");
  return value_bits;
}

// The Merkle path from cm.x up to the root: per level, the position bit, the
// sibling, the conditional swap, both halves' bits and the level's Pedersen
// hash.
struct PathRoot {
  NumVariable root;
  std::vector<BoolTerm> position_bits;  // leaf level first
};

PathRoot climb_merkle_path(ConstraintSystem& cs, NumVariable cur,
                           const std::array<std::optional<AuthPathEntry>, kSpendTreeDepth>& auth_path) {
  std::vector<BoolTerm> position_bits;
  for (std::size_t i = 0; i < kSpendTreeDepth; ++i) {
    Namespace level(cs, "merkle tree hash", i);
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
  return PathRoot{cur, std::move(position_bits)};
}

// The anchor, equal to the path's root unless the value is zero, public.
void expose_anchor(ConstraintSystem& cs, const NumVariable& root, const std::optional<Fr>& anchor,
                   const NumTerm& value) {
  NumVariable rt = NumVariable::alloc(cs, "anchor", anchor);
  cs.enforce("conditionally enforce correct root", root.lc() - rt.variable, value.combination, {});
  rt.inputize(cs);
}

// rho = cm + [position] G_nullifier.
CircuitEdwardsPoint derive_rho(ConstraintSystem& cs, const CircuitEdwardsPoint& cm,
                               const std::vector<BoolTerm>& position_bits) {
  CircuitEdwardsPoint rho = [&] {
    Namespace ns(cs, "g^position");
    return fixed_base_multiplication(cs, FixedGenerator::G_nullifier, position_bits);
  }();
  Namespace ns(cs, "rho");
  return cm.add(cs, rho);
}

// nf = BLAKE2s("Kvolt_nf", nk || rho), packed into two public inputs.
void expose_nullifier(ConstraintSystem& cs, std::vector<BoolTerm> preimage, const CircuitEdwardsPoint& rho) {
  {
    Namespace ns(cs, "representation of rho");
    append(preimage, rho.repr(cs));
  }
  ensure(preimage.size() == 512, "nullifier preimage is 512 bits");
  std::vector<BoolTerm> nf;
  {
    Namespace ns(cs, "nf computation");
    nf = blake2s(cs, preimage, "Kvolt_nf");
  }
  Namespace ns(cs, "pack nullifier");
  pack_into_inputs(cs, nf);
}

}  // namespace

void SpendCircuit::synthesize(ConstraintSystem& cs) const {
  const CircuitEdwardsPoint ak = CircuitEdwardsPoint::witness_not_small_order(
      cs, "ak", map(proof_generation_key, [](const keys::ProofGenerationKey& k) { return jubjub::EdwardsPoint(k.ak); }));
  expose_rk(cs, ak, ar);
  const CircuitEdwardsPoint nk = derive_nk(cs, proof_generation_key);
  KeyPreimages preimages = key_preimages(cs, ak, nk);
  const std::vector<BoolTerm> ivk = derive_ivk(cs, preimages.ivk);
  const CircuitEdwardsPoint g_d = CircuitEdwardsPoint::witness_not_small_order(cs, "g_d", diversified_base(payment_address));
  const CircuitEdwardsPoint pk_d = derive_pk_d(cs, g_d, ivk);
  std::vector<BoolTerm> value_bits = expose_value_commitment(cs, value_commitment);
  const NumTerm value = value_number(value_bits);
  const std::vector<BoolTerm> note = note_contents(cs, std::move(value_bits), g_d, pk_d);
  const CircuitEdwardsPoint cm = note_commitment(cs, note, commitment_randomness);
  const PathRoot path = climb_merkle_path(cs, cm.get_x(), auth_path);
  expose_anchor(cs, path.root, anchor, value);
  const CircuitEdwardsPoint rho = derive_rho(cs, cm, path.position_bits);
  expose_nullifier(cs, std::move(preimages.nf), rho);
}

}  // namespace kvolt::circuit
