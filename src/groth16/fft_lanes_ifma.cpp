// The lane butterflies over the IFMA backend. This file is compiled with
// AVX-512 enabled; everything instantiated here has internal linkage (the
// backend type is in an unnamed namespace), and every call inside the
// entry points is inlined (flatten), so no code using those instructions
// can stand in for a function of another translation unit.
#include "fields/lanes_ifma_backend.hpp"
#include "groth16/fft_lanes.hpp"

namespace kvolt::groth16::fft_lanes {
namespace {

using fields::lanes::Ifma;

__attribute__((flatten)) void dit_ifma(std::uint64_t* data, std::size_t chunk, const LaneTwiddles& twiddles,
                                       LaneGroup* scratch) {
  ChunkStages<Ifma>::dit(data, chunk, twiddles, scratch);
}
__attribute__((flatten)) void dif_ifma(std::uint64_t* data, std::size_t chunk, const LaneTwiddles& twiddles,
                                       LaneGroup* scratch) {
  ChunkStages<Ifma>::dif(data, chunk, twiddles, scratch);
}

__attribute__((flatten)) void columns_ifma(std::uint64_t* data, const ColumnJob& job, bool in_time,
                                           LaneGroup* scratch) {
  ChunkStages<Ifma>::columns(data, job, in_time, scratch);
}

__attribute__((flatten)) void scaled_ifma(std::uint64_t* data, std::size_t chunk, const ScaledChunk& job,
                                          LaneGroup* scratch) {
  ChunkStages<Ifma>::scaled(data, chunk, job, scratch);
}

}  // namespace

const LaneKernels kIfmaKernels{&dit_ifma, &dif_ifma, &columns_ifma, &scaled_ifma};

}  // namespace kvolt::groth16::fft_lanes
