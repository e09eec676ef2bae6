#include "jubjub/batch.hpp"

#include <memory>
#include <vector>

#if defined(KVOLT_LANES_IFMA)
#include <cpuid.h>
#endif

#include "fields/constant_time_sqrt.hpp"
#include "fields/fr_lane_form.hpp"
#include "jubjub/curve.hpp"
#include "jubjub/extended_formulas.hpp"
#include "jubjub/group_hash_parts.hpp"
#include "jubjub/lane_data.hpp"
#include "jubjub/lanes_ifma.hpp"
#include "jubjub/pedersen_ct_tables.hpp"
#include "primitives/secret.hpp"
#include "util/error.hpp"

namespace kvolt::jubjub {

namespace lanes {
namespace {

using fields::lanes::to_lane_form;

static_assert(kSqrtDigits == fields::ct_sqrt_detail::kDigits && kSqrtDigitBits == fields::ct_sqrt_detail::kDigitBits &&
              kSqrtDigitValues == fields::ct_sqrt_detail::kDigitValues);

std::unique_ptr<const LaneConstants> build_lane_constants() {
  auto c = std::make_unique<LaneConstants>();
  c->d = to_lane_form(curve_constants().curve_d);
  c->d2 = to_lane_form(curve_constants().curve_2d);
  const auto& sqrt_tables = fields::ct_sqrt_detail::Tables<Fr>::get();
  for (std::size_t k = 0; k < c->sqrt_inv.size(); ++k)
    for (std::size_t m = 0; m < c->sqrt_inv[k].size(); ++m) c->sqrt_inv[k][m] = to_lane_form(sqrt_tables.inv[k][m]);
  // The order-16 subgroup, g^(2^28) raised to m, keyed by lane limb 0.
  Fr generator = Fr::root_of_unity();
  for (unsigned i = 0; i < 32 - fields::ct_sqrt_detail::kDigitBits; ++i) generator.square_in_place();
  Fr power = Fr::one();
  for (std::size_t m = 0; m < c->sqrt_top_keys.size(); ++m) {
    c->sqrt_top_keys[m] = to_lane_form(power)[0];
    for (std::size_t i = 0; i < m; ++i)
      ensure(c->sqrt_top_keys[i] != c->sqrt_top_keys[m], "square-root lane keys are distinct");
    power *= generator;
  }
  return c;
}

}  // namespace

const LaneConstants& lane_constants() {
  static const std::unique_ptr<const LaneConstants> c = build_lane_constants();  // built once
  return *c;
}

#if defined(KVOLT_LANES_IFMA)
bool cpu_has_ifma() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // CPUID leaf 1, ECX bit 27: the OS enabled XSAVE, so XGETBV may be read.
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || (ecx & (1u << 27)) == 0) return false;
  // XCR0 bits 1, 2 (SSE, AVX state), 5, 6, 7 (opmask, upper ZMM halves, ZMM16-31).
  std::uint32_t xcr0_lo = 0, xcr0_hi = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0_lo), "=d"(xcr0_hi) : "c"(0));
  if ((xcr0_lo & 0xe6) != 0xe6) return false;
  // Leaf 7: EBX bit 16 AVX512F, bit 17 AVX512DQ, bit 21 AVX512IFMA.
  if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
  constexpr unsigned kNeeded = (1u << 16) | (1u << 17) | (1u << 21);
  return (ebx & kNeeded) == kNeeded;
}
#endif

}  // namespace lanes

namespace batch {
namespace {

using fields::lanes::from_lane_form;
using fields::lanes::kLanes;
using fields::lanes::to_lane_form;
using lanes::LaneField;
using lanes::LaneKernels;
using lanes::LanePoint;
using lanes::LanePrepared;
using lanes::LaneSelection;

const LaneKernels* g_kernels_for_testing = nullptr;

// The kernels of this CPU, or none (the single routines).
const LaneKernels* lane_kernels() {
  if (g_kernels_for_testing != nullptr) return g_kernels_for_testing;
#if defined(KVOLT_LANES_IFMA)
  static const bool ifma = lanes::cpu_has_ifma();
  if (ifma) return &lanes::kIfmaKernels;
#endif
  return nullptr;
}

void require_same_size(std::size_t a, std::size_t b) {
  ensure(a == b, "batched point operation with inputs and outputs of equal count");
}

void set_lane(LaneField& f, std::size_t lane, const Fr& x) {
  const auto l = to_lane_form(x);
  for (std::size_t i = 0; i < l.size(); ++i) f[i][lane] = l[i];
}

Fr get_lane(const LaneField& f, std::size_t lane) {
  fields::lanes::Limbs52 l;
  for (std::size_t i = 0; i < l.size(); ++i) l[i] = f[i][lane];
  return from_lane_form(l);
}

template <class Order>
void set_point(LanePoint& p, std::size_t lane, const Edwards<Order>& q) {
  set_lane(p.x, lane, q.x());
  set_lane(p.y, lane, q.y());
  set_lane(p.t, lane, q.t());
  set_lane(p.z, lane, q.z());
}

PrimeOrderPoint get_point(const LanePoint& p, std::size_t lane) {
  return PrimeOrderPoint::from_extended_unchecked(get_lane(p.x, lane), get_lane(p.y, lane), get_lane(p.t, lane),
                                                  get_lane(p.z, lane));
}

void set_selection(LaneSelection& s, std::size_t lane, std::uint64_t index, std::uint64_t negate) {
  s.index[lane] = index;
  s.negate[lane] = negate;
}

void set_digit(LaneSelection& s, std::size_t lane, int digit) {
  const detail::DigitSelection d = detail::digit_selection(digit);
  set_selection(s, lane, d.index, d.negate);
}

// The lane digits of k, the same in every lane.
lanes::MulDigits broadcast_digits(const Scalar256& k) {
  lanes::MulDigits digits;
  const auto d = detail::signed_digits<4, lanes::kMulDigits - 1>(k);
  for (std::size_t w = 0; w < d.size(); ++w)
    for (std::size_t lane = 0; lane < kLanes; ++lane) set_digit(digits[w], lane, d[w]);
  return digits;
}

// Whether a lane of a fully reduced result is the neutral element (0, z, 0, z):
// the lane form of a reduced value is unique, so the limbs compare.
bool lane_is_neutral(const LanePoint& p, std::size_t lane) {
  bool neutral = true;
  for (std::size_t i = 0; i < p.x.size(); ++i) neutral = neutral && p.x[i][lane] == 0 && p.y[i][lane] == p.z[i][lane];
  return neutral;
}

LanePrepared lane_prepared(const PreparedPoint& p) {
  return LanePrepared{to_lane_form(p.y_plus_x), to_lane_form(p.y_minus_x), to_lane_form(p.t2d)};
}

// The fixed-base windows and the Pedersen hash's tables in lane form, built
// on first use.
struct LaneTables {
  std::array<std::array<std::array<LanePrepared, kFixedBaseSignedWindowSize>, kFixedBaseSignedWindows>,
             kFixedGeneratorCount>
      fixed_base;
  PedersenCtTables<LanePrepared> pedersen;
};

std::unique_ptr<const LaneTables> build_lane_tables() {
  auto t = std::make_unique<LaneTables>();
  const JubjubConstants& c = jubjub_constants();
  for (std::size_t g = 0; g < kFixedGeneratorCount; ++g)
    for (std::size_t w = 0; w < kFixedBaseSignedWindows; ++w)
      for (std::size_t i = 0; i < kFixedBaseSignedWindowSize; ++i)
        t->fixed_base[g][w][i] = lane_prepared(c.fixed_base_prepared_tables[g][w][i]);
  const PedersenCtTables<PreparedPoint>& p = pedersen_ct_tables();
  for (std::size_t s = 0; s < kPedersenSegments; ++s) {
    for (std::size_t j = 0; j < kPedersenChunksPerSegment; ++j)
      for (std::size_t i = 0; i < p.chunk_tables[s][j].size(); ++i)
        t->pedersen.chunk_tables[s][j][i] = lane_prepared(p.chunk_tables[s][j][i]);
    for (std::size_t j = 0; j < kPedersenChunkPairs; ++j)
      for (std::size_t i = 0; i < kPedersenPairEntries; ++i)
        t->pedersen.pair_tables[s][j][i] = lane_prepared(p.pair_tables[s][j][i]);
  }
  return t;
}

const LaneTables& lane_tables() {
  static const std::unique_ptr<const LaneTables> t = build_lane_tables();  // built once
  return *t;
}

// Runs count inputs: whole groups of 8 through the lanes, and the last
// partial group too when it holds at least the kernels' min_inputs (fewer
// are cheaper one by one); group(kernels, start, n) runs inputs start..
// start + n - 1, single(i) runs input i alone.
template <class Group, class Single>
void run_inputs(std::size_t count, Group group, Single single) {
  const LaneKernels* k = lane_kernels();
  std::size_t in_lanes = 0;
  if (k != nullptr) {
    in_lanes = count - count % kLanes;
    if (count - in_lanes >= k->min_inputs) in_lanes = count;
  }
  for (std::size_t start = 0; start < in_lanes; start += kLanes) group(*k, start, std::min(kLanes, in_lanes - start));
  for (std::size_t i = in_lanes; i < count; ++i) single(i);
}

// The input a lane of a group of n inputs from start takes: the lanes past
// the group's end repeat its first input (valid, its result dropped), so
// that the lanes' work never depends on the count.
std::size_t input_of(std::size_t start, std::size_t n, std::size_t lane) { return start + (lane < n ? lane : 0); }

}  // namespace

void use_lane_kernels_for_testing(const lanes::LaneKernels* kernels) { g_kernels_for_testing = kernels; }

void mul(std::span<const Fs> scalars, std::span<const PrimeOrderPoint> points, std::span<PrimeOrderPoint> out) {
  require_same_size(scalars.size(), points.size());
  require_same_size(points.size(), out.size());
  run_inputs(
      out.size(),
      [&](const LaneKernels& k, std::size_t start, std::size_t n) {
        LanePoint in, result;
        lanes::MulDigits digits;
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
          const std::size_t i = input_of(start, n, lane);
          set_point(in, lane, points[i]);
          const auto d = detail::signed_digits<4, lanes::kMulDigits - 1>(scalars[i].to_canonical());
          for (std::size_t w = 0; w < d.size(); ++w) set_digit(digits[w], lane, d[w]);
        }
        k.mul(lanes::lane_constants(), in, digits, result);
        for (std::size_t lane = 0; lane < n; ++lane) out[start + lane] = get_point(result, lane);
      },
      [&](std::size_t i) { out[i] = points[i].mul(scalars[i]); });
}

void check_prime_order_vartime(std::span<const EdwardsPoint> points, std::span<std::optional<PrimeOrderPoint>> out) {
  require_same_size(points.size(), out.size());
  // s < 2^252: its 63 digits and a zero top digit.
  static const lanes::MulDigits order_digits = broadcast_digits(Fs::characteristic());
  run_inputs(
      out.size(),
      [&](const LaneKernels& k, std::size_t start, std::size_t n) {
        LanePoint in, result;
        for (std::size_t lane = 0; lane < kLanes; ++lane) set_point(in, lane, points[input_of(start, n, lane)]);
        k.mul(lanes::lane_constants(), in, order_digits, result);
        for (std::size_t lane = 0; lane < n; ++lane) {
          const EdwardsPoint& p = points[start + lane];
          out[start + lane] =
              lane_is_neutral(result, lane) ? std::optional(PrimeOrderPoint::from_edwards_unchecked(p)) : std::nullopt;
        }
      },
      [&](std::size_t i) { out[i] = points[i].check_prime_order_vartime(); });
}

void to_affine(std::span<const PrimeOrderPoint> points, std::span<EdwardsAffine> out) {
  require_same_size(points.size(), out.size());
  if (points.empty()) return;
  // prefix[i] = z_0 ... z_i; one inversion of the full product, then each
  // 1/z_i = prefix[i-1] * (1/(z_0 ... z_i)), walking back.
  std::vector<Fr> prefix(points.size());
  prefix[0] = points[0].z();
  for (std::size_t i = 1; i < points.size(); ++i) prefix[i] = prefix[i - 1] * points[i].z();
  if (primitives::declassified(prefix.back().zero_mask()) != 0) internal_failure("Jubjub point with z = 0");
  Fr inv = prefix.back().inverse();
  for (std::size_t i = points.size(); i-- > 0;) {
    const Fr zinv = i == 0 ? inv : inv * prefix[i - 1];
    inv = inv * points[i].z();
    out[i] = EdwardsAffine{points[i].x() * zinv, points[i].y() * zinv};
  }
}

void group_hash_ct(std::span<const util::ByteSpan> tags, std::string_view personalization,
                   std::span<MaskedPoint> out) {
  require_same_size(tags.size(), out.size());
  run_inputs(
      out.size(),
      [&](const LaneKernels& k, std::size_t start, std::size_t n) {
        lanes::GroupHashLanes in;
        std::array<std::uint64_t, kLanes> y_in_field{};
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
          const detail::DigestY d =
              detail::digest_y_ct(detail::group_hash_digest(tags[input_of(start, n, lane)], personalization));
          set_lane(in.y, lane, d.y);
          in.sign[lane] = d.sign;
          y_in_field[lane] = d.y_in_field;
        }
        lanes::GroupHashResult result;
        k.group_hash(lanes::lane_constants(), in, result);
        for (std::size_t lane = 0; lane < n; ++lane)
          out[start + lane] = detail::masked_group_hash(
              get_point(result.point, lane), y_in_field[lane] & result.is_square[lane] & ~result.neutral[lane]);
      },
      [&](std::size_t i) { out[i] = jubjub::group_hash_ct(tags[i], personalization); });
}

namespace {

// The Pedersen hashes of inputs of one length through the lanes, and through
// single(i) for those the lanes leave.
template <class Single>
void pedersen_hashes(const Personalization& personalization, std::span<const std::span<const bool>> inputs,
                     std::span<PrimeOrderPoint> out, Single single) {
  require_same_size(inputs.size(), out.size());
  for (const auto& input : inputs)
    ensure(input.size() == inputs[0].size(), "batched Pedersen hash inputs of one length");
  // Every input walks the same tables in the same order (one length): the
  // first walk lists them, the others only set their lanes' selections.
  std::vector<lanes::TableStep> steps;
  run_inputs(
      out.size(),
      [&](const LaneKernels& k, std::size_t start, std::size_t n) {
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
          std::size_t s = 0;
          pedersen_ct_walk(lane_tables().pedersen, personalization, inputs[input_of(start, n, lane)],
                           [&](std::span<const LanePrepared> table, std::uint64_t index, std::uint64_t negate) {
                             if (s == steps.size()) steps.push_back(lanes::TableStep{table, {}});
                             set_selection(steps[s++].selection, lane, index, negate);
                           });
        }
        LanePoint result;
        k.table_sum(steps, result);
        for (std::size_t lane = 0; lane < n; ++lane) out[start + lane] = get_point(result, lane);
      },
      single);
}

}  // namespace

void pedersen_hash_ct(const Personalization& personalization, std::span<const std::span<const bool>> inputs,
                      std::span<PrimeOrderPoint> out) {
  pedersen_hashes(personalization, inputs, out,
                  [&](std::size_t i) { out[i] = jubjub::pedersen_hash_ct(personalization, inputs[i]); });
}

void pedersen_hash(const Personalization& personalization, std::span<const std::span<const bool>> inputs,
                   std::span<PrimeOrderPoint> out) {
  pedersen_hashes(personalization, inputs, out,
                  [&](std::size_t i) { out[i] = jubjub::pedersen_hash(personalization, inputs[i]); });
}

void fixed_base_mul(FixedGenerator g, std::span<const Fs> scalars, std::span<PrimeOrderPoint> out) {
  require_same_size(scalars.size(), out.size());
  std::array<lanes::TableStep, kFixedBaseSignedWindows> steps;
  run_inputs(
      out.size(),
      [&](const LaneKernels& k, std::size_t start, std::size_t n) {
        const auto& windows = lane_tables().fixed_base[static_cast<std::size_t>(g)];
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
          // Below 2^252 the recoding's final carry is zero (see fixed_base_mul_252).
          const auto d = detail::signed_digits<kFixedBaseSignedWindowBits, kFixedBaseSignedWindows>(
              scalars[input_of(start, n, lane)].to_canonical());
          for (std::size_t w = 0; w < steps.size(); ++w) {
            steps[w].table = windows[w];
            set_digit(steps[w].selection, lane, d[w]);
          }
        }
        LanePoint result;
        k.table_sum(steps, result);
        for (std::size_t lane = 0; lane < n; ++lane) out[start + lane] = get_point(result, lane);
      },
      [&](std::size_t i) { out[i] = jubjub::fixed_base_mul(g, scalars[i]); });
}

}  // namespace batch
}  // namespace kvolt::jubjub
