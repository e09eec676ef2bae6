#include "circuit/pedersen_hash.hpp"

#include <array>
#include <string>
#include <vector>

#include "circuit/batch_inversion.hpp"
#include "circuit/lookup.hpp"
#include "jubjub/constants.hpp"

namespace kvolt::circuit {

namespace {

using Chunk = std::array<BoolTerm, 3>;

// The lambdas of one segment's chain of Montgomery additions
// S_0 = P_0, S_k = P_k + S_(k-1), where the addition gadget takes
// lambda_k = (y(S_(k-1)) - y(P_k)) / (x(S_(k-1)) - x(P_k)); entry k - 1 holds
// lambda_k. One inversion serves the whole chain: the sums are carried as
// X / Z, Y / Z, so that with N = Y - y Z and D = X - x Z (lambda = N / D)
//   E = D^2 Z,  Xn = N^2 Z - D^2 ((A + x) Z + X),
//   S_k = (Xn D, -(y D E + N (Xn - x E)), D E),
// and the D of every step is inverted at once (Montgomery's trick). Empty
// when a bit is unknown or some D is zero (two equal x): the gadget then
// divides by itself and meets that missing value or zero where it occurs.
std::vector<Fr> chain_lambdas(const std::vector<Chunk>& chunks, const jubjub::PedersenCircuitTable& windows) {
  const Fr& mont_a = jubjub::jubjub_constants().mont_a;
  std::vector<Fr> num, den;
  num.reserve(chunks.size());
  den.reserve(chunks.size());
  Fr sx, sy, sz = Fr::one();
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    const std::optional<jubjub::MontgomeryAffine> p = signed_lookup_value(chunks[k], windows[k]);
    if (!p) return {};
    if (k == 0) {
      sx = p->u;
      sy = p->v;
      continue;
    }
    const Fr n = sy - p->v * sz;
    const Fr d = sx - p->u * sz;
    if (d.is_zero()) return {};
    const Fr d2 = d.squared();
    const Fr e = d2 * sz;
    const Fr xn = n.squared() * sz - d2 * ((mont_a + p->u) * sz + sx);
    const Fr z = d * e;
    sy = -(p->v * z + n * (xn - p->u * e));
    sx = xn * d;
    sz = z;
    num.push_back(n);
    den.push_back(d);
  }
  if (!invert_all(den)) return {};
  for (std::size_t k = 0; k < num.size(); ++k) num[k] *= den[k];
  return num;
}

}  // namespace

CircuitEdwardsPoint pedersen_hash(ConstraintSystem& cs, const jubjub::Personalization& personalization,
                                  std::span<const BoolTerm> bits) {
  std::vector<BoolTerm> stream;
  stream.reserve(6 + bits.size());
  for (bool b : personalization.bits()) stream.push_back(BoolTerm::constant(b));
  stream.insert(stream.end(), bits.begin(), bits.end());

  const auto& tables = jubjub::jubjub_constants().pedersen_circuit_tables;
  std::size_t pos = 0;
  std::optional<CircuitEdwardsPoint> total;
  for (std::size_t segment = 0;; ++segment) {
    ensure(segment < tables.size(), "enough segments");
    const jubjub::PedersenCircuitTable& windows = tables[segment];
    std::vector<Chunk> chunks;  // missing bits read as Constant(false)
    for (std::size_t w = 0; w < windows.size() && pos < stream.size(); ++w) {
      Chunk& chunk = chunks.emplace_back();
      for (std::size_t j = 0; j < 3 && pos < stream.size(); ++j) chunk[j] = stream[pos++];
    }
    if (chunks.empty()) break;
    const std::vector<Fr> lambdas = chain_lambdas(chunks, windows);

    Namespace ns(cs, "segment", segment);
    std::optional<CircuitMontgomeryPoint> sum;
    for (std::size_t w = 0; w < chunks.size(); ++w) {
      Namespace wns(cs, "window", w);
      auto [x, y] = lookup3_xy_with_conditional_negation(cs, chunks[w], windows[w],
                                                           pedersen_window_polynomials(segment, w));
      CircuitMontgomeryPoint point{std::move(x), std::move(y)};
      if (!sum) {
        sum = std::move(point);
      } else {
        Namespace add_ns(cs, "addition");
        sum = point.add(cs, *sum, lambdas.empty() ? std::nullopt : std::optional<Fr>(lambdas[w - 1]));
      }
    }

    Namespace conv(cs, "conversion");
    CircuitEdwardsPoint e = sum->into_edwards(cs);
    if (!total) {
      total = e;
    } else {
      Namespace add_ns(cs, "addition");
      total = e.add(cs, *total);
    }
  }
  ensure(total.has_value(), "enough segments");
  return *total;
}

}  // namespace kvolt::circuit
