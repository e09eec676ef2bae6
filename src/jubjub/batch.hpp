// Batched forms of the constant-time point operations that trial decryption
// runs on every output: many independent inputs at once. On x86-64 CPUs with
// AVX-512 IFMA (checked at run time) groups of 8 inputs run side by side in
// vector lanes (lane_kernels.hpp); a last partial group is padded with a
// repeat of its first input, or, when it holds fewer inputs than the lanes
// pay off for (3), its inputs take the single routine, as every input does
// on other CPUs. The lanes read tables of their own (about 1.3 MB), built on
// first use.
//
// out[i] is the same group element the single routine gives for input i
// (masks and affine forms are identical; the projective coordinates of a
// lane result may differ from the single routine's by a common factor, so
// compare points with ==, never by their coordinates), and each routine is
// constant-time in its inputs as that routine is; only the number of inputs
// steers the work. Every span passed to one call has the same length (else
// internal failure).
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "jubjub/constants.hpp"
#include "jubjub/edwards.hpp"
#include "jubjub/group_hash.hpp"
#include "jubjub/pedersen_hash.hpp"
#include "util/bytes.hpp"

namespace kvolt::jubjub::lanes {
struct LaneKernels;
}

namespace kvolt::jubjub::batch {

// out[i] = points[i].mul(scalars[i]).
void mul(std::span<const Fs> scalars, std::span<const PrimeOrderPoint> points, std::span<PrimeOrderPoint> out);

// out[i] = points[i].check_prime_order_vartime(), for public points (decoded
// epks): in the lanes [s] points[i] by the multiplication above, its digits
// those of s, compared with the neutral element; one by one, the single
// routine.
void check_prime_order_vartime(std::span<const EdwardsPoint> points, std::span<std::optional<PrimeOrderPoint>> out);

// out[i] = points[i].to_affine(), with one constant-time inversion for all of
// them (Montgomery's trick; z is never zero in extended coordinates).
void to_affine(std::span<const PrimeOrderPoint> points, std::span<EdwardsAffine> out);

// out[i] = group_hash_ct(tags[i], personalization). The tags share one length.
void group_hash_ct(std::span<const util::ByteSpan> tags, std::string_view personalization,
                   std::span<MaskedPoint> out);

// out[i] = pedersen_hash_ct(personalization, inputs[i]). The inputs share one
// length (the hash's work follows the length only).
void pedersen_hash_ct(const Personalization& personalization, std::span<const std::span<const bool>> inputs,
                      std::span<PrimeOrderPoint> out);

// out[i] = pedersen_hash(personalization, inputs[i]), for public inputs (tree
// nodes): the lanes of pedersen_hash_ct where they pay off, else the
// variable-time single routine.
void pedersen_hash(const Personalization& personalization, std::span<const std::span<const bool>> inputs,
                   std::span<PrimeOrderPoint> out);

// out[i] = fixed_base_mul(g, scalars[i]).
void fixed_base_mul(FixedGenerator g, std::span<const Fs> scalars, std::span<PrimeOrderPoint> out);

// Test seam: the routines run every count through these kernels (nullptr:
// back to this CPU's choice). Not synchronised; for single-threaded tests.
void use_lane_kernels_for_testing(const lanes::LaneKernels* kernels);

}  // namespace kvolt::jubjub::batch
