#include "bls12_381/fq12.hpp"

#include "bls12_381/tower_constants.hpp"

namespace kvolt::bls12_381 {

// Fq12 Frobenius coefficients, Montgomery limbs (least significant first) of
// C1[i] = ξ^((q^i − 1)/6), i = 0..11: raising c·w to q^i gives
// c^(q^i)·w^(q^i) = c^(q^i)·C1[i]·w, since w⁶ = ξ.
constexpr Fq2 kFq12FrobeniusC1[12] = {
    // i = 0
    Fq2{fq_mont({0x760900000002fffd, 0xebf4000bc40c0002, 0x5f48985753c758ba, 0x77ce585370525745, 0x5c071a97a256ec6d, 0x15f65ec3fa80e493}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 1
    Fq2{fq_mont({0x07089552b319d465, 0xc6695f92b50a8313, 0x97e83cccd117228f, 0xa35baecab2dc29ee, 0x1ce393ea5daace4d, 0x08f2220fb0fb66eb}),
        fq_mont({0xb2f66aad4ce5d646, 0x5842a06bfc497cec, 0xcf4895d42599d394, 0xc11b9cba40a8e8d0, 0x2e3813cbe5a0de89, 0x110eefda88847faf})},
    // i = 2
    Fq2{fq_mont({0xecfb361b798dba3a, 0xc100ddb891865a2c, 0x0ec08ff1232bda8e, 0xd5c13cc6f1ca4721, 0x47222a47bf7b5c04, 0x0110f184e51c5f59}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 3
    Fq2{fq_mont({0x3e2f585da55c9ad1, 0x4294213d86c18183, 0x382844c88b623732, 0x92ad2afd19103e18, 0x1d794e4fac7cf0b9, 0x0bd592fc7d825ec8}),
        fq_mont({0x7bcfa7a25aa30fda, 0xdc17dec12a927e7c, 0x2f088dd86b4ebef1, 0xd1ca2087da74d4a7, 0x2da2596696cebc1d, 0x0e2b7eedbbfd87d2})},
    // i = 4
    Fq2{fq_mont({0x30f1361b798a64e8, 0xf3b8ddab7ece5a2a, 0x16a8ca3ac61577f7, 0xc26a2ff874fd029b, 0x3636b76660701c6e, 0x051ba4ab241b6160}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 5
    Fq2{fq_mont({0x3726c30af242c66c, 0x7c2ac1aad1b6fe70, 0xa04007fbba4b14a2, 0xef517c3266341429, 0x0095ba654ed2226b, 0x02e370eccc86f7dd}),
        fq_mont({0x82d83cf50dbce43f, 0xa2813e53df9d018f, 0xc6f0caa53c65e181, 0x7525cf528d50fe95, 0x4a85ed50f4798a6b, 0x171da0fd6cf8eebd})},
    // i = 6
    Fq2{fq_mont({0x43f5fffffffcaaae, 0x32b7fff2ed47fffd, 0x07e83a49a2e99d69, 0xeca8f3318332bb7a, 0xef148d1ea0f4c069, 0x040ab3263eff0206}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 7
    Fq2{fq_mont({0xb2f66aad4ce5d646, 0x5842a06bfc497cec, 0xcf4895d42599d394, 0xc11b9cba40a8e8d0, 0x2e3813cbe5a0de89, 0x110eefda88847faf}),
        fq_mont({0x07089552b319d465, 0xc6695f92b50a8313, 0x97e83cccd117228f, 0xa35baecab2dc29ee, 0x1ce393ea5daace4d, 0x08f2220fb0fb66eb})},
    // i = 8
    Fq2{fq_mont({0xcd03c9e48671f071, 0x5dab22461fcda5d2, 0x587042afd3851b95, 0x8eb60ebe01bacb9e, 0x03f97d6e83d050d2, 0x18f0206554638741}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 9
    Fq2{fq_mont({0x7bcfa7a25aa30fda, 0xdc17dec12a927e7c, 0x2f088dd86b4ebef1, 0xd1ca2087da74d4a7, 0x2da2596696cebc1d, 0x0e2b7eedbbfd87d2}),
        fq_mont({0x3e2f585da55c9ad1, 0x4294213d86c18183, 0x382844c88b623732, 0x92ad2afd19103e18, 0x1d794e4fac7cf0b9, 0x0bd592fc7d825ec8})},
    // i = 10
    Fq2{fq_mont({0x890dc9e4867545c3, 0x2af322533285a5d5, 0x50880866309b7e2c, 0xa20d1b8c7e881024, 0x14e4f04fe2db9068, 0x14e56d3f1564853a}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 11
    Fq2{fq_mont({0x82d83cf50dbce43f, 0xa2813e53df9d018f, 0xc6f0caa53c65e181, 0x7525cf528d50fe95, 0x4a85ed50f4798a6b, 0x171da0fd6cf8eebd}),
        fq_mont({0x3726c30af242c66c, 0x7c2ac1aad1b6fe70, 0xa04007fbba4b14a2, 0xef517c3266341429, 0x0095ba654ed2226b, 0x02e370eccc86f7dd})},
};

Fq12& Fq12::add_assign(const Fq12& o) {
  c0.add_assign(o.c0);
  c1.add_assign(o.c1);
  return *this;
}

Fq12& Fq12::sub_assign(const Fq12& o) {
  c0.sub_assign(o.c0);
  c1.sub_assign(o.c1);
  return *this;
}

Fq12& Fq12::double_in_place() {
  c0.double_in_place();
  c1.double_in_place();
  return *this;
}

Fq12& Fq12::negate() {
  c0.negate();
  c1.negate();
  return *this;
}

// A = a0·b0, B = a1·b1; c1 = (a0 + a1)(b0 + b1) − A − B; c0 = B·v + A.
// Both halves are finished in place (copying a just-stored value stalls on
// store-to-load forwarding); o may be *this.
Fq12& Fq12::mul_assign(const Fq12& o) {
  const Fq6 A = c0 * o.c0;
  const Fq6 B = c1 * o.c1;
  const Fq6 bs = o.c0 + o.c1;
  c1.add_assign(c0);
  c1.mul_assign(bs);
  c1.sub_assign(A);
  c1.sub_assign(B);
  c0 = B;
  c0.mul_by_v();
  c0.add_assign(A);
  return *this;
}

// t = a0·a1; c0 = (a0 + a1·v)(a0 + a1) − t − t·v; c1 = 2·t.
Fq12& Fq12::square_in_place() {
  const Fq6 t = c0 * c1;
  Fq6 a1v = c1;
  a1v.mul_by_v();
  const Fq6 sum = c0 + c1;
  c0.add_assign(a1v);
  c0.mul_assign(sum);
  c0.sub_assign(t);
  Fq6 tv = t;
  tv.mul_by_v();
  c0.sub_assign(tv);
  c1 = t;
  c1.double_in_place();
  return *this;
}

Fq12& Fq12::conjugate() {
  c1.negate();
  return *this;
}

Fq12& Fq12::frobenius_map(std::size_t power) {
  c0.frobenius_map(power);
  c1.frobenius_map(power);
  const Fq2& k = kFq12FrobeniusC1[power % 12];
  c1.c0.mul_assign(k);
  c1.c1.mul_assign(k);
  c1.c2.mul_assign(k);
  return *this;
}

// A = mul_low_pair(a0; d0, d1); B = mul_middle(a1; d4);
// c1 = mul_low_pair(a0 + a1; d0, d1 + d4) − A − B; c0 = B·v + A.
Fq12& Fq12::mul_line(const Fq2& d0, const Fq2& d1, const Fq2& d4) {
  Fq6 A = c0;
  A.mul_low_pair(d0, d1);
  Fq6 B = c1;
  B.mul_middle(d4);
  const Fq2 d14 = d1 + d4;
  c1.add_assign(c0);
  c1.mul_low_pair(d0, d14);
  c1.sub_assign(A);
  c1.sub_assign(B);
  c0 = B;
  c0.mul_by_v();
  c0.add_assign(A);
  return *this;
}

namespace {

// Squaring in Fq4 = Fq2[s]/(s² − ξ): (a + b·s)² = (a² + b²·ξ) + ((a + b)² − a² − b²)·s.
// Requires c0, c1 distinct from a and b. Every step works in place on its
// destination: copying a just-computed element costs a stalled store-to-load
// forward (see Fp's operators).
void fq4_square(const Fq2& a, const Fq2& b, Fq2& c0, Fq2& c1) {
  const Fq2 t0 = a.squared();
  c1 = a;
  c1.add_assign(b);
  c1.square_in_place();
  c1.sub_assign(t0);
  c0 = b;
  c0.square_in_place();  // b²
  c1.sub_assign(c0);
  c0.mul_by_nonresidue();
  c0.add_assign(t0);
}

// z ← 3·t − 2·z = 2·(t − z) + t, in place.
void three_minus_twice(Fq2& z, const Fq2& t) {
  z.sub_assign(t);
  z.double_in_place();
  z.negate();
  z.add_assign(t);
}

// z ← 3·t + 2·z = 2·(t + z) + t, in place.
void three_plus_twice(Fq2& z, const Fq2& t) {
  z.add_assign(t);
  z.double_in_place();
  z.add_assign(t);
}

}  // namespace

// With s = w³ (s² = ξ), Fq12 = Fq4[w]/(w³ − s) and the Fq4 coefficients of
// 1, w, w² are (z0, z1) = (c0.c0, c1.c1), (z2, z3) = (c1.c0, c0.c2) and
// (z4, z5) = (c0.c1, c1.c2).
// For a cyclotomic element the square is, with (A0, A1) = (z0 + z1·s)²,
// (B0, B1) = (z2 + z3·s)² and (C0, C1) = (z4 + z5·s)²:
//   z0' = 3·A0 − 2·z0,    z1' = 3·A1 + 2·z1,
//   z2' = 3·C1·ξ + 2·z2,  z3' = 3·C0 − 2·z3,
//   z4' = 3·B0 − 2·z4,    z5' = 3·B1 + 2·z5.
Fq12& Fq12::cyclotomic_square() {
  const Fq2 z2 = c1.c0, z3 = c0.c2, z4 = c0.c1, z5 = c1.c2;
  Fq2 t0, t1;

  fq4_square(c0.c0, c1.c1, t0, t1);  // A
  three_minus_twice(c0.c0, t0);
  three_plus_twice(c1.c1, t1);

  fq4_square(z2, z3, t0, t1);  // B
  three_minus_twice(c0.c1, t0);
  three_plus_twice(c1.c2, t1);

  fq4_square(z4, z5, t0, t1);  // C
  t1.mul_by_nonresidue();
  three_plus_twice(c1.c0, t1);
  three_minus_twice(c0.c2, t0);
  return *this;
}

// n = a0² − a1²·v; result (a0·n⁻¹, −a1·n⁻¹).
std::optional<Fq12> Fq12::inverse_vartime() const {
  Fq6 t = c1.squared();
  t.mul_by_v();
  const Fq6 n = c0.squared() - t;
  std::optional<Fq6> m = n.inverse_vartime();
  if (!m) return std::nullopt;
  return Fq12{c0 * *m, -(c1 * *m)};
}

Fq12 Fq12::pow(std::span<const std::uint64_t> exponent) const {
  Fq12 acc = one();
  bool started = false;
  for (std::size_t i = exponent.size() * 64; i-- > 0;) {
    const bool bit = ((exponent[i / 64] >> (i % 64)) & 1) != 0;
    if (started) acc.square_in_place();
    else started = bit;
    if (bit) acc.mul_assign(*this);
  }
  return acc;
}

}  // namespace kvolt::bls12_381
