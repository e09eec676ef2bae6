#include "parameter_files.hpp"

#include <gtest/gtest.h>

namespace kvolt::params {
namespace {

// The setup must not depend on how its work is cut up: the Output file (the
// small one) made on one and on three threads is the same file, and it is the
// test network's file the library expects.
TEST(ParameterFiles, OutputFileIsTheSameForAnyThreadCount) {
  const util::Bytes one = make_parameter_file(CircuitKind::Output, test_network_seed(), parallel::WorkerPool(1));
  const util::Bytes three = make_parameter_file(CircuitKind::Output, test_network_seed(), parallel::WorkerPool(3));
  EXPECT_TRUE(one == three);
  EXPECT_EQ(file_digest(one), KVOLT_TEST_NETWORK_OUTPUT_PARAMS_DIGEST);
}

TEST(ParameterFiles, CircuitsNeverShareASetupSeed) {
  const auto seed = test_network_seed();
  EXPECT_NE(circuit_seed(seed, CircuitKind::Spend), circuit_seed(seed, CircuitKind::Output));
  EXPECT_NE(circuit_seed(seed, CircuitKind::Spend), seed);
  auto other = seed;
  other[31] ^= 1;
  EXPECT_NE(circuit_seed(other, CircuitKind::Output), circuit_seed(seed, CircuitKind::Output));
}

}  // namespace
}  // namespace kvolt::params
