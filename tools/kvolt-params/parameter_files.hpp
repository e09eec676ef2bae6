// The Spend and Output parameter files of the test network: made by the
// deterministic Groth16 setup from one published seed, so anyone can rebuild
// them byte for byte and check them against the digests the library expects.
//
// Test network only: the seed is public, so the toxic waste of the setup is
// public and anyone can forge proofs for these parameters. A real network
// needs files from a multi-party setup.
#pragma once

#include <string>
#include <string_view>

#include "parallel/worker_pool.hpp"
#include "groth16/seeded_random.hpp"
#include "util/bytes.hpp"

namespace kvolt::params {

// The text whose BLAKE2b-256 (no key, no personalisation) is the default seed.
inline constexpr std::string_view kTestNetworkSeedText = "Kvolt test network parameters v1";

inline constexpr std::string_view kSpendFileName = "quorvel-spend.params";
inline constexpr std::string_view kOutputFileName = "quorvel-output.params";

enum class CircuitKind { Spend, Output };

// BLAKE2b-256 of kTestNetworkSeedText.
groth16::SeededRandom::Seed test_network_seed();

// The setup seed of one circuit, so that the two circuits never share toxic
// waste: BLAKE2b-256 with personalisation "Kvolt_ParamSeed_" of
// seed || "spend" (or "output").
groth16::SeededRandom::Seed circuit_seed(const groth16::SeededRandom::Seed& seed, CircuitKind kind);

// The whole parameter file of the circuit for circuit_seed(seed, kind).
// Identical bytes for every thread count of pool.
util::Bytes make_parameter_file(CircuitKind kind, const groth16::SeededRandom::Seed& seed,
                                const parallel::WorkerPool& pool);

// Writes bytes to path through a temporary file in the same directory and a
// rename, so that path is either absent or complete, never half-written.
// Throws WalletError naming the path on failure.
void write_file_atomically(const std::string& path, util::ByteSpan bytes);

// BLAKE2b-512 (no key, no personalisation) of bytes: 128 lower-case hex digits,
// as parameter loading computes it.
std::string file_digest(util::ByteSpan bytes);

}  // namespace kvolt::params
