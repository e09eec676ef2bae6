// The transforms' butterflies in vector lanes where the CPU has them
// (groth16/fft_lanes.hpp): the stages within a chunk, the stages above the
// chunks column by column, and the chunk pass of the three-pass routes.
// Where lane_piece is 0 or lane_columns_fit false, the callers take the
// scalar butterflies.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "fields/fields.hpp"
#include "groth16/fft_lanes.hpp"

namespace kvolt::groth16 {

// The pieces the lanes take a run of stages within a chunk of n elements
// (a power of two) in: min(n, fft_lanes::kMaxChunk) when lanes are in use
// and n >= fft_lanes::kMinChunk, else 0 (the lanes take none).
std::size_t lane_piece(std::size_t n);

// Every stage of half-size below a.size() on a, with the stage-h twiddles
// w_2h^j, w_2h the domain root of 2h points or (inverse) its inverse: in
// time (h rising, the bit-reversed input of the transform) or in frequency
// (h falling). The same as the scalar butterflies. Requires
// lane_piece(a.size()) == a.size().
void lane_butterflies(std::span<fields::Fr> a, bool inverse, bool in_time);

// The chunk pass of the three-pass routes in the lanes: lane_butterflies
// in frequency (inverse: with the domain roots' inverses), then element t
// multiplied by factor * factors(t), with factors in the lanes' first
// layout (fft_lanes::ScaledChunk), then, when then_time, lane_butterflies
// in time with the other direction's roots. Requires
// lane_piece(a.size()) == a.size() and a.size() / 8 groups of factors.
void lane_scaled_chunk(std::span<fields::Fr> a, std::span<const fft_lanes::LaneGroup> factors,
                       const fields::Fr& factor, bool inverse, bool then_time);

// The values the column stages of the quotient's inverse transform start
// from: element k of the data x becomes (x * b[k] - c[k]) * z_inv.
struct QuotientValues {
  std::span<const fields::Fr> b, c;
  fields::Fr z_inv;
};

// Whether lane_columns takes the stages above chunks of `chunk` elements
// of a transform of n points over the columns [from, to).
bool lane_columns_fit(std::size_t n, std::size_t chunk, std::size_t from, std::size_t to);

// The stages of half-size chunk .. n/2 (n = a.size()), rising in time or
// falling in frequency, on the columns [from, to) of the rows of `chunk`
// elements (a column: the elements col + chunk * row), with the twiddles
// w^(j * n/2h) read from powers (w^j, j < n/2; mirrored: w the inverse of
// the table's root, w^-j = -powers[n/2 - j]). The same as the scalar
// butterflies. With quotient given, its values are formed in the columns
// first. Requires lane_columns_fit(n, chunk, from, to).
void lane_columns(std::span<fields::Fr> a, std::span<const fields::Fr> powers, bool mirrored, bool in_time,
                  std::size_t chunk, std::size_t from, std::size_t to, const QuotientValues* quotient = nullptr);

// Test seam: the transforms take these kernels (nullptr: none, the scalar
// butterflies) instead of this CPU's choice; std::nullopt restores it. Set it
// while no transform runs.
void use_lane_kernels_for_testing(std::optional<const fft_lanes::LaneKernels*> kernels);

}  // namespace kvolt::groth16
