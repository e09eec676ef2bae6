// FF1.Encrypt, NIST SP 800-38G Algorithm 7, with the PRF of Algorithm 6 as
// AES-256 CBC-MAC under a zero IV.
//
// Numbers are kept as big-endian byte strings, which is what NUM, [x]^s and
// the PRF input use, and only ever multiplied or divided by powers of the
// radix up to 2^32: NUM_radix(B) is built by multiply-accumulate, and
// (NUM_radix(A) + y) mod radix^m is formed digit-wise from the m lowest radix
// digits of y (repeated division) plus A, dropping the carry out of the top
// digit. No general big-integer arithmetic is needed.
#include "primitives/ff1.hpp"

#include <algorithm>
#include <cstring>

#include "primitives/secret.hpp"
#include "util/error.hpp"

namespace kvolt::primitives {
namespace {

constexpr std::uint32_t kMaxRadix = 1u << 16;
constexpr std::uint64_t kMinDomain = 1000000;  // radix^minlen >= 10^6
constexpr std::uint64_t kMaxLen = 0xFFFFFFFFull;

using Big = std::vector<std::uint8_t>;  // big-endian, fixed width

// x = x * mult + add, mult <= 2^32; the value must fit x's width.
void mul_add(Big& x, std::uint64_t mult, std::uint64_t add) {
  std::uint64_t carry = add;
  for (std::size_t i = x.size(); i-- > 0;) {
    const std::uint64_t t = static_cast<std::uint64_t>(x[i]) * mult + carry;
    x[i] = static_cast<std::uint8_t>(t);
    carry = t >> 8;
  }
  // An invariant, true for every value: checking it reveals nothing.
  ensure(declassified(carry == 0), "FF1 number fits its width");
}

// x = x / divisor, divisor <= 2^32; returns x mod divisor.
std::uint64_t div_rem(Big& x, std::uint64_t divisor) {
  std::uint64_t rem = 0;
  for (auto& byte : x) {
    const std::uint64_t t = (rem << 8) | byte;
    byte = static_cast<std::uint8_t>(t / divisor);
    rem = t % divisor;
  }
  return rem;
}

// div_rem by 2^bits (bits <= 32) with shifts and masks: a division
// instruction's time can follow its operands, and the numbers hold secret
// data (the diversifier search encrypts under a secret key).
std::uint64_t shift_rem(Big& x, unsigned bits) {
  const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
  std::uint64_t rem = 0;
  for (auto& byte : x) {
    const std::uint64_t t = (rem << 8) | byte;
    byte = static_cast<std::uint8_t>(t >> bits);
    rem = t & mask;
  }
  return rem;
}

// Radix arithmetic in chunks of k digits, radix^k <= 2^32, so that building
// and splitting numbers takes one pass over the bytes per k digits rather
// than per digit.
struct RadixChunks {
  std::uint32_t radix;
  unsigned k = 0;           // digits per chunk
  unsigned shift = 0;       // log2(radix) when radix is a power of two, else 0
  std::uint64_t pow(unsigned digits) const {
    std::uint64_t p = 1;
    for (unsigned i = 0; i < digits; ++i) p *= radix;
    return p;
  }
  explicit RadixChunks(std::uint32_t r) : radix(r) {
    for (std::uint64_t p = r; p <= (1ull << 32); p *= r) ++k;
    if ((r & (r - 1)) == 0) {
      while ((1u << shift) < r) ++shift;
    }
  }
  // NUM_radix(digits), most significant first, into x (zeroed first).
  void num(Big& x, std::span<const std::uint32_t> digits) const {
    std::fill(x.begin(), x.end(), 0);
    for (std::size_t at = 0; at < digits.size();) {
      const unsigned take = static_cast<unsigned>(std::min<std::size_t>(k, digits.size() - at));
      std::uint64_t chunk = 0;
      for (unsigned j = 0; j < take; ++j) chunk = chunk * radix + digits[at + j];
      mul_add(x, pow(take), chunk);
      at += take;
    }
  }
  // The m lowest radix digits of x, least significant first; x is consumed.
  void low_digits(Big& x, std::size_t m, std::vector<std::uint32_t>& out) const {
    out.resize(m);
    for (std::size_t at = 0; at < m;) {
      const unsigned take = static_cast<unsigned>(std::min<std::size_t>(k, m - at));
      std::uint64_t chunk = shift != 0 ? shift_rem(x, shift * take) : div_rem(x, pow(take));
      for (unsigned j = 0; j < take; ++j) {
        if (shift != 0) {
          out[at + j] = static_cast<std::uint32_t>(chunk & (radix - 1));
          chunk >>= shift;
        } else {
          out[at + j] = static_cast<std::uint32_t>(chunk % radix);
          chunk /= radix;
        }
      }
      at += take;
    }
  }
};

// ceil(v * log2(radix)) computed exactly: the bit length of radix^v - 1.
std::size_t bits_for(const RadixChunks& rc, std::size_t v) {
  unsigned lg = 0;
  while ((1ull << lg) < rc.radix) ++lg;  // radix <= 2^lg, so radix^v <= 2^(lg v)
  Big x(lg * v / 8 + 1, 0);
  x.back() = 1;
  for (std::size_t at = 0; at < v;) {
    const unsigned take = static_cast<unsigned>(std::min<std::size_t>(rc.k, v - at));
    mul_add(x, rc.pow(take), 0);
    at += take;
  }
  // Subtract one (x >= 2 since radix >= 2 and v >= 1).
  for (std::size_t i = x.size(); i-- > 0;) {
    if (x[i]-- != 0) break;
  }
  std::size_t i = 0;
  while (i < x.size() && x[i] == 0) ++i;
  if (i == x.size()) return 0;
  std::size_t bits = (x.size() - i - 1) * 8;
  for (std::uint8_t top = x[i]; top != 0; top >>= 1) ++bits;
  return bits;
}

void xor_into(AesBlock& acc, const std::uint8_t* block) {
  for (std::size_t i = 0; i < kAesBlockBytes; ++i) acc[i] ^= block[i];
}

}  // namespace

Ff1::Ff1(std::span<const std::uint8_t, 32> key, std::uint32_t radix) : aes_(key), radix_(radix) {
  ensure(radix >= 2 && radix <= kMaxRadix, "FF1 radix in 2..2^16");
}

std::vector<std::uint32_t> Ff1::encrypt(std::span<const std::uint32_t> numerals,
                                        std::span<const std::uint8_t> tweak) const {
  const std::size_t n = numerals.size();
  const std::size_t t = tweak.size();
  {
    std::uint64_t domain = 1;
    for (std::size_t i = 0; i < n && domain < kMinDomain; ++i) domain *= radix_;
    ensure(n >= 2 && domain >= kMinDomain, "FF1 input length at least minlen");
  }
  ensure(n <= kMaxLen, "FF1 input length at most 2^32 - 1");
  ensure(t <= kMaxLen, "FF1 tweak length at most 2^32 - 1");
  for (auto x : numerals) ensure(x < radix_, "FF1 numeral below the radix");

  // Steps 1-4.
  const std::size_t u = n / 2;
  const std::size_t v = n - u;
  std::vector<std::uint32_t> a(numerals.begin(), numerals.begin() + u);
  std::vector<std::uint32_t> b(numerals.begin() + u, numerals.end());
  const RadixChunks rc(radix_);
  const std::size_t b_len = (bits_for(rc, v) + 7) / 8;
  const std::size_t d = 4 * ((b_len + 3) / 4) + 4;

  // Step 5: P = [1][2][1] [radix]^3 [10] [u mod 256] [n]^4 [t]^4.
  AesBlock p{1, 2, 1,
             static_cast<std::uint8_t>(radix_ >> 16), static_cast<std::uint8_t>(radix_ >> 8),
             static_cast<std::uint8_t>(radix_),
             10, static_cast<std::uint8_t>(u),
             static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
             static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n),
             static_cast<std::uint8_t>(t >> 24), static_cast<std::uint8_t>(t >> 16),
             static_cast<std::uint8_t>(t >> 8), static_cast<std::uint8_t>(t)};
  // The CBC-MAC of P is the same every round.
  const AesBlock mac_p = aes_.encrypt_block(p);

  // Q = T || 0^((-t-b-1) mod 16) || [i] || [NUM_radix(B)]^b; only the last
  // b + 1 bytes change between rounds.
  const std::size_t zeros = (16 - (t + b_len + 1) % 16) % 16;
  std::vector<std::uint8_t> q(t + zeros + 1 + b_len, 0);
  if (t != 0) std::memcpy(q.data(), tweak.data(), t);
  const std::size_t round_at = t + zeros;

  Big num_b(b_len);
  Big y(d);
  std::vector<std::uint32_t> y_digits;
  for (unsigned i = 0; i < 10; ++i) {
    // 6.i: Q.
    q[round_at] = static_cast<std::uint8_t>(i);
    rc.num(num_b, b);
    std::memcpy(q.data() + round_at + 1, num_b.data(), b_len);

    // 6.ii: R = PRF(P || Q).
    AesBlock r = mac_p;
    for (std::size_t off = 0; off < q.size(); off += kAesBlockBytes) {
      xor_into(r, q.data() + off);
      r = aes_.encrypt_block(r);
    }

    // 6.iii-iv: S = first d bytes of R || CIPH(R xor [1]^16) || ...; y = NUM(S).
    for (std::size_t j = 0; j * kAesBlockBytes < d; ++j) {
      AesBlock block = r;
      if (j != 0) {
        for (std::size_t k = 0; k < 8; ++k) block[15 - k] ^= static_cast<std::uint8_t>(j >> (8 * k));
        block = aes_.encrypt_block(block);
      }
      const std::size_t take = std::min(kAesBlockBytes, d - j * kAesBlockBytes);
      std::memcpy(y.data() + j * kAesBlockBytes, block.data(), take);
    }

    // 6.v-vii: C = STR^m_radix((NUM_radix(A) + y) mod radix^m), m = |A|.
    const std::size_t m = a.size();
    rc.low_digits(y, m, y_digits);  // y mod radix^m, least significant digit first
    std::uint32_t carry = 0;
    for (std::size_t k = 0; k < m; ++k) {
      const std::size_t pos = m - 1 - k;
      const std::uint32_t s = a[pos] + y_digits[k] + carry;
      // s < 2 radix <= 2^17: s - radix wraps (top bit set) exactly when s < radix.
      // No branch: the digits follow the key.
      carry = ((s - radix_) >> 31) ^ 1;
      a[pos] = s - carry * radix_;
    }

    // 6.viii-ix: A = B, B = C.
    std::swap(a, b);
  }

  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::uint8_t> Ff1::encrypt_bits(std::span<const std::uint8_t> bytes) const {
  ensure(radix_ == 2, "FF1 bit-string encryption uses radix 2");
  std::vector<std::uint32_t> bits(bytes.size() * 8);
  for (std::size_t i = 0; i < bits.size(); ++i) bits[i] = (bytes[i / 8] >> (i % 8)) & 1;
  const std::vector<std::uint32_t> out_bits = encrypt(bits, {});
  std::vector<std::uint8_t> out(bytes.size(), 0);
  for (std::size_t i = 0; i < out_bits.size(); ++i) {
    out[i / 8] |= static_cast<std::uint8_t>(out_bits[i] << (i % 8));
  }
  return out;
}

}  // namespace kvolt::primitives
