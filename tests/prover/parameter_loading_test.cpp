// Loading the generated files, the digests built into the library, and the
// failures that a missing or damaged file gives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include "prover/local_prover.hpp"
#include "prover/parameter_digests.hpp"
#include "prover_fixture.hpp"
#include "support/temp_dir.hpp"
#include "util/error.hpp"

namespace kvolt::prover {
namespace {

namespace fs = std::filesystem;

const std::string kSpendDigestMessage =
    "Quorvel spend parameter file is not correct, please clean your `~/.kvolt-params/` and re-run `fetch-params`.";
const std::string kOutputDigestMessage =
    "Quorvel output parameter file is not correct, please clean your `~/.kvolt-params/` and re-run `fetch-params`.";

std::string load_failure(const std::string& spend, const std::string& output) {
  try {
    test::load_test_network(spend, output);
  } catch (const InternalFailure& e) {
    return e.what();
  }
  return "loaded";
}

// A copy of `from` in dir with the low bit of
// the last byte of one h query point flipped: the point still parses (the
// query's curve checks are skipped), so only the digest can catch it.
std::string damaged_copy(const std::string& from, const test::TempDir& dir) {
  const fs::path to = dir.path() / fs::path(from).filename();
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  std::fstream f(to, std::ios::in | std::ios::out | std::ios::binary);
  std::array<unsigned char, 4> count{};
  f.seekg(864);  // the ic count, after the six fixed verifying-key points
  f.read(reinterpret_cast<char*>(count.data()), 4);
  const std::uint32_t ic = (std::uint32_t{count[0]} << 24) | (count[1] << 16) | (count[2] << 8) | count[3];
  const std::streamoff h_start = 868 + 96 * std::streamoff{ic} + 4;
  const std::streamoff target = h_start + 96 * 10 + 95;
  f.seekg(target);
  char byte = 0;
  f.read(&byte, 1);
  byte ^= 1;
  f.seekp(target);
  f.write(&byte, 1);
  EXPECT_TRUE(f.good());
  return to.string();
}

TEST(ParameterLoading, BuiltInDigestsAcceptTheGeneratedFiles) {
  if (kSpendParamsDigest != test::kTestNetworkSpendDigest || kOutputParamsDigest != test::kTestNetworkOutputDigest) {
    GTEST_SKIP() << "the library is configured for other parameter files";
  }
  const LocalProver prover = LocalProver::load(test::spend_params_path(), test::output_params_path());
  EXPECT_EQ(prover.parameters().spend_vk.ic, prover.parameters().spend_params.vk.ic);
  EXPECT_EQ(prover.parameters().spend_vk.ic.size(), 8u);  // one, rk, cv, anchor, two nullifier inputs
  EXPECT_EQ(prover.parameters().output_params.vk.ic.size(), 6u);  // one, cv, epk, cmu
}

TEST(ParameterLoading, MissingFilesAreNamed) {
  const test::TempDir dir;
  const std::string missing = dir.file("no-such-params-file");
  EXPECT_EQ(load_failure(missing, test::output_params_path()), "couldn't load Quorvel spend parameters file");
  EXPECT_EQ(load_failure(test::spend_params_path(), missing), "couldn't load Quorvel output parameters file");
}

// Anything but a regular file (symlinks followed) is refused as missing
// before it is read: a FIFO would block the call for ever. Each load runs
// with a time-out; one that blocks is released by opening the FIFO for
// writing, so a failing test ends too.
TEST(ParameterLoading, OnlyRegularFilesAreOpened) {
  const fs::path dir = fs::temp_directory_path() / ("kvolt-special-params-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string fifo = (dir / "fifo.params").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(fifo, dir / "link.params");
  fs::create_symlink(test::output_params_path(), dir / "output-link.params");
  const std::string link = (dir / "link.params").string();

  auto load_in_time = [&](const std::string& spend, const std::string& output) {
    auto result = std::async(std::launch::async, [&] { return load_failure(spend, output); });
    if (result.wait_for(std::chrono::seconds(10)) == std::future_status::timeout) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
      result.wait();
      return std::string("blocked");
    }
    return result.get();
  };
  EXPECT_EQ(load_in_time(fifo, test::output_params_path()), "couldn't load Quorvel spend parameters file");
  EXPECT_EQ(load_in_time(test::spend_params_path(), link), "couldn't load Quorvel output parameters file");
  EXPECT_EQ(load_in_time(dir.string(), test::output_params_path()), "couldn't load Quorvel spend parameters file");
  // A symlink to a regular file is a regular file.
  EXPECT_NE(load_in_time(test::spend_params_path(), (dir / "output-link.params").string()),
            "couldn't load Quorvel output parameters file");
  fs::remove_all(dir);
}

TEST(ParameterLoading, OneChangedByteFailsTheDigestCheck) {
  const test::TempDir dir;
  const std::string spend = damaged_copy(test::spend_params_path(), dir);
  const std::string output = damaged_copy(test::output_params_path(), dir);
  EXPECT_EQ(load_failure(spend, test::output_params_path()), kSpendDigestMessage);
  EXPECT_EQ(load_failure(test::spend_params_path(), output), kOutputDigestMessage);
}

TEST(ParameterLoading, DigestsGivenExplicitlyMustMatchExactly) {
  // Upper-case hex names the same bytes but is not the expected text.
  std::string upper(test::kTestNetworkSpendDigest);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  try {
    LocalProver::load(test::spend_params_path(), upper, test::output_params_path(), test::kTestNetworkOutputDigest);
    FAIL() << "an upper-case digest matched";
  } catch (const InternalFailure& e) {
    EXPECT_EQ(e.what(), kSpendDigestMessage);
  }
}

}  // namespace
}  // namespace kvolt::prover
