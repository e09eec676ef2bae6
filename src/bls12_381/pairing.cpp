#include "bls12_381/pairing.hpp"

#include <vector>

namespace kvolt::bls12_381 {

namespace {

// |x| and |x|/2 for the curve parameter x = −0xd201000000010000.
constexpr std::uint64_t kX = 0xd201000000010000;
constexpr std::uint64_t kXHalf = 0x6900800000008000;
// The loop runs over bits 61..0 of |x|/2; bit 62, the leading one, is skipped.
constexpr int kLoopTopBit = 61;

struct JacobianG2 {
  Fq2 x, y, z;
};

// Doubling step on R = (X, Y, Z); returns the tangent line's coefficients.
// Results are finished in place in their destinations: copying a just-stored
// value stalls on store-to-load forwarding (see Fp's operators).
LineCoefficients doubling_step(JacobianG2& r) {
  const Fq2 t0 = r.x.squared();                    // t0 = X²
  const Fq2 t1 = r.y.squared();                    // t1 = Y²
  const Fq2 t2 = t1.squared();                     // t2 = t1²
  Fq2 t3 = t1 + r.x;                               // t3 = 2·((t1 + X)² − t0 − t2)
  t3.square_in_place();
  t3.sub_assign(t0);
  t3.sub_assign(t2);
  t3.double_in_place();
  Fq2 t4 = t0.doubled();                           // t4 = 3·t0
  t4.add_assign(t0);
  const Fq2 t6 = r.x + t4;                         // t6 = X + t4
  const Fq2 t5 = t4.squared();                     // t5 = t4²
  const Fq2 zz = r.z.squared();                    // zz = Z²

  r.x = t3;                                        // X ← t5 − 2·t3
  r.x.double_in_place();
  r.x.negate();
  r.x.add_assign(t5);
  r.z.add_assign(r.y);                             // Z ← (Z + Y)² − t1 − zz
  r.z.square_in_place();
  r.z.sub_assign(t1);
  r.z.sub_assign(zz);
  Fq2 t2x8 = t2.doubled();                         // Y ← (t3 − X)·t4 − 8·t2
  t2x8.double_in_place();
  t2x8.double_in_place();
  r.y = t3;
  r.y.sub_assign(r.x);
  r.y.mul_assign(t4);
  r.y.sub_assign(t2x8);

  LineCoefficients line;
  line.a = zz;                                     // a = 2·Z·zz (new Z)
  line.a.mul_assign(r.z);
  line.a.double_in_place();
  line.b = t4;                                     // b = −2·t4·zz
  line.b.mul_assign(zz);
  line.b.double_in_place();
  line.b.negate();
  Fq2 t1x4 = t1.doubled();                         // c = (t6² − t0 − t5) − 4·t1
  t1x4.double_in_place();
  line.c = t6;
  line.c.square_in_place();
  line.c.sub_assign(t0);
  line.c.sub_assign(t5);
  line.c.sub_assign(t1x4);
  return line;
}

// Addition step R ← R + Q for affine Q = (xq, yq); returns the chord's coefficients.
LineCoefficients addition_step(JacobianG2& r, const G2Affine& q) {
  const Fq2 zz = r.z.squared();                    // zz = Z²
  const Fq2 yy = q.y.squared();                    // yy = yq²
  const Fq2 t0 = zz * q.x;                         // t0 = zz·xq
  const Fq2 t1 = ((q.y + r.z).squared() - yy - zz) * zz;  // t1 = ((yq + Z)² − yy − zz)·zz
  const Fq2 t2 = t0 - r.x;                         // t2 = t0 − X
  const Fq2 t3 = t2.squared();                     // t3 = t2²
  Fq2 t4 = t3.doubled();                           // t4 = 4·t3
  t4.double_in_place();
  const Fq2 t5 = t4 * t2;                          // t5 = t4·t2
  const Fq2 t6 = t1 - r.y.doubled();               // t6 = t1 − 2·Y
  Fq2 t9 = t6 * q.x;                               // t9 = t6·xq
  const Fq2 t7 = t4 * r.x;                         // t7 = t4·X

  r.x = t6.squared() - t5 - t7.doubled();          // X ← t6² − t5 − 2·t7
  r.z = (r.z + t2).squared() - zz - t3;            // Z ← (Z + t2)² − zz − t3
  Fq2 t10 = q.y + r.z;                             // t10 = yq + Z (new Z)
  const Fq2 t8 = (t7 - r.x) * t6;                  // t8 = (t7 − X)·t6
  r.y = t8 - (r.y * t5).doubled();                 // Y ← t8 − 2·Y·t5 (old Y)

  t10 = t10.squared() - yy - r.z.squared();        // t10 ← t10² − yy − Z²
  t9 = t9.doubled() - t10;                         // t9 ← 2·t9 − t10

  LineCoefficients line;
  line.a = r.z.doubled();                          // a = 2·Z
  line.b = -t6.doubled();                          // b = −2·t6
  line.c = t9;                                     // c = t9
  return line;
}

// f ← f · ℓ(P) for the line's sparse value at P = (xp, yp): c at component 0,
// b·xp at component 1 and a·yp at component 4.
void evaluate_line(Fq12& f, const LineCoefficients& line, const G1Affine& p) {
  Fq2 b = line.b;
  b.mul_by_fq(p.x);
  Fq2 a = line.a;
  a.mul_by_fq(p.y);
  f.mul_line(line.c, b, a);
}

// conjugate(y^e) with cyclotomic squarings, for y in the cyclotomic subgroup
// (where conjugation is inversion, accounting for the negative x). Starts
// from y at the leading bit of e (e ≠ 0), so no multiplication by one.
Fq12 exp_by_x(const Fq12& y, std::uint64_t e) {
  Fq12 acc = y;
  for (int i = 62 - __builtin_clzll(e); i >= 0; --i) {
    acc.cyclotomic_square();
    if ((e >> i) & 1) acc.mul_assign(y);
  }
  acc.conjugate();
  return acc;
}

}  // namespace

PreparedG2 prepare_g2(const G2Affine& q) {
  PreparedG2 out;
  if (q.infinity) return out;
  out.infinity = false;
  out.coeffs.reserve(kPreparedG2Lines);
  JacobianG2 r{q.x, q.y, Fq2::one()};
  for (int i = kLoopTopBit; i >= 0; --i) {
    out.coeffs.push_back(doubling_step(r));
    if ((kXHalf >> i) & 1) out.coeffs.push_back(addition_step(r, q));
  }
  out.coeffs.push_back(doubling_step(r));
  return out;
}

Fq12 miller_product(std::span<const MillerPair> pairs) {
  // Pairs with a neutral point contribute one and are dropped.
  std::vector<MillerPair> live;
  live.reserve(pairs.size());
  for (const MillerPair& pair : pairs) {
    if (pair.p->infinity || pair.q->infinity) continue;
    ensure(pair.q->coeffs.size() == kPreparedG2Lines, "prepared G2 point has 68 line coefficients");
    live.push_back(pair);
  }

  Fq12 f = Fq12::one();
  std::size_t cursor = 0;  // the same for every pair: all share one line schedule
  for (int i = kLoopTopBit; i >= 0; --i) {
    for (const MillerPair& pair : live) evaluate_line(f, pair.q->coeffs[cursor], *pair.p);
    ++cursor;
    if ((kXHalf >> i) & 1) {
      for (const MillerPair& pair : live) evaluate_line(f, pair.q->coeffs[cursor], *pair.p);
      ++cursor;
    }
    f.square_in_place();
  }
  for (const MillerPair& pair : live) evaluate_line(f, pair.q->coeffs[cursor], *pair.p);
  f.conjugate();  // x is negative
  return f;
}

std::optional<Fq12> final_power(const Fq12& f) {
  // Easy part: r = f^((q⁶ − 1)(q² + 1)).
  const Fq12 f1 = f.conjugated();
  std::optional<Fq12> f2 = f.inverse_vartime();
  if (!f2) return std::nullopt;
  Fq12 r = f1 * *f2;  // f^(q⁶ − 1)
  *f2 = r;
  r.frobenius_map(2);
  r.mul_assign(*f2);  // ·f^(q² + 1)

  // Hard part, (q⁴ − q² + 1)/r, by exponentiations by x and Frobenius maps.
  Fq12 y0 = r;
  y0.cyclotomic_square();                    // y0 = r²
  Fq12 y1 = exp_by_x(y0, kX);                // y1 = exp_by_x(y0, |x|)
  Fq12 y2 = exp_by_x(y1, kXHalf);            // y2 = exp_by_x(y1, |x|/2)
  Fq12 y3 = r.conjugated();                  // y3 = conjugate(r)
  y1 = (y1 * y3).conjugated() * y2;          // y1 = conjugate(y1·y3)·y2
  y2 = exp_by_x(y1, kX);                     // y2 = exp_by_x(y1, |x|)
  y3 = exp_by_x(y2, kX);                     // y3 = exp_by_x(y2, |x|)
  y1.conjugate();                            // y1 = conjugate(y1)
  y3.mul_assign(y1);                         // y3 = y3·y1
  y1.conjugate();                            // y1 = conjugate(y1)
  y1.frobenius_map(3);                       // y1 = Frobenius³(y1)
  y2.frobenius_map(2);                       // y2 = Frobenius²(y2)
  y1.mul_assign(y2);                         // y1 = y1·y2
  y2 = exp_by_x(y3, kX);                     // y2 = exp_by_x(y3, |x|)
  y2.mul_assign(y0);                         // y2 = y2·y0·r
  y2.mul_assign(r);
  y1.mul_assign(y2);                         // y1 = y1·y2
  y2 = y3;                                   // y2 = Frobenius¹(y3)
  y2.frobenius_map(1);
  y1.mul_assign(y2);                         // y1 = y1·y2
  return y1;
}

Fq12 pairing(const G1Affine& p, const G2Affine& q) {
  const PreparedG2 prepared = prepare_g2(q);
  const MillerPair pair{&p, &prepared};
  std::optional<Fq12> result = final_power(miller_product(std::span<const MillerPair>(&pair, 1)));
  if (!result) internal_failure("pairing: final exponentiation of zero");
  return *result;
}

}  // namespace kvolt::bls12_381
