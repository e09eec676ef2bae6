// The butterflies of a radix-2 transform on a chunk of Fr elements in 8
// vector lanes (fields/fr_lanes.hpp), for the stages that stay within the
// chunk: a template over the lane backend B, instantiated for the CPUs that
// have one (fft_lanes_ifma.cpp) and, in the tests, over plain arrays.
//
// The data stays in Fr's stored form: an element x is held as x*2^256 mod r,
// repacked into 52-bit limbs, and the twiddles in lane form w*2^260 mod r,
// so the lane product (x*2^256)(w*2^260)/2^260 is (x*w)*2^256, the stored
// form of the product. Values stay below 2r between stages (the lane
// operations' lazy reduction) and leave the lanes reduced below r: every
// transform is exact, so the result is the same as the scalar butterflies'.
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

  // The 8 elements data[first + k * step] (k < 8) into the lanes of g.
  static void gather(const std::uint64_t* data, std::size_t first, std::size_t step, LaneGroup& g) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      const std::uint64_t* e = data + 4 * (first + k * step);
      const Limbs52 l = fields::lanes::to_limbs52(fields::Repr256{{e[0], e[1], e[2], e[3]}});
      for (std::size_t i = 0; i < kLimbs; ++i) g[i][k] = l[i];
    }
  }
  // The inverse of gather for lanes below r.
  static void scatter(std::uint64_t* data, std::size_t first, std::size_t step, const LaneGroup& g) {
    for (std::size_t k = 0; k < kLanes; ++k) {
      Limbs52 l;
      for (std::size_t i = 0; i < kLimbs; ++i) l[i] = g[i][k];
      const fields::Repr256 r = fields::lanes::from_limbs52(l);
      std::uint64_t* e = data + 4 * (first + k * step);
      for (std::size_t i = 0; i < 4; ++i) e[i] = r.limbs[i];
    }
  }
  // to[l] lane k = from[k] lane l, for 8 groups each way.
  static void transpose(const LaneGroup* from, LaneGroup* to) {
    for (std::size_t l = 0; l < kLanes; ++l)
      for (std::size_t i = 0; i < kLimbs; ++i)
        for (std::size_t k = 0; k < kLanes; ++k) to[l][i][k] = from[k][i][l];
  }

  // (x, y) -> (x + t y, x - t y), and (x + y, (x - y) t) in frequency; with
  // t = 1 (kOne) no multiplication. Inputs and outputs below 2r.
  template <bool kTime, bool kOne>
  static void butterfly(LaneGroup& gx, LaneGroup& gy, const F& t) {
    const F x = F::load(gx), y = F::load(gy);
    if constexpr (kTime) {
      F u = y;
      if constexpr (!kOne) u = y * t;
      (x + u).store(gx);
      (x - u).store(gy);
    } else {
      F d = x - y;
      if constexpr (!kOne) d = d * t;
      (x + y).store(gx);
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

  static void canonical(LaneGroup& g) { F::load(g).canonical().store(g); }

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

  // The chunk stays in the lanes from the first stage to the last. Factors
  // below r, and values below 2r, keep products below 2r.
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
