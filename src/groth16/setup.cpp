/*
 * Derives a proving key by recording a circuit's coefficients per variable and evaluating each
 * variable's columns at tau. Synthesis fills the columns, the input rows are appended, and only
 * then is the FFT domain built from the row count, because every column is weighted by the
 * Lagrange values of that domain. The resulting scalars become curve points at the end. The order
 * of pushes into the scalar vectors is the order of points in the key, inputs before aux
 * variables.
 */
#include "groth16/setup.hpp"

#include <optional>

#include "groth16/domain.hpp"
#include "groth16/fixed_base.hpp"

namespace kvolt::groth16 {

using bls12_381::G1Curve;
using bls12_381::G2Curve;
using circuit::LinearCombination;
using circuit::ProvingError;
using circuit::ProvingErrorKind;
using circuit::Variable;
using fields::Fr;

namespace {

// One occurrence of a variable in a column: row and coefficient.
struct Entry {
  std::size_t row;
  Fr coeff;
};
using Column = std::vector<Entry>;

// Records the shape of a circuit: per variable, its A, B and C entries.
class KeypairAssembly final : public circuit::ConstraintSystem {
 public:
  KeypairAssembly() { add_input(); }

  // The three aux vectors grow together, so one index names the same variable in each, and a
  // column the variable never occurs in stays empty.
  Variable alloc(std::string_view, circuit::ValueFn) override {
    aux_a.emplace_back();
    aux_b.emplace_back();
    aux_c.emplace_back();
    return Variable::aux(aux_a.size() - 1);
  }
  Variable alloc_input(std::string_view, circuit::ValueFn) override {
    add_input();
    return Variable::input(input_a.size() - 1);
  }
  void enforce(std::string_view, const LinearCombination& a, const LinearCombination& b,
               const LinearCombination& c) override {
    record(a, input_a, aux_a);
    record(b, input_b, aux_b);
    record(c, input_c, aux_c);
    ++rows;
  }
  void push_namespace(std::string_view) override {}
  void pop_namespace() override {}

  std::size_t rows = 0;
  std::vector<Column> input_a, input_b, input_c, aux_a, aux_b, aux_c;

 private:
  void add_input() {
    input_a.emplace_back();
    input_b.emplace_back();
    input_c.emplace_back();
  }
  void record(const LinearCombination& lc, std::vector<Column>& inputs, std::vector<Column>& aux) {
    for (const circuit::Term& t : lc.terms()) {
      auto& cols = t.variable.is_input() ? inputs : aux;
      // rows is still the index of the current constraint here, since enforce advances it only
      // after all three records. A variable named twice in one combination gets two entries with
      // the same row, which eval_column adds up. An index that was never allocated makes at()
      // throw.
      cols.at(t.variable.index).push_back({rows, t.coeff});
    }
  }
};

// Sums coefficient times Lagrange value over the column: entries (0, 2) and (3, 5) give 2 *
// lagrange[0] + 5 * lagrange[3]. An empty column gives zero.
Fr eval_column(const Column& col, const std::vector<Fr>& lagrange) {
  Fr acc = Fr::zero();
  for (const Entry& e : col) acc += e.coeff * lagrange[e.row];
  return acc;
}

Fr invert_or_identity(const Fr& x) {
  auto inv = x.inverse_vartime();
  if (!inv) throw ProvingError(ProvingErrorKind::UnexpectedIdentity);
  return *inv;
}

// Scalars to points on the pool, in chunks; every point must be finite.
template <class Curve>
std::shared_ptr<const std::vector<bls12_381::EdwardsAffine<Curve>>> to_points(
    const FixedBaseTable<Curve>& table, const std::vector<Fr>& scalars, const parallel::WorkerPool& pool) {
  auto points = table.mul_all(scalars, pool);
  for (const auto& p : points) {
    if (p.is_zero()) throw ProvingError(ProvingErrorKind::UnexpectedIdentity);
  }
  return std::make_shared<const std::vector<bls12_381::EdwardsAffine<Curve>>>(std::move(points));
}

}  // namespace

ToxicWaste draw_toxic_waste(primitives::RandomSource& rng) {
  auto nonzero = [&rng] {
    for (;;) {
      const Fr x = Fr::random(rng);
      if (!x.is_zero()) return x;
    }
  };
  ToxicWaste w;
  w.alpha = nonzero();
  w.beta = nonzero();
  w.gamma = nonzero();
  w.delta = nonzero();
  w.tau = nonzero();
  return w;
}

ProvingParameters generate_parameters(const circuit::Circuit& circuit, const ToxicWaste& waste,
                                      const parallel::WorkerPool& pool) {
  KeypairAssembly cs;
  circuit.synthesize(cs);
  const std::size_t num_inputs = cs.input_a.size();
  for (std::size_t i = 0; i < num_inputs; ++i) {
    // These rows follow the circuit's own: with 10 circuit constraints and 2 inputs they are rows
    // 10 and 11. They must be in place before cs.rows sizes the domain below.
    cs.enforce("", LinearCombination::of(Variable::input(i)), {}, {});
  }
  for (std::size_t j = 0; j < cs.aux_a.size(); ++j) {
    // An aux variable without entries would get an l scalar of zero and so a point at infinity;
    // stopping here reports the actual cause.
    if (cs.aux_a[j].empty() && cs.aux_b[j].empty() && cs.aux_c[j].empty()) {
      throw ProvingError(ProvingErrorKind::UnconstrainedVariable);
    }
  }

  // L_k(tau) for every row k: the inverse FFT of 1, tau, tau^2, ...
  FftDomain domain = FftDomain::from_coeffs(std::vector<Fr>(cs.rows, Fr::zero()));
  const std::size_t m = domain.size();
  const Fr z_tau = domain.z(waste.tau);
  if (z_tau.is_zero()) throw ProvingError(ProvingErrorKind::UnexpectedIdentity);
  std::vector<Fr> powers(m);
  {
    Fr p = Fr::one();
    for (Fr& x : powers) {
      x = p;
      p *= waste.tau;
    }
  }
  // powers is copied and not moved, because the h scalars below still read it.
  FftDomain lagrange_domain = FftDomain::from_coeffs(powers);
  lagrange_domain.ifft(pool);
  const std::vector<Fr> lagrange = std::move(lagrange_domain).into_coeffs();

  const Fr gamma_inv = invert_or_identity(waste.gamma);
  const Fr delta_inv = invert_or_identity(waste.delta);

  // h_i = tau^i Z(tau) / delta for i < m - 1.
  std::vector<Fr> h_scalars;
  const Fr h_factor = z_tau * delta_inv;
  // A * B has degree at most 2m - 2 and Z has degree m, so the quotient has at most m - 1
  // coefficients: m = 4 needs h_0 to h_2. Writing i + 1 < m also avoids unsigned wrap-around.
  for (std::size_t i = 0; i + 1 < m; ++i) h_scalars.push_back(powers[i] * h_factor);

  std::vector<Fr> ic_scalars, l_scalars, a_scalars, b_scalars;
  auto combined = [&](const Fr& at, const Fr& bt, const Fr& ct) { return waste.beta * at + waste.alpha * bt + ct; };
  for (std::size_t i = 0; i < num_inputs; ++i) {
    const Fr at = eval_column(cs.input_a[i], lagrange);
    const Fr bt = eval_column(cs.input_b[i], lagrange);
    const Fr ct = eval_column(cs.input_c[i], lagrange);
    ic_scalars.push_back(combined(at, bt, ct) * gamma_inv);
    a_scalars.push_back(at);  // every input has an A entry (Input i * 0 = 0)
    // Selection goes by occurrence, not by value, to stay aligned with the prover's density masks:
    // leaving out a variable that occurs but sums to zero would shift every later point. Such a
    // zero makes to_points throw instead.
    if (!cs.input_b[i].empty()) b_scalars.push_back(bt);
  }
  for (std::size_t j = 0; j < cs.aux_a.size(); ++j) {
    const Fr at = eval_column(cs.aux_a[j], lagrange);
    const Fr bt = eval_column(cs.aux_b[j], lagrange);
    const Fr ct = eval_column(cs.aux_c[j], lagrange);
    l_scalars.push_back(combined(at, bt, ct) * delta_inv);
    if (!cs.aux_a[j].empty()) a_scalars.push_back(at);
    if (!cs.aux_b[j].empty()) b_scalars.push_back(bt);
  }

  const FixedBaseTable<G1Curve> g1(bls12_381::G1Affine::generator());
  const FixedBaseTable<G2Curve> g2(bls12_381::G2Affine::generator());

  ProvingParameters params;
  VerifyingKey& vk = params.vk;
  const auto vk_g1 = g1.mul_all({waste.alpha, waste.beta, waste.delta}, pool);
  const auto vk_g2 = g2.mul_all({waste.beta, waste.gamma, waste.delta}, pool);
  vk.alpha_g1 = vk_g1[0];
  vk.beta_g1 = vk_g1[1];
  vk.delta_g1 = vk_g1[2];
  vk.beta_g2 = vk_g2[0];
  vk.gamma_g2 = vk_g2[1];
  vk.delta_g2 = vk_g2[2];
  vk.ic = *to_points(g1, ic_scalars, pool);
  params.h = to_points(g1, h_scalars, pool);
  params.l = to_points(g1, l_scalars, pool);
  params.a = to_points(g1, a_scalars, pool);
  params.b_g1 = to_points(g1, b_scalars, pool);
  // Both B queries come from the same scalars, so one index addresses the same variable in G1 and
  // in G2.
  params.b_g2 = to_points(g2, b_scalars, pool);
  return params;
}

ProvingParameters generate_parameters(const circuit::Circuit& circuit, const SeededRandom::Seed& seed,
                                      const parallel::WorkerPool& pool) {
  SeededRandom rng(seed);
  return generate_parameters(circuit, draw_toxic_waste(rng), pool);
}

}  // namespace kvolt::groth16
