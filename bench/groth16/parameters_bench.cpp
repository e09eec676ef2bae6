// Parameter-file load throughput: one sequential pass that parses (query
// points with range checks only) and hashes, as loading does. Reported as
// bytes per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "groth16/hashing_reader.hpp"
#include "groth16/parameters.hpp"
#include "primitives/random.hpp"
#include "support/temp_dir.hpp"

namespace kvolt::groth16 {
namespace {

using bls12_381::G1Projective;
using bls12_381::G2Projective;
using fields::Fr;

// Writes a synthetic proving-parameter file once, then times reading it back through a hashing
// reader. The point lists are generated cheaply, serialised to a temporary file, and loaded afresh
// from disk in each iteration.
template <class Jac, class Aff>
std::shared_ptr<const std::vector<Aff>> points(std::size_t n) {
  auto& rng = primitives::os_random();
  const Aff q = Aff::generator().mul(Fr::random(rng)).to_affine();
  std::vector<Jac> pts;
  Jac p = Aff::generator().mul(Fr::random(rng));
  // Point i is p + i*q, so each one costs a mixed addition instead of a scalar multiplication.
  for (std::size_t i = 0; i < n; ++i) {
    pts.push_back(p);
    p.add_mixed_assign(q);
  }
  return std::make_shared<const std::vector<Aff>>(Jac::batch_to_affine(pts));
}

// A file shaped like a mid-sized circuit's (about 30 MB).
const std::string& sample_file() {
  // The static initialiser runs on the first call only; later calls reuse the same file.
  static const std::string path = [] {
    ProvingParameters p;
    p.vk.alpha_g1 = p.vk.beta_g1 = p.vk.delta_g1 = G1Affine::generator();
    p.vk.beta_g2 = p.vk.gamma_g2 = p.vk.delta_g2 = G2Affine::generator();
    p.vk.ic = {G1Affine::generator(), G1Affine::generator()};
    const auto g1 = points<G1Projective, G1Affine>(1 << 16);
    const auto g2 = points<G2Projective, G2Affine>(1 << 15);
    // Four queries share one vector in memory, yet each is written out in full.
    p.h = p.l = p.a = p.b_g1 = g1;
    p.b_g2 = g2;
    util::ByteWriter w;
    write_proving_parameters(p, w);
    // Static, so the directory outlives this lambda and stays in place for the later reads.
    static const kvolt::test::TempDir dir;
    const std::string file = dir.file("sample.params");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(w.bytes().data()), static_cast<std::streamsize>(w.bytes().size()));
    return file;
  }();
  return path;
}

void BM_LoadParameterFile(benchmark::State& state) {
  const std::string& path = sample_file();
  const auto size = std::filesystem::file_size(path);
  for (auto _ : state) {
    auto file = FileReader::open(path);
    HashingReader r(*file);
    const ProvingParameters p = read_proving_parameters(r, false);
    // The rest of the input must be consumed before finish, so that the hash covers the whole
    // file.
    read_to_end(r);
    benchmark::DoNotOptimize(r.finish());
    benchmark::DoNotOptimize(p.b_g2->size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["MB"] = static_cast<double>(size) / 1e6;
}
// Wall-clock time counts waits for the disk, which CPU time would miss.
BENCHMARK(BM_LoadParameterFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kvolt::groth16
