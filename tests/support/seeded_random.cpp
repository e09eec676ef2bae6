/*
 * Derives all test randomness from one process-wide seed, fixed on the first call of run_seed.
 * That call also registers the listener that reports the seed, so a process that never draws has
 * no reporter. The shared source reseeds itself from the test's full name whenever the current
 * test changes.
 */
#include "support/seeded_random.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace kvolt::test {
namespace {

// Whether the running test has drawn from the run's seed.
std::atomic<bool> seed_used{false};

// Prints the seed after each failing test that used it.
class SeedReporter final : public ::testing::EmptyTestEventListener {
  // Without this reset, a failing test would be blamed on a seed that only an earlier test used.
  void OnTestStart(const ::testing::TestInfo&) override { seed_used = false; }
  void OnTestEnd(const ::testing::TestInfo& info) override {
    if (!seed_used || !info.result()->Failed()) return;
    std::printf("[   SEED   ] %s.%s drew from KVOLT_TEST_SEED=%llu; set it to replay\n", info.test_suite_name(),
                info.name(), static_cast<unsigned long long>(run_seed()));
    std::fflush(stdout);
  }
};

// Runs once, from the static in run_seed. GoogleTest takes ownership of the appended listener.
std::uint64_t first_seed() {
  ::testing::UnitTest::GetInstance()->listeners().Append(new SeedReporter);
  const char* env = std::getenv("KVOLT_TEST_SEED");
  if (env == nullptr || *env == '\0') return (std::uint64_t{std::random_device{}()} << 32) | std::random_device{}();
  char* end = nullptr;
  // Base 0 accepts decimal as well as hex with a 0x prefix.
  const unsigned long long seed = std::strtoull(env, &end, 0);
  if (*end != '\0') throw std::invalid_argument(std::string("KVOLT_TEST_SEED is not a number: ") + env);
  return seed;
}

// SplitMix64's finaliser: spreads every input bit over the output.
std::uint64_t mix(std::uint64_t z) {
  z += 0x9e3779b97f4a7c15;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
  z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
  return z ^ (z >> 31);
}

std::uint64_t name_hash(const std::string& name) {
  std::uint64_t h = 0xcbf29ce484222325;  // FNV-1a
  // The cast keeps characters above 0x7f from being sign-extended into the upper bits.
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3;
  return h;
}

// Restarts its stream whenever a different test draws from it.
class TestRandom final : public primitives::RandomSource {
 public:
  void fill(std::span<std::uint8_t> out) override {
    const std::lock_guard lock(mutex_);
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a test the current test is null, just like the initial test_, so started_ is what
    // forces the first seeding there.
    if (!started_ || test != test_) {
      test_ = test;
      started_ = true;
      gen_.seed(stream_seed(test ? name_hash(std::string(test->test_suite_name()) + "." + test->name()) : 0));
    }
    for (auto& b : out) b = static_cast<std::uint8_t>(gen_());
  }

 private:
  std::mutex mutex_;
  bool started_ = false;
  const ::testing::TestInfo* test_ = nullptr;
  std::mt19937_64 gen_;
};

}  // namespace

primitives::RandomSource& random() {
  static TestRandom source;
  return source;
}

std::uint64_t run_seed() {
  static const std::uint64_t seed = first_seed();
  // Set on every call, not just the first, because the flag is cleared at each test start.
  seed_used = true;
  return seed;
}

// mix is one-to-one, so within a run distinct streams get distinct seeds.
std::uint64_t stream_seed(std::uint64_t stream) { return mix(run_seed() ^ mix(stream)); }

}  // namespace kvolt::test
