#include "bls12_381/fq6.hpp"

#include "bls12_381/tower_constants.hpp"

namespace kvolt::bls12_381 {

// Fq6 Frobenius coefficients, Montgomery limbs (least significant first) of
// C1[i] = ξ^((q^i − 1)/3) and C2[i] = ξ^((2·q^i − 2)/3), i = 0..5. Raising
// c·v to q^i gives c^(q^i)·v^(q^i) = c^(q^i)·C1[i]·v, since v³ = ξ.
constexpr Fq2 kFq6FrobeniusC1[6] = {
    // i = 0
    Fq2{fq_mont({0x760900000002fffd, 0xebf4000bc40c0002, 0x5f48985753c758ba, 0x77ce585370525745, 0x5c071a97a256ec6d, 0x15f65ec3fa80e493}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 1
    Fq2{fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000}),
        fq_mont({0xcd03c9e48671f071, 0x5dab22461fcda5d2, 0x587042afd3851b95, 0x8eb60ebe01bacb9e, 0x03f97d6e83d050d2, 0x18f0206554638741})},
    // i = 2
    Fq2{fq_mont({0x30f1361b798a64e8, 0xf3b8ddab7ece5a2a, 0x16a8ca3ac61577f7, 0xc26a2ff874fd029b, 0x3636b76660701c6e, 0x051ba4ab241b6160}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 3
    Fq2{fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000}),
        fq_mont({0x760900000002fffd, 0xebf4000bc40c0002, 0x5f48985753c758ba, 0x77ce585370525745, 0x5c071a97a256ec6d, 0x15f65ec3fa80e493})},
    // i = 4
    Fq2{fq_mont({0xcd03c9e48671f071, 0x5dab22461fcda5d2, 0x587042afd3851b95, 0x8eb60ebe01bacb9e, 0x03f97d6e83d050d2, 0x18f0206554638741}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 5
    Fq2{fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000}),
        fq_mont({0x30f1361b798a64e8, 0xf3b8ddab7ece5a2a, 0x16a8ca3ac61577f7, 0xc26a2ff874fd029b, 0x3636b76660701c6e, 0x051ba4ab241b6160})},
};
constexpr Fq2 kFq6FrobeniusC2[6] = {
    // i = 0
    Fq2{fq_mont({0x760900000002fffd, 0xebf4000bc40c0002, 0x5f48985753c758ba, 0x77ce585370525745, 0x5c071a97a256ec6d, 0x15f65ec3fa80e493}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 1
    Fq2{fq_mont({0x890dc9e4867545c3, 0x2af322533285a5d5, 0x50880866309b7e2c, 0xa20d1b8c7e881024, 0x14e4f04fe2db9068, 0x14e56d3f1564853a}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 2
    Fq2{fq_mont({0xcd03c9e48671f071, 0x5dab22461fcda5d2, 0x587042afd3851b95, 0x8eb60ebe01bacb9e, 0x03f97d6e83d050d2, 0x18f0206554638741}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 3
    Fq2{fq_mont({0x43f5fffffffcaaae, 0x32b7fff2ed47fffd, 0x07e83a49a2e99d69, 0xeca8f3318332bb7a, 0xef148d1ea0f4c069, 0x040ab3263eff0206}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 4
    Fq2{fq_mont({0x30f1361b798a64e8, 0xf3b8ddab7ece5a2a, 0x16a8ca3ac61577f7, 0xc26a2ff874fd029b, 0x3636b76660701c6e, 0x051ba4ab241b6160}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
    // i = 5
    Fq2{fq_mont({0xecfb361b798dba3a, 0xc100ddb891865a2c, 0x0ec08ff1232bda8e, 0xd5c13cc6f1ca4721, 0x47222a47bf7b5c04, 0x0110f184e51c5f59}),
        fq_mont({0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000, 0x0000000000000000})},
};

Fq6& Fq6::add_assign(const Fq6& o) {
  c0.add_assign(o.c0);
  c1.add_assign(o.c1);
  c2.add_assign(o.c2);
  return *this;
}

Fq6& Fq6::sub_assign(const Fq6& o) {
  c0.sub_assign(o.c0);
  c1.sub_assign(o.c1);
  c2.sub_assign(o.c2);
  return *this;
}

Fq6& Fq6::double_in_place() {
  c0.double_in_place();
  c1.double_in_place();
  c2.double_in_place();
  return *this;
}

Fq6& Fq6::negate() {
  c0.negate();
  c1.negate();
  c2.negate();
  return *this;
}

// A = a0·b0, B = a1·b1, C = a2·b2;
// c0 = ((a1 + a2)(b1 + b2) − B − C)·ξ + A;
// c1 = (a0 + a1)(b0 + b1) − A − B + C·ξ;
// c2 = (a0 + a2)(b0 + b2) − A + B − C.
// c2 is computed in place and c0, c1 copied from values finished a whole
// product earlier: copying a just-stored element stalls on store-to-load
// forwarding (see Fp's operators). o may be *this.
Fq6& Fq6::mul_assign(const Fq6& o) {
  const Fq2 A = c0 * o.c0;
  const Fq2 B = c1 * o.c1;
  const Fq2 C = c2 * o.c2;
  const Fq2 b02 = o.c0 + o.c2;

  Fq2 t0 = c1 + c2;
  t0.mul_assign(o.c1 + o.c2);
  t0.sub_assign(B);
  t0.sub_assign(C);
  t0.mul_by_nonresidue();
  t0.add_assign(A);

  Fq2 t1 = c0 + c1;
  t1.mul_assign(o.c0 + o.c1);
  t1.sub_assign(A);
  t1.sub_assign(B);
  Fq2 cx = C;
  cx.mul_by_nonresidue();
  t1.add_assign(cx);

  c2.add_assign(c0);
  c2.mul_assign(b02);
  c2.sub_assign(A);
  c2.add_assign(B);
  c2.sub_assign(C);

  c0 = t0;
  c1 = t1;
  return *this;
}

// s0 = a0², s1 = 2·a0·a1, s2 = (a0 − a1 + a2)², s3 = 2·a1·a2, s4 = a2²;
// c0 = s3·ξ + s0, c1 = s4·ξ + s1, c2 = s1 + s2 + s3 − s0 − s4.
Fq6& Fq6::square_in_place() {
  const Fq2 s0 = c0.squared();
  const Fq2 s1 = (c0 * c1).doubled();
  const Fq2 s2 = (c0 - c1 + c2).squared();
  const Fq2 s3 = (c1 * c2).doubled();
  const Fq2 s4 = c2.squared();

  c0 = s3;
  c0.mul_by_nonresidue();
  c0.add_assign(s0);

  c1 = s4;
  c1.mul_by_nonresidue();
  c1.add_assign(s1);

  c2 = s1 + s2 + s3 - s0 - s4;
  return *this;
}

Fq6& Fq6::mul_by_v() {
  const Fq2 t = c2;
  c2 = c1;
  c1 = c0;
  c0 = t;
  c0.mul_by_nonresidue();
  return *this;
}

// B = a1·b1; c0 = ((a1 + a2)·b1 − B)·ξ; c1 = (a0 + a1)·b1 − B; c2 = B.
// In place as mul_assign; b1 may be a component of *this.
Fq6& Fq6::mul_middle(const Fq2& b1_in) {
  const Fq2 b1 = b1_in;
  const Fq2 B = c1 * b1;

  c2.add_assign(c1);
  c2.mul_assign(b1);
  c2.sub_assign(B);
  c2.mul_by_nonresidue();  // the new c0, held in c2 for now

  c1.add_assign(c0);
  c1.mul_assign(b1);
  c1.sub_assign(B);

  c0 = c2;
  c2 = B;
  return *this;
}

// A = a0·b0, B = a1·b1; c0 = ((a1 + a2)·b1 − B)·ξ + A;
// c1 = (a0 + a1)(b0 + b1) − A − B; c2 = (a0 + a2)·b0 − A + B.
// In place as mul_assign; b0, b1 may be components of *this.
Fq6& Fq6::mul_low_pair(const Fq2& b0_in, const Fq2& b1_in) {
  const Fq2 b0 = b0_in, b1 = b1_in;
  const Fq2 A = c0 * b0;
  const Fq2 B = c1 * b1;

  Fq2 t0 = c1 + c2;
  t0.mul_assign(b1);
  t0.sub_assign(B);
  t0.mul_by_nonresidue();
  t0.add_assign(A);

  Fq2 t1 = c0 + c1;
  t1.mul_assign(b0 + b1);
  t1.sub_assign(A);
  t1.sub_assign(B);

  c2.add_assign(c0);
  c2.mul_assign(b0);
  c2.sub_assign(A);
  c2.add_assign(B);

  c0 = t0;
  c1 = t1;
  return *this;
}

Fq6& Fq6::frobenius_map(std::size_t power) {
  c0.frobenius_map(power);
  c1.frobenius_map(power);
  c2.frobenius_map(power);
  c1.mul_assign(kFq6FrobeniusC1[power % 6]);
  c2.mul_assign(kFq6FrobeniusC2[power % 6]);
  return *this;
}

// t0 = a0² − a1·a2·ξ, t1 = a2²·ξ − a0·a1, t2 = a1² − a0·a2,
// n = (a2·t1 + a1·t2)·ξ + a0·t0; result (t0, t1, t2)·n⁻¹.
std::optional<Fq6> Fq6::inverse_vartime() const {
  Fq2 t0 = c1 * c2;
  t0.mul_by_nonresidue();
  t0 = c0.squared() - t0;

  Fq2 t1 = c2.squared();
  t1.mul_by_nonresidue();
  t1.sub_assign(c0 * c1);

  Fq2 t2 = c1.squared() - c0 * c2;

  Fq2 n = c2 * t1 + c1 * t2;
  n.mul_by_nonresidue();
  n.add_assign(c0 * t0);

  std::optional<Fq2> m = n.inverse_vartime();
  if (!m) return std::nullopt;
  return Fq6{t0 * *m, t1 * *m, t2 * *m};
}

}  // namespace kvolt::bls12_381
