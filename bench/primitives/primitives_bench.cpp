// Hot primitives of the wallet: sealing a note plaintext (564 bytes), the
// compact trial-decryption key stream (52 bytes), a diversifier candidate
// (radix-2 FF1 over 88 bits).
#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "primitives/chacha20.hpp"
#include "primitives/ff1.hpp"

namespace kvolt::primitives {
namespace {

const std::array<std::uint8_t, 32> kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                           17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const std::array<std::uint8_t, 12> kZeroNonce{};

void BM_ChaCha20Poly1305Encrypt564(benchmark::State& state) {
  std::vector<std::uint8_t> plaintext(564, 0x5A);
  for (auto _ : state) {
    auto sealed = chacha20_poly1305_encrypt(kKey, kZeroNonce, plaintext);
    benchmark::DoNotOptimize(sealed.data());
  }
  // Throughput counts only the 564 plaintext bytes; the 16-byte Poly1305 tag costs time but is not
  // counted.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 564);
}
BENCHMARK(BM_ChaCha20Poly1305Encrypt564);

void BM_ChaCha20Poly1305Decrypt580(benchmark::State& state) {
  // Sealed once before the loop, so only opening is timed. 564 bytes plus the 16-byte tag give the
  // 580 of the name; the loop must use the same key and nonce or the tag check fails.
  const auto sealed = chacha20_poly1305_encrypt(kKey, kZeroNonce, std::vector<std::uint8_t>(564, 0x5A));
  for (auto _ : state) {
    auto opened = chacha20_poly1305_decrypt(kKey, kZeroNonce, sealed);
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_ChaCha20Poly1305Decrypt580);

void BM_ChaCha20KeyStream52(benchmark::State& state) {
  std::array<std::uint8_t, 52> buf{};
  for (auto _ : state) {
    // XORed in place: one pass leaves the key stream, the next turns it back to zeros. The 52
    // bytes fit in one 64-byte ChaCha20 block.
    chacha20_xor(kKey, kZeroNonce, buf, 1);
    benchmark::DoNotOptimize(buf.data());
  }
}
BENCHMARK(BM_ChaCha20KeyStream52);

void BM_Ff1Radix2Bits88(benchmark::State& state) {
  // Built outside the loop, which leaves the key set-up to BM_Ff1KeySetup.
  const Ff1 ff1(kKey, 2);
  std::array<std::uint8_t, 11> index{};
  for (auto _ : state) {
    auto d = ff1.encrypt_bits(index);
    benchmark::DoNotOptimize(d.data());
    // A new input for the next pass; the byte wraps from 255 to 0, so 256 inputs repeat.
    ++index[0];
  }
}
BENCHMARK(BM_Ff1Radix2Bits88);

void BM_Ff1KeySetup(benchmark::State& state) {
  for (auto _ : state) {
    Ff1 ff1(kKey, 2);
    // Taking the address keeps the otherwise unused object from being optimised away.
    benchmark::DoNotOptimize(&ff1);
  }
}
BENCHMARK(BM_Ff1KeySetup);

}  // namespace
}  // namespace kvolt::primitives
