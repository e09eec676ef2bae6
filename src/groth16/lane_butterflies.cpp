/*
 * Hands spans of Fr to the vector butterfly kernels and prepares what those read: twiddle tables,
 * step factors and a scratch buffer. lane_piece and lane_columns_fit tell a caller whether the
 * lanes take a size, answering 0 or false without kernels; the transforming functions check their
 * sizes with ensure and work on the span in place. The twiddle tables are built once and shared by
 * the threads, while each thread has its own scratch buffer.
 */
#include "groth16/lane_butterflies.hpp"

#include <atomic>
#include <bit>
#include <memory>
#include <vector>

#include "fields/fr_lane_form.hpp"
#include "groth16/domain.hpp"
#include "util/error.hpp"

#if defined(KVOLT_LANES_IFMA)
#include "jubjub/lanes_ifma.hpp"
#endif

namespace kvolt::groth16 {

namespace {

using fft_lanes::kLanes;
using fft_lanes::kMaxChunk;
using fft_lanes::LaneGroup;
using fft_lanes::LaneKernels;
using fields::Fr;
using fields::lanes::Limbs52;

const LaneKernels* cpu_kernels() {
#if defined(KVOLT_LANES_IFMA)
  static const bool ifma = jubjub::lanes::cpu_has_ifma();
  if (ifma) return &fft_lanes::kIfmaKernels;
#endif
  return nullptr;
}

std::atomic<bool> g_overridden{false};
std::atomic<const LaneKernels*> g_for_testing{nullptr};

const LaneKernels* kernels() {
  return g_overridden.load(std::memory_order_relaxed) ? g_for_testing.load(std::memory_order_relaxed) : cpu_kernels();
}

// The twiddle tables of both directions (index 1: the inverse roots), made
// at the first transform that takes the lanes.
struct Tables {
  std::vector<Limbs52> single[2];
  std::vector<LaneGroup> lanes[2];
  fft_lanes::LaneTwiddles view[2];

  Tables() {
    constexpr std::size_t kEntries = kMaxChunk / kLanes;
    for (int inverse = 0; inverse < 2; ++inverse) {
      single[inverse].resize(kEntries);
      lanes[inverse].resize(kEntries);
      for (std::size_t h = 1; h < kMaxChunk; h <<= 1) {
        Fr w = domain_root(static_cast<unsigned>(std::countr_zero(2 * h)));
        if (inverse == 1) w = *w.inverse_vartime();
        Fr power = Fr::one();
        for (std::size_t j = 0; j < h; ++j, power *= w) {
          const Limbs52 l = fields::lanes::to_lane_form(power);
          // For h = 8, j = 3 the power w_16^3 goes to single[11] and to lane 3 of lanes[1]. Stages
          // from h = 512 up are kept only in lanes, since single has 512 entries; stages below 8
          // only in single, as they are shorter than one group.
          if (h < kEntries) single[inverse][h + j] = l;
          if (h >= kLanes) {
            for (std::size_t i = 0; i < l.size(); ++i) lanes[inverse][(h + j) / kLanes][i][(h + j) % kLanes] = l[i];
          }
        }
      }
      view[inverse] = {single[inverse].data(), lanes[inverse].data()};
    }
  }
};

const Tables& tables() {
  static const std::unique_ptr<const Tables> t = std::make_unique<const Tables>();
  return *t;
}

static_assert(sizeof(Fr) == 4 * sizeof(std::uint64_t), "Fr is its four stored limbs");

// Each thread's working copy of a chunk, or of a group of columns, in lane
// form (160 KiB).
LaneGroup* scratch() {
  thread_local std::vector<LaneGroup> s(kMaxChunk / kLanes);
  return s.data();
}

}  // namespace

// The chunk size the lanes work in for n points: 0 for n = 32, 256 for n = 256, 4096 for n = 2^16.
std::size_t lane_piece(std::size_t n) {
  if (n < fft_lanes::kMinChunk || kernels() == nullptr) return 0;
  return n < kMaxChunk ? n : kMaxChunk;
}

void lane_butterflies(std::span<Fr> a, bool inverse, bool in_time) {
  const LaneKernels* k = kernels();
  ensure(k != nullptr && std::has_single_bit(a.size()) && a.size() >= fft_lanes::kMinChunk && a.size() <= kMaxChunk,
         "lane butterflies on a chunk they take");
  auto* data = reinterpret_cast<std::uint64_t*>(a.data());
  const fft_lanes::LaneTwiddles& tw = tables().view[inverse ? 1 : 0];
  (in_time ? k->dit : k->dif)(data, a.size(), tw, scratch());
}

void lane_scaled_chunk(std::span<Fr> a, std::span<const LaneGroup> factors, const Fr& factor, bool inverse,
                       bool then_time) {
  const LaneKernels* k = kernels();
  ensure(k != nullptr && lane_piece(a.size()) == a.size() && factors.size() == a.size() / kLanes,
         "a scaled lane chunk pass on a chunk the lanes take");
  const Tables& t = tables();
  // The stages in time take the opposite direction's twiddles, so with inverse set the pass
  // returns with the forward roots.
  const fft_lanes::ScaledChunk job{&t.view[inverse ? 1 : 0], factors.data(), fields::lanes::to_lane_form(factor),
                                   then_time ? &t.view[inverse ? 0 : 1] : nullptr};
  k->scaled(reinterpret_cast<std::uint64_t*>(a.data()), a.size(), job, scratch());
}

// A row is one group of 8 neighbouring columns, hence the multiples of 8. The upper bound on rows
// is what the scratch buffer holds, and with fewer than 2 rows there is no stage above the chunk.
bool lane_columns_fit(std::size_t n, std::size_t chunk, std::size_t from, std::size_t to) {
  return kernels() != nullptr && chunk >= kLanes && n / chunk >= 2 && n / chunk <= fft_lanes::kMaxRows &&
         from % kLanes == 0 && to % kLanes == 0;
}

void lane_columns(std::span<Fr> a, std::span<const Fr> powers, bool mirrored, bool in_time, std::size_t chunk,
                  std::size_t from, std::size_t to, const QuotientValues* quotient) {
  const std::size_t n = a.size(), half = powers.size();
  ensure(2 * half == n && std::has_single_bit(chunk) && n % chunk == 0 && to <= chunk && from <= to &&
             lane_columns_fit(n, chunk, from, to),
         "lane column stages the lanes take");
  // steps[m] lane k: the twiddle of stage h = chunk * 2^m at j = k, times
  // 2^264 (Fr's stored form of 256 * x).
  const Fr k256 = Fr::from_u64(256);
  LaneGroup steps[std::countr_zero(fft_lanes::kMaxRows)];
  std::size_t m = 0;
  for (std::size_t h = chunk; h < n; h <<= 1, ++m) {
    // Stage h uses the 2h-th root, which is w^(half/h): with n = 32768 and chunk = 4096, half is
    // 16384, so stage 4096 has stride 4 and lane 3 reads powers[12]. As h is at least 8, k *
    // stride stays below half.
    const std::size_t stride = half / h;
    for (std::size_t k = 0; k < kLanes; ++k) {
      Fr w = powers[k * stride];
      // Because w^half = -1, w^-12 is -powers[16372] in that example; k = 0 is set apart since
      // powers[half] lies past the end.
      if (mirrored) w = k == 0 ? Fr::one() : -powers[half - k * stride];
      const Limbs52 l = fields::lanes::to_limbs52((w * k256).montgomery());
      for (std::size_t i = 0; i < l.size(); ++i) steps[m][i][k] = l[i];
    }
  }
  fft_lanes::ColumnJob job{chunk, n / chunk, from, to, reinterpret_cast<const std::uint64_t*>(powers.data()),
                           half, steps, mirrored};
  if (quotient != nullptr) {
    ensure(quotient->b.size() == n && quotient->c.size() == n, "domain sizes agree");
    job.b = reinterpret_cast<const std::uint64_t*>(quotient->b.data());
    job.c = reinterpret_cast<const std::uint64_t*>(quotient->c.data());
    job.z_264 = fields::lanes::to_limbs52((quotient->z_inv * k256).montgomery());
    job.z_260 = fields::lanes::to_lane_form(quotient->z_inv);
  }
  kernels()->columns(reinterpret_cast<std::uint64_t*>(a.data()), job, in_time, scratch());
}

// nullopt returns to the CPU's choice, while a null pointer switches the lanes off. Call it only
// while no transform runs, since lane_columns reads kernels() more than once.
void use_lane_kernels_for_testing(std::optional<const LaneKernels*> kernels) {
  g_for_testing.store(kernels.value_or(nullptr), std::memory_order_relaxed);
  g_overridden.store(kernels.has_value(), std::memory_order_relaxed);
}

}  // namespace kvolt::groth16
