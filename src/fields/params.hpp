// Constants of the three prime fields. Each parameter type gives Fp<P> its
// modulus, Montgomery constants (R = 2^(64N)) and which optional operations
// exist. Limbs are least significant first; the hexadecimal in comments is the
// big-endian notation of the integer. The tests check every derived constant
// against the modulus with an independent big-integer library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fields/repr.hpp"

namespace kvolt::fields {

// Fr: the scalar field of BLS12-381, base field of Jubjub.
// r = 0x73eda753299d7d483339d80809a1d80553bda402fffe5bfeffffffff00000001
//   = 52435875175126190479447740508185965837690552500527637822603658699938581184513
struct FrParams {
  static constexpr std::size_t kLimbs = 4;
  static constexpr std::size_t kNumBits = 255;
  static constexpr std::size_t kCapacity = 254;
  static constexpr std::size_t kBytes = 32;
  static constexpr bool kBigEndianBytes = false;
  static constexpr Repr256 kModulus{{0xffffffff00000001, 0x53bda402fffe5bfe, 0x3339d80809a1d805, 0x73eda753299d7d48}};
  static constexpr Repr256 kR{{0x00000001fffffffe, 0x5884b7fa00034802, 0x998c4fefecbc4ff5, 0x1824b159acc5056f}};
  static constexpr Repr256 kR2{{0xc999e990f3f29c6d, 0x2b6cedcb87925c23, 0x05d314967254398f, 0x0748d9d99f59ff11}};
  static constexpr std::uint64_t kInv = 0xfffffffeffffffff;
  static constexpr bool kHasCharacteristic = true;
  // Random sampling clears the spare top bit of limb 3.
  static constexpr bool kHasRandom = true;
  static constexpr std::uint64_t kTopLimbMask = 0x7fffffffffffffff;

  static constexpr bool kHasSqrt = true;
  // r - 1 = 2^32 * t, t odd.
  static constexpr unsigned kTwoAdicity = 32;
  // 7, a quadratic non-residue, in Montgomery form.
  static constexpr Repr256 kGenerator{{0x0000000efffffff1, 0x17e363d300189c0f, 0xff9c57876f8457b0, 0x351332208fc5a8c4}};
  // 7^t mod r (order 2^32) in Montgomery form; as an integer
  // 0x16a2a19edfe81f20d09b681922c813b4b63683508c2280b93829971f439f0d2b.
  static constexpr Repr256 kRootOfUnity{{0xb9b58d8c5f0e466a, 0x5b1b4c801819d7ec, 0x0af53ae352a31e64, 0x5bf3adda19e9b27b}};
  // (r - 1) / 2, the Legendre exponent.
  static constexpr Repr256 kModulusMinusOneDiv2{{0x7fffffff80000000, 0xa9ded2017fff2dff, 0x199cec0404d0ec02, 0x39f6d3a994cebea4}};
  // t = (r - 1) / 2^32.
  static constexpr Repr256 kT{{0xfffe5bfeffffffff, 0x09a1d80553bda402, 0x299d7d483339d808, 0x0000000073eda753}};
  // (t + 1) / 2.
  static constexpr Repr256 kTPlusOneDiv2{{0x7fff2dff80000000, 0x04d0ec02a9ded201, 0x94cebea4199cec04, 0x0000000039f6d3a9}};

  static constexpr bool kHasWideReduction = false;
};

// Fs: the field of order s, the prime order of Jubjub's large subgroup.
// s = 0x0e7db4ea6533afa906673b0101343b00a6682093ccc81082d0970e5ed6f72cb7
//   = 6554484396890773809930967563523245729705921265872317281365359162392183254199
struct FsParams {
  static constexpr std::size_t kLimbs = 4;
  static constexpr std::size_t kNumBits = 252;
  static constexpr std::size_t kCapacity = 251;
  static constexpr std::size_t kBytes = 32;
  static constexpr bool kBigEndianBytes = false;
  static constexpr Repr256 kModulus{{0xd0970e5ed6f72cb7, 0xa6682093ccc81082, 0x06673b0101343b00, 0x0e7db4ea6533afa9}};
  static constexpr Repr256 kR{{0x25f80bb3b99607d9, 0xf315d62f66b6e750, 0x932514eeeb8814f4, 0x09a6fc6f479155c6}};
  static constexpr Repr256 kR2{{0x67719aa495e57731, 0x51b0cef09ce3fc26, 0x69dab7fac026e9a5, 0x04f6547b8d127688}};
  static constexpr std::uint64_t kInv = 0x1ba3a358ef788ef9;
  static constexpr bool kHasCharacteristic = true;
  // Random sampling clears the four spare top bits of limb 3.
  static constexpr bool kHasRandom = true;
  static constexpr std::uint64_t kTopLimbMask = 0x0fffffffffffffff;

  static constexpr bool kHasSqrt = false;
  // to_scalar: 64 bytes reduced modulo s.
  static constexpr bool kHasWideReduction = true;
};

// Fq: the base field of BLS12-381.
// q = 0x1a0111ea397fe69a4b1ba7b6434bacd764774b84f38512bf6730d2a0f6b0f6241eabfffeb153ffffb9feffffffffaaab
//   = 4002409555221667393417789825735904156556882819939007885332058136124031650490837864442687629129015664037894272559787
struct FqParams {
  static constexpr std::size_t kLimbs = 6;
  static constexpr std::size_t kNumBits = 381;
  static constexpr std::size_t kCapacity = 380;
  static constexpr std::size_t kBytes = 48;
  // 48 bytes big-endian, as in the BLS12-381 point encodings.
  static constexpr bool kBigEndianBytes = true;
  static constexpr Repr384 kModulus{{0xb9feffffffffaaab, 0x1eabfffeb153ffff, 0x6730d2a0f6b0f624, 0x64774b84f38512bf,
                                     0x4b1ba7b6434bacd7, 0x1a0111ea397fe69a}};
  static constexpr Repr384 kR{{0x760900000002fffd, 0xebf4000bc40c0002, 0x5f48985753c758ba, 0x77ce585370525745,
                               0x5c071a97a256ec6d, 0x15f65ec3fa80e493}};
  static constexpr Repr384 kR2{{0xf4df1f341c341746, 0x0a76e6a609d104f1, 0x8de5476c4c95b6d5, 0x67eb88a9939d83c0,
                                0x9a793e85b519952d, 0x11988fe592cae3aa}};
  static constexpr std::uint64_t kInv = 0x89f3fffcfffcfffd;

  static constexpr bool kHasCharacteristic = false;
  static constexpr bool kHasRandom = false;
  static constexpr bool kHasSqrt = false;
  static constexpr bool kHasWideReduction = false;
};

}  // namespace kvolt::fields
