// The one pseudo-random function behind every key derivation:
// BLAKE2b-512, personalisation "Kvolt_ExpandSeed", over key || t, where t
// begins with a domain byte.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "fields/fields.hpp"

namespace kvolt::keys {

using PrfOutput = std::array<std::uint8_t, 64>;

// prf_expand(key, t) = BLAKE2b-512("Kvolt_ExpandSeed", key || t).
PrfOutput prf_expand(std::span<const std::uint8_t, 32> key, std::span<const std::uint8_t> t);

// prf_expand over key || domain || each of parts in order; saves callers from
// building the concatenation.
PrfOutput prf_expand(std::span<const std::uint8_t, 32> key, std::uint8_t domain,
                     std::initializer_list<std::span<const std::uint8_t>> parts = {});

// to_scalar(prf_expand(key, [domain])): the 64 bytes as a little-endian
// 512-bit integer reduced modulo the Fs order.
fields::Fs prf_expand_scalar(std::span<const std::uint8_t, 32> key, std::uint8_t domain);

}  // namespace kvolt::keys
