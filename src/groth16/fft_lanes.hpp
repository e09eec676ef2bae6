// The butterflies of radix-2 transforms of Fr elements in 8 vector lanes
// (fields/fr_lanes.hpp): the stages that stay within a chunk, the stages
// above the chunks column by column, and the chunk pass of the three-pass
// coset and quotient routes. A template over the lane backend B,
// instantiated for the CPUs that have one (fft_lanes_ifma.cpp) and, in the
// tests, over plain arrays.
//
// The data stays in Fr's stored form: an element x is held as x*2^256 mod r,
// repacked into 52-bit limbs, and the twiddles in lane form w*2^260 mod r,
// so the lane product (x*2^256)(w*2^260)/2^260 is (x*w)*2^256, the stored
// form of the product. Values stay below 4r between stages (lazy
// reduction) and leave the lanes reduced below r: every transform is
// exact, so the result is the same as the scalar butterflies'.
//
// Beyond the primitives of fields/fr_lanes.hpp the backend provides
//   V load_pair(const uint64_t* lo, const uint64_t* hi);   lanes 0-3 from lo, 4-7 from hi
//   void store_pair(uint64_t* lo, uint64_t* hi, V);
//   V permute2(V a, V idx, V b);   lane k: a[idx_k] for idx_k < 8, else b[idx_k - 8]
//
// A chunk of C = 8*S elements (64 <= C <= kMaxChunk) is worked in two
// layouts. For the stages of half-size h < S lane q holds the elements
// q*S + v (vector v < S): each lane runs the same butterflies on its own
// S consecutive elements, with one twiddle for all lanes. For the three
// stages h = S, 2S, 4S, whose pairs lie in different lanes of that layout,
// each group of 8 vectors v0..v0+7 is transposed so that lane k of row l
// holds element l*S + v0 + k: those stages pair rows, each lane with its
// own twiddle. Decimation in time (the input in bit-reversed order, h
// rising) takes the first layout first; decimation in frequency (h falling)
// the second.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fields/fr_lanes.hpp"

namespace kvolt::groth16::fft_lanes {

using fields::lanes::kLanes;
using fields::lanes::kLimbs;
using fields::lanes::Limbs52;

// Eight elements in lane form: limb i of lane k at [i][k].
using LaneGroup = std::array<std::array<std::uint64_t, kLanes>, kLimbs>;

inline constexpr std::size_t kMinChunk = 64;
inline constexpr std::size_t kMaxChunk = std::size_t{1} << 12;

// The twiddles of one direction, w_2h the primitive 2h-th root of unity of
// the domain roots (or its inverse): single[h + j] = w_2h^j for h < S (one
// twiddle broadcast to every lane), lanes[(h + j) / 8] lane k = w_2h^(j + k)
// for 8 <= h and j a multiple of 8. Both are laid out stage after stage,
// h = 1, 2, 4, ..., and hold every stage of chunks up to kMaxChunk.
struct LaneTwiddles {
  const Limbs52* single;  // kMaxChunk / 8 entries
  const LaneGroup* lanes;  // kMaxChunk / 8 entries
};

// The stages of half-size h = C, 2C, ..., n/2 of a transform of n = R*C
// points (R rows of C elements at data, 4 limbs each, Fr's stored form) on
// the columns [from, to) (multiples of 8, to <= C), 8 columns side by side:
// stage h pairs rows r and r + h/C, lane k at j = (r mod h/C)*C + c0 + k
// (c0 the group's first column), twiddle w^(j*n/2h). powers holds the
// stored forms of w^j, j < n/2 (mirrored: of the inverse root, w^-j =
// -powers[n/2 - j] for j > 0); steps[m] lane k the twiddle of lane k of
// stage h = C*2^m at j = k, times 2^264 mod r: the lane product of a
// stored form with it is the lane form of their product (2^256 * 2^264 /
// 2^260 = 2^260), so each twiddle a stage shares between its lanes costs
// one product.
//
// With b and c given (n elements each, like data), every element x of the
// columns is first replaced by (x*b - c)*z at its index, before the stages:
// the lane product of two stored forms is x*b*2^252, which z_264 (z times
// 2^264) takes to (x*b*z)*2^256, and c times z_260 (z's lane form) is
// (c*z)*2^256.
struct ColumnJob {
  std::size_t chunk, rows, from, to;
  const std::uint64_t* powers;
  std::size_t half;
  const LaneGroup* steps;
  bool mirrored;
  const std::uint64_t* b = nullptr;
  const std::uint64_t* c = nullptr;
  Limbs52 z_264{}, z_260{};
};

inline constexpr std::size_t kMaxRows = kMaxChunk / kLanes;

// A chunk pass of the three-pass routes: the stages in frequency with the
// twiddles `frequency`, then element t multiplied by factor times the lane
// form of factors(t), then, unless `time` is null, the stages in time with
// its twiddles. factors[i] lane q holds factors(q*S + i) (the first layout),
// factor and factors in lane form.
struct ScaledChunk {
  const LaneTwiddles* frequency;
  const LaneGroup* factors;
  Limbs52 factor;
  const LaneTwiddles* time;
};

// dit, dif: the stages of half-size 1 .. C/2 in time or C/2 .. 1 in
// frequency on the C elements at data (4 limbs each, Fr's stored form),
// with the twiddles of the direction given. columns: a ColumnJob in time
// or in frequency. scratch holds kMaxChunk / 8 groups.
struct LaneKernels {
  void (*dit)(std::uint64_t* data, std::size_t chunk, const LaneTwiddles& twiddles, LaneGroup* scratch);
  void (*dif)(std::uint64_t* data, std::size_t chunk, const LaneTwiddles& twiddles, LaneGroup* scratch);
  void (*columns)(std::uint64_t* data, const ColumnJob& job, bool in_time, LaneGroup* scratch);
  void (*scaled)(std::uint64_t* data, std::size_t chunk, const ScaledChunk& job, LaneGroup* scratch);
};

#if defined(KVOLT_LANES_IFMA)
// On x86-64 CPUs with AVX-512 IFMA (jubjub::lanes::cpu_has_ifma()).
extern const LaneKernels kIfmaKernels;
#endif

template <class B>
struct ChunkStages {
  using F = fields::lanes::FrLanes<B>;
  using V = typename B::V;

  // The indices of the permutations of gather and scatter.
  struct Permutations {
    V spread_low, spread_high, halves_low, halves_high;
    Permutations() {
      const std::uint64_t sl[kLanes] = {0, 4, 8, 12, 1, 5, 9, 13}, sh[kLanes] = {2, 6, 10, 14, 3, 7, 11, 15};
      const std::uint64_t hl[kLanes] = {0, 1, 2, 3, 8, 9, 10, 11}, hh[kLanes] = {4, 5, 6, 7, 12, 13, 14, 15};
      spread_low = B::load(sl);
      spread_high = B::load(sh);
      halves_low = B::load(hl);
      halves_high = B::load(hh);
    }
  };
  // The 8 elements data[first + k * step] (k < 8) into the lanes of g: four
  // loads of two elements each, transposed to one vector per 64-bit limb by
  // two rounds of permutations, then cut into 52-bit limbs (the pieces of
  // each limb do not overlap, so adding them is or-ing them).
  static void gather(const std::uint64_t* data, std::size_t first, std::size_t step, LaneGroup& g) {
    const Permutations pm;
    V pairs[4];
    for (std::size_t m = 0; m < 4; ++m) {
      pairs[m] = B::load_pair(data + 4 * (first + 2 * m * step), data + 4 * (first + (2 * m + 1) * step));
    }
    // Limbs 0, 1 (2, 3) of elements 0-3 and of elements 4-7.
    const V p01 = B::permute2(pairs[0], pm.spread_low, pairs[1]), p23 = B::permute2(pairs[0], pm.spread_high, pairs[1]);
    const V q01 = B::permute2(pairs[2], pm.spread_low, pairs[3]), q23 = B::permute2(pairs[2], pm.spread_high, pairs[3]);
    const V l0 = B::permute2(p01, pm.halves_low, q01), l1 = B::permute2(p01, pm.halves_high, q01);
    const V l2 = B::permute2(p23, pm.halves_low, q23), l3 = B::permute2(p23, pm.halves_high, q23);
    const V mask = B::broadcast(fields::lanes::kLimbMask);
    B::store(g[0].data(), B::and_(l0, mask));
    B::store(g[1].data(), B::and_(B::add(B::template srli<52>(l0), B::template slli<12>(l1)), mask));
    B::store(g[2].data(), B::and_(B::add(B::template srli<40>(l1), B::template slli<24>(l2)), mask));
    B::store(g[3].data(), B::and_(B::add(B::template srli<28>(l2), B::template slli<36>(l3)), mask));
    B::store(g[4].data(), B::template srli<16>(l3));
  }
  // The inverse of gather for lanes below r (below 2^256).
  static void scatter(std::uint64_t* data, std::size_t first, std::size_t step, const LaneGroup& g) {
    const Permutations pm;
    V l[kLimbs];
    for (std::size_t i = 0; i < kLimbs; ++i) l[i] = B::load(g[i].data());
    const V l0 = B::add(l[0], B::template slli<52>(l[1]));
    const V l1 = B::add(B::template srli<12>(l[1]), B::template slli<40>(l[2]));
    const V l2 = B::add(B::template srli<24>(l[2]), B::template slli<28>(l[3]));
    const V l3 = B::add(B::template srli<36>(l[3]), B::template slli<16>(l[4]));
    const V p01 = B::permute2(l0, pm.halves_low, l1), q01 = B::permute2(l0, pm.halves_high, l1);
    const V p23 = B::permute2(l2, pm.halves_low, l3), q23 = B::permute2(l2, pm.halves_high, l3);
    const V pairs[4] = {B::permute2(p01, pm.spread_low, p23), B::permute2(p01, pm.spread_high, p23),
                        B::permute2(q01, pm.spread_low, q23), B::permute2(q01, pm.spread_high, q23)};
    for (std::size_t m = 0; m < 4; ++m) {
      B::store_pair(data + 4 * (first + 2 * m * step), data + 4 * (first + (2 * m + 1) * step), pairs[m]);
    }
  }
  // to[l] lane k = from[k] lane l, for 8 groups each way.
  static void transpose(const LaneGroup* from, LaneGroup* to) {
    for (std::size_t l = 0; l < kLanes; ++l)
      for (std::size_t i = 0; i < kLimbs; ++i)
        for (std::size_t k = 0; k < kLanes; ++k) to[l][i][k] = from[k][i][l];
  }

  // (x, y) -> (x + t y, x - t y) in time, (x + y, (x - y) t) in frequency;
  // with t = 1 (kOne) no multiplication. Values stay below 4r (lazy
  // butterflies, one reduction each): in time x is brought below 2r and
  // t y is below 2r, so x + t y and x + 2r - t y are below 4r; in frequency
  // x + y (below 8r) is brought below 4r, and x + 4r - y (below 8r) times t
  // (below 2r) is below 2r (8 * 2 <= 35), or is brought below 4r for t = 1.
  template <bool kTime, bool kOne>
  static void butterfly(LaneGroup& gx, LaneGroup& gy, const F& t) {
    const F x = F::load(gx), y = F::load(gy);
    if constexpr (kTime) {
      const F xr = x.below_2r();
      F u;
      if constexpr (kOne) {
        u = y.below_2r();
      } else {
        u = y * t;
      }
      F::lazy_sum(xr, u).store(gx);
      F::lazy_difference(xr, u).store(gy);
    } else {
      F::lazy_sum(x, y).below_4r().store(gx);
      F d = F::lazy_difference_4r(x, y);
      if constexpr (kOne) {
        d = d.below_4r();
      } else {
        d = d * t;
      }
      d.store(gy);
    }
  }

  // Stage h < S on the vectors [from, to) of the first layout (blocks of 2h).
  template <bool kTime>
  static void single_stage(LaneGroup* v, std::size_t h, std::size_t from, std::size_t to, const Limbs52* single) {
    for (std::size_t b = from; b < to; b += 2 * h) {
      butterfly<kTime, true>(v[b], v[b + h], F{});
      for (std::size_t j = 1; j < h; ++j) butterfly<kTime, false>(v[b + j], v[b + j + h], F::broadcast(single[h + j]));
    }
  }

  // Every stage h < S of the first layout: those within blocks of
  // kBlock vectors block by block (the block stays in the first-level
  // cache), the others over all S vectors.
  template <bool kTime>
  static void single_stages(LaneGroup* v, std::size_t s, const Limbs52* single) {
    constexpr std::size_t kBlock = 64;
    const std::size_t block = s < kBlock ? s : kBlock;
    if constexpr (kTime) {
      for (std::size_t b = 0; b < s; b += block)
        for (std::size_t h = 1; h < block; h <<= 1) single_stage<true>(v, h, b, b + block, single);
      for (std::size_t h = block; h < s; h <<= 1) single_stage<true>(v, h, 0, s, single);
    } else {
      for (std::size_t h = s / 2; h >= block; h >>= 1) single_stage<false>(v, h, 0, s, single);
      for (std::size_t b = 0; b < s; b += block)
        for (std::size_t h = block / 2; h >= 1; h >>= 1) single_stage<false>(v, h, b, b + block, single);
    }
  }

  // Stages h = d*S (d = 1, 2, 4; rising in time, falling in frequency) on
  // the rows of the second layout for vectors v0..v0+7: row l pairs with row
  // l + d when bit d of l is clear, lane k at j = (l mod d)*S + v0 + k.
  template <bool kTime>
  static void row_stages(LaneGroup* rows, std::size_t s, std::size_t v0, const LaneGroup* lanes) {
    auto stage = [&](std::size_t d) {
      for (std::size_t l = 0; l < kLanes; ++l) {
        if ((l & d) != 0) continue;
        const std::size_t j = (l & (d - 1)) * s + v0;
        butterfly<kTime, false>(rows[l], rows[l + d], F::load(lanes[(d * s + j) / kLanes]));
      }
    };
    if constexpr (kTime) {
      for (std::size_t d = 1; d < kLanes; d <<= 1) stage(d);
    } else {
      for (std::size_t d = kLanes / 2; d >= 1; d >>= 1) stage(d);
    }
  }

  // The stored form below r of a value below 4r.
  static void canonical(LaneGroup& g) { F::load(g).below_2r().canonical().store(g); }

  // The chunk's elements into the first layout, and back (reduced below r).
  static void gather_first(const std::uint64_t* data, std::size_t s, LaneGroup* v) {
    for (std::size_t i = 0; i < s; ++i) gather(data, i, s, v[i]);
  }
  static void scatter_first(std::uint64_t* data, std::size_t s, LaneGroup* v) {
    for (std::size_t i = 0; i < s; ++i) {
      canonical(v[i]);
      scatter(data, i, s, v[i]);
    }
  }
  // From the first layout through the stages h >= S in time to the chunk.
  static void rows_in_time(std::uint64_t* data, std::size_t s, const LaneGroup* lanes, const LaneGroup* v) {
    LaneGroup rows[kLanes];
    for (std::size_t v0 = 0; v0 < s; v0 += kLanes) {
      transpose(v + v0, rows);
      row_stages<true>(rows, s, v0, lanes);
      for (std::size_t l = 0; l < kLanes; ++l) {
        canonical(rows[l]);
        scatter(data, l * s + v0, 1, rows[l]);
      }
    }
  }
  // From the chunk through the stages h >= S in frequency to the first layout.
  static void rows_in_frequency(const std::uint64_t* data, std::size_t s, const LaneGroup* lanes, LaneGroup* v) {
    LaneGroup rows[kLanes];
    for (std::size_t v0 = 0; v0 < s; v0 += kLanes) {
      for (std::size_t l = 0; l < kLanes; ++l) gather(data, l * s + v0, 1, rows[l]);
      row_stages<false>(rows, s, v0, lanes);
      transpose(rows, v + v0);
    }
  }

  static void dit(std::uint64_t* data, std::size_t chunk, const LaneTwiddles& tw, LaneGroup* v) {
    const std::size_t s = chunk / kLanes;
    gather_first(data, s, v);
    single_stages<true>(v, s, tw.single);
    rows_in_time(data, s, tw.lanes, v);
  }

  static void dif(std::uint64_t* data, std::size_t chunk, const LaneTwiddles& tw, LaneGroup* v) {
    const std::size_t s = chunk / kLanes;
    rows_in_frequency(data, s, tw.lanes, v);
    single_stages<false>(v, s, tw.single);
    scatter_first(data, s, v);
  }

  // The chunk stays in the lanes from the first stage to the last. The
  // product of two factors below r is below 2r, and a value below 4r times
  // it again below 2r.
  static void scaled(std::uint64_t* data, std::size_t chunk, const ScaledChunk& job, LaneGroup* v) {
    const std::size_t s = chunk / kLanes;
    rows_in_frequency(data, s, job.frequency->lanes, v);
    single_stages<false>(v, s, job.frequency->single);
    const F factor = F::broadcast(job.factor);
    for (std::size_t i = 0; i < s; ++i) (F::load(v[i]) * (F::load(job.factors[i]) * factor)).store(v[i]);
    if (job.time == nullptr) {
      scatter_first(data, s, v);
      return;
    }
    single_stages<true>(v, s, job.time->single);
    rows_in_time(data, s, job.time->lanes, v);
  }

  // The twiddle w^j in stored form as 52-bit limbs (j < n/2).
  static Limbs52 stored_twiddle(const ColumnJob& job, std::size_t j) {
    if (!job.mirrored) {
      const std::uint64_t* e = job.powers + 4 * j;
      return fields::lanes::to_limbs52(fields::Repr256{{e[0], e[1], e[2], e[3]}});
    }
    if (j == 0) return fields::lanes::to_limbs52(fields::FrParams::kR);
    const std::uint64_t* e = job.powers + 4 * (job.half - j);
    fields::Repr256 neg = fields::FrParams::kModulus;
    neg.sub_noborrow(fields::Repr256{{e[0], e[1], e[2], e[3]}});
    return fields::lanes::to_limbs52(neg);
  }

  template <bool kTime>
  static void column_stages(std::uint64_t* data, const ColumnJob& job, LaneGroup* rows) {
    const std::size_t c = job.chunk, n_rows = job.rows;
    for (std::size_t c0 = job.from; c0 < job.to; c0 += kLanes) {
      for (std::size_t r = 0; r < n_rows; ++r) gather(data, r * c + c0, 1, rows[r]);
      if (job.b != nullptr) {
        const F z_264 = F::broadcast(job.z_264), z_260 = F::broadcast(job.z_260);
        for (std::size_t r = 0; r < n_rows; ++r) {
          LaneGroup gb, gc;
          gather(job.b, r * c + c0, 1, gb);
          gather(job.c, r * c + c0, 1, gc);
          ((F::load(rows[r]) * F::load(gb)) * z_264 - F::load(gc) * z_260).store(rows[r]);
        }
      }
      auto stage = [&](std::size_t m) {
        const std::size_t d = std::size_t{1} << m;
        const std::size_t stride = job.half / (d * c);
        const F step = F::load(job.steps[m]);
        for (std::size_t i = 0; i < d; ++i) {
          const F t = F::broadcast(stored_twiddle(job, (i * c + c0) * stride)) * step;
          for (std::size_t r = i; r < n_rows; r += 2 * d) butterfly<kTime, false>(rows[r], rows[r + d], t);
        }
      };
      std::size_t stages = 0;
      while ((std::size_t{1} << stages) < n_rows) ++stages;
      if constexpr (kTime) {
        for (std::size_t m = 0; m < stages; ++m) stage(m);
      } else {
        for (std::size_t m = stages; m-- > 0;) stage(m);
      }
      for (std::size_t r = 0; r < n_rows; ++r) {
        canonical(rows[r]);
        scatter(data, r * c + c0, 1, rows[r]);
      }
    }
  }

  static void columns(std::uint64_t* data, const ColumnJob& job, bool in_time, LaneGroup* rows) {
    if (in_time) {
      column_stages<true>(data, job, rows);
    } else {
      column_stages<false>(data, job, rows);
    }
  }

};

}  // namespace kvolt::groth16::fft_lanes
