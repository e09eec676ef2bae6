// Value commitments cv = [value] G_value + [rcv] G_value_rand and the binding
// signature that ties a transaction's commitments to its value balance.
//
// The proving context accumulates, over one transaction, bsk (Fs, from zero)
// and bvk (point, from the neutral element): a spend adds rcv and cv, an
// output subtracts rcv and adds -cv.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "jubjub/edwards.hpp"
#include "jubjub/redjubjub.hpp"
#include "primitives/random.hpp"

namespace kvolt::jubjub {

// [value] G_value + [rcv] G_value_rand. The value is used as a plain integer
// (never reduced modulo s).
PrimeOrderPoint value_commitment(std::uint64_t value, const Fs& rcv);

// [|v|] G_value, negated for negative v. Requires v != INT64_MIN (absent then).
std::optional<PrimeOrderPoint> value_balance_point(std::int64_t value_balance);

// The binding signature: with bvk' = [bsk] G_value_rand and V the value-balance
// point, requires bvk - V == bvk', then signs bvk' encoding || sighash with bsk
// over G_value_rand. Absent when value_balance is -2^63 or the check fails.
// The first form draws its randomness from the operating system.
std::optional<redjubjub::Signature> binding_sign(const Fs& bsk, const PrimeOrderPoint& bvk,
                                                 std::int64_t value_balance,
                                                 const std::array<std::uint8_t, 32>& sighash);
std::optional<redjubjub::Signature> binding_sign(const Fs& bsk, const PrimeOrderPoint& bvk,
                                                 std::int64_t value_balance,
                                                 const std::array<std::uint8_t, 32>& sighash,
                                                 primitives::RandomSource& rng);

// Checks a binding signature as a verifier would: the key is bvk - V and the
// message its encoding || sighash. False also for value_balance = -2^63.
bool binding_verify(const PrimeOrderPoint& bvk, std::int64_t value_balance,
                    const std::array<std::uint8_t, 32>& sighash, const redjubjub::Signature& sig);

}  // namespace kvolt::jubjub
