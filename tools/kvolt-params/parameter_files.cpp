/*
 * Turns a seed into the bytes of a circuit's parameter file, puts bytes on disk and computes their
 * digest. make_parameter_file derives the circuit's own seed, runs the setup and serialises the
 * result in memory, so the same buffer can be both written and hashed.
 */
#include "parameter_files.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "circuit/output_circuit.hpp"
#include "circuit/spend_circuit.hpp"
#include "groth16/parameters.hpp"
#include "groth16/setup.hpp"
#include "primitives/blake2.hpp"
#include "util/error.hpp"
#include "util/hex.hpp"

namespace kvolt::params {

groth16::SeededRandom::Seed test_network_seed() {
  const util::ByteSpan text(reinterpret_cast<const std::uint8_t*>(kTestNetworkSeedText.data()),
                            kTestNetworkSeedText.size());
  return primitives::blake2b_256("", text);
}

groth16::SeededRandom::Seed circuit_seed(const groth16::SeededRandom::Seed& seed, CircuitKind kind) {
  util::Bytes data(seed.begin(), seed.end());
  const std::string_view label = kind == CircuitKind::Spend ? "spend" : "output";
  // No separator is needed: the seed has a fixed length, so the label starts at the same offset
  // for both circuits.
  data.insert(data.end(), label.begin(), label.end());
  return primitives::blake2b_256("Kvolt_ParamSeed_", data);
}

util::Bytes make_parameter_file(CircuitKind kind, const groth16::SeededRandom::Seed& seed,
                                const parallel::WorkerPool& pool) {
  // Setup synthesises with every witness value absent; only the shape counts.
  const groth16::SeededRandom::Seed s = circuit_seed(seed, kind);
  const groth16::ProvingParameters params =
      kind == CircuitKind::Spend ? groth16::generate_parameters(circuit::SpendCircuit{}, s, pool)
                                 : groth16::generate_parameters(circuit::OutputCircuit{}, s, pool);
  util::ByteWriter out;
  groth16::write_proving_parameters(params, out);
  return out.take();
}

void write_file_atomically(const std::string& path, util::ByteSpan bytes) {
  // The process id keeps two simultaneous runs from writing into the same temporary file.
  const std::string tmp = path + ".tmp-" + std::to_string(::getpid());
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so the check below also sees a disk that fills up at
    // the very end; the destructor would drop that error.
    file.close();
    if (!file) {
      std::remove(tmp.c_str());
      throw WalletError("couldn't write " + tmp);
    }
  }
  // The error_code form doesn't throw, which leaves room to remove the temporary file first.
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::remove(tmp.c_str());
    throw WalletError("couldn't rename " + tmp + " to " + path + ": " + ec.message());
  }
}

std::string file_digest(util::ByteSpan bytes) { return util::to_hex(primitives::blake2b_512("", bytes)); }

}  // namespace kvolt::params
