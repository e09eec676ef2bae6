// The lane kernels on x86-64 vector units with 52-bit integer multiply-add
// (AVX-512 IFMA), compiled only for x86-64 (KVOLT_LANES_IFMA) in a
// translation unit of their own with those instructions enabled; callable
// only where cpu_has_ifma() holds.
#pragma once

#if defined(KVOLT_LANES_IFMA)

#include "jubjub/lane_data.hpp"

namespace kvolt::jubjub::lanes {

// The CPU has AVX-512 F, DQ and IFMA, and the operating system saves the
// 512-bit state (emulators that lack them, such as Valgrind's, report so).
bool cpu_has_ifma();

extern const LaneKernels kIfmaKernels;

}  // namespace kvolt::jubjub::lanes

#endif
