#include "circuit/pedersen_hash.hpp"

#include <string>
#include <vector>

#include "circuit/lookup.hpp"
#include "jubjub/constants.hpp"

namespace kvolt::circuit {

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
    Namespace ns(cs, "segment " + std::to_string(segment));

    std::optional<CircuitMontgomeryPoint> sum;
    for (std::size_t w = 0; w < windows.size() && pos < stream.size(); ++w) {
      Namespace wns(cs, "window " + std::to_string(w));
      std::array<BoolTerm, 3> chunk{};  // missing bits read as Constant(false)
      for (std::size_t j = 0; j < 3 && pos < stream.size(); ++j) chunk[j] = stream[pos++];
      auto [x, y] = lookup3_xy_with_conditional_negation(cs, chunk, windows[w]);
      CircuitMontgomeryPoint point{std::move(x), std::move(y)};
      if (!sum) {
        sum = std::move(point);
      } else {
        Namespace add_ns(cs, "addition");
        sum = point.add(cs, *sum);
      }
    }
    if (!sum) break;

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
