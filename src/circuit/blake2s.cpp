/*
 * Builds the constraints of a BLAKE2s hash over bits that may be circuit variables. blake2s sets
 * up the chaining state h from constants, cuts the input into padded blocks of 16 words, and
 * passes them in order to compress, which updates h in place. Within a block, mix does the
 * additions through a shared EqualityBatcher and the XORs directly on the constraint system. The
 * shape depends on the input's length and on which bits are constants, and the order of operations
 * fixes the order of allocations.
 */
#include "circuit/blake2s.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "circuit/equality_batcher.hpp"
#include "circuit/word32.hpp"
#include "util/bytes.hpp"

namespace kvolt::circuit {

namespace {

// RFC 7693 section 2.6 and 2.7.
constexpr std::array<std::uint32_t, 8> kIv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                              0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// Row r is the order in which round r reads the 16 message words; each mix call takes two
// neighbouring entries, so a round uses every word exactly once.
constexpr std::uint8_t kSigma[10][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
};

// The G mixing function (RFC 7693 section 3.1) with rotations 16, 12, 8, 7.
void mix(EqualityBatcher& batcher, std::array<Word32, 16>& v, int a, int b, int c, int d, const Word32& x,
         const Word32& y) {
  ConstraintSystem& cs = batcher.cs();
  v[a] = Word32::addmany(batcher, std::array<Word32, 3>{v[a], v[b], x});
  v[d] = Word32::xor_(cs, v[d], v[a]).rotr(16);
  v[c] = Word32::addmany(batcher, std::array<Word32, 2>{v[c], v[d]});
  v[b] = Word32::xor_(cs, v[b], v[c]).rotr(12);
  v[a] = Word32::addmany(batcher, std::array<Word32, 3>{v[a], v[b], y});
  v[d] = Word32::xor_(cs, v[d], v[a]).rotr(8);
  v[c] = Word32::addmany(batcher, std::array<Word32, 2>{v[c], v[d]});
  v[b] = Word32::xor_(cs, v[b], v[c]).rotr(7);
}

// Runs the ten rounds on one block and folds the result into h. t is the number of message bytes
// hashed up to and including this block, without padding.
void compress(ConstraintSystem& cs, std::array<Word32, 8>& h, const std::array<Word32, 16>& m, std::uint64_t t,
              bool final_block) {
  std::array<Word32, 16> v;
  for (int i = 0; i < 8; ++i) v[i] = h[i];
  for (int i = 0; i < 8; ++i) v[8 + i] = Word32::constant(kIv[i]);

  v[12] = Word32::xor_(cs, v[12], Word32::constant(static_cast<std::uint32_t>(t)));
  v[13] = Word32::xor_(cs, v[13], Word32::constant(static_cast<std::uint32_t>(t >> 32)));
  if (final_block) v[14] = Word32::xor_(cs, v[14], Word32::constant(0xFFFFFFFF));

  {
    Namespace ns(cs, "rounds");
    // Each of the 80 mix calls makes four additions, so 320 additions go through this one batcher;
    // finish must come after the last of them.
    EqualityBatcher batcher(cs);
    for (int i = 0; i < 10; ++i) {
      Namespace round(cs, "round", i);
      const std::uint8_t* s = kSigma[i % 10];
      // These four calls mix the columns of the 4x4 state and the next four its diagonals, which
      // read the words the columns have just replaced.
      mix(batcher, v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
      mix(batcher, v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
      mix(batcher, v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
      mix(batcher, v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
      mix(batcher, v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
      mix(batcher, v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
      mix(batcher, v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
      mix(batcher, v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
    }
    batcher.finish();
  }

  for (int i = 0; i < 8; ++i) {
    Namespace ns(cs, "h", i);
    // h[i] is combined with v[i] first and v[i + 8] second; swapping them gives the same digest
    // but different variables and constraints.
    h[i] = Word32::xor_(cs, Word32::xor_(cs, h[i], v[i]), v[i + 8]);
  }
}

}  // namespace

std::vector<BoolTerm> blake2s(ConstraintSystem& cs, std::span<const BoolTerm> input, std::string_view personal) {
  ensure(input.size() % 8 == 0, "BLAKE2s input length is a multiple of 8 bits");
  ensure(personal.size() == 8, "BLAKE2s personalisation is 8 bytes");
  const auto* p = reinterpret_cast<const std::uint8_t*>(personal.data());

  std::array<Word32, 8> h;
  // Parameter block word 0: digest length 32, key length 0, fanout 1, depth 1.
  h[0] = Word32::constant(0x6A09E667 ^ 0x01010000 ^ 32);
  for (int i = 1; i < 6; ++i) h[i] = Word32::constant(kIv[i]);
  // The personalisation fills words 6 and 7 of the parameter block, four little-endian bytes each,
  // so it changes only these two starting words.
  h[6] = Word32::constant(kIv[6] ^ util::load_u32_le(p));
  h[7] = Word32::constant(kIv[7] ^ util::load_u32_le(p + 4));

  // Blocks of 16 words; a short last word is padded with false bits and a
  // short last block with zero words. No input is one zero block.
  std::vector<std::array<Word32, 16>> blocks;
  // Rounds up to whole blocks of 512 bits: 512 bits give 1023 / 512 = 1 block, and 520 bits give
  // 1031 / 512 = 2.
  const std::size_t block_count = input.empty() ? 1 : (input.size() + 511) / 512;
  for (std::size_t bi = 0; bi < block_count; ++bi) {
    std::array<Word32, 16> block;
    for (std::size_t w = 0; w < 16; ++w) {
      std::array<BoolTerm, 32> word{};  // Constant(false)
      for (std::size_t j = 0; j < 32; ++j) {
        const std::size_t k = bi * 512 + w * 32 + j;
        // With 520 input bits, the second block takes its first 8 bits from the input (k = 512 to
        // 519) and keeps the other 504 as constant false.
        if (k < input.size()) word[j] = input[k];
      }
      block[w] = Word32::from_bits(word);
    }
    blocks.push_back(block);
  }

  for (std::size_t bi = 0; bi < blocks.size(); ++bi) {
    Namespace ns(cs, "block", bi);
    const bool last = bi + 1 == blocks.size();
    // The last block counts the real input bytes, not the padding: for 520 bits t is 64 and then
    // 65, and for empty input it is 0.
    const std::uint64_t t = last ? input.size() / 8 : 64 * (bi + 1);
    compress(cs, h, blocks[bi], t, last);
  }

  std::vector<BoolTerm> out;
  out.reserve(256);
  for (const Word32& w : h) out.insert(out.end(), w.bits.begin(), w.bits.end());
  return out;
}

}  // namespace kvolt::circuit
