#include "bls12_381/point.hpp"

#include <cstring>
#include <string>

#include "bls12_381/fq2.hpp"
#include "bls12_381/g1.hpp"
#include "bls12_381/g2.hpp"
#include "bls12_381/scalar_mul.hpp"

namespace kvolt::bls12_381 {

namespace {

using Kind = GroupDecodingError::Kind;

constexpr std::uint8_t kCompressedFlag = 0x80;
constexpr std::uint8_t kInfinityFlag = 0x40;
constexpr std::uint8_t kGreatestFlag = 0x20;
constexpr std::size_t kFqBytes = 48;

// Coordinate layout: an Fq coordinate is its 48 big-endian canonical bytes;
// an Fq2 coordinate is c1 then c0.
void write_coordinate(const Fq& a, std::uint8_t* out) {
  const auto bytes = a.to_bytes();
  std::memcpy(out, bytes.data(), kFqBytes);
}

void write_coordinate(const Fq2& a, std::uint8_t* out) {
  write_coordinate(a.c1, out);
  write_coordinate(a.c0, out + kFqBytes);
}

Fq read_component(const std::uint8_t* in, const std::string& label) {
  try {
    return Fq::from_bytes(std::span<const std::uint8_t>(in, kFqBytes));
  } catch (const fields::NotInField& e) {
    throw GroupDecodingError(label, e.what());
  }
}

// `name` is "x" or "y"; components are converted c0 first, then c1.
void read_coordinate(const std::uint8_t* in, const char* name, Fq& out) {
  out = read_component(in, std::string(name) + " coordinate");
}

void read_coordinate(const std::uint8_t* in, const char* name, Fq2& out) {
  out.c0 = read_component(in + kFqBytes, std::string(name) + " coordinate (c0)");
  out.c1 = read_component(in, std::string(name) + " coordinate (c1)");
}

template <class Base>
constexpr std::size_t coordinate_bytes() {
  return std::is_same_v<Base, Fq> ? kFqBytes : 2 * kFqBytes;
}

// |x| for the curve parameter x = −0xd201000000010000 (six set bits).
constexpr std::uint64_t kAbsX = 0xd201000000010000;

// [|x|]P by double-and-add from the top bit; doubling the neutral element
// costs nothing, and so sparse a multiplier gains nothing from a window.
// Point is the affine or the Jacobian form of a point of Curve.
template <class Curve, class Point>
JacobianPoint<Curve> times_abs_x(const Point& p) {
  JacobianPoint<Curve> acc = JacobianPoint<Curve>::zero();
  for (int i = 63; i >= 0; --i) {
    acc.double_in_place();
    if ((kAbsX >> i) & 1) acc += p;
  }
  return acc;
}

// φ(x, y) = (β·x, y) on G1, β the primitive cube root of unity in Fq
// 0x5f19672fdf76ce51ba69c6076a0f77eaddb3a93be6f89688de17d813620a00022e01fffffffefffe
// for which φ acts on the r-order subgroup as multiplication by −x² (the
// other root, β², gives x² − 1).
G1Affine endomorphism(const G1Affine& p) {
  static const Fq beta = Fq::from_canonical(fields::Repr384{{0x2e01fffffffefffe, 0xde17d813620a0002,
                                                             0xddb3a93be6f89688, 0xba69c6076a0f77ea,
                                                             0x5f19672fdf76ce51, 0x0000000000000000}});
  return G1Affine{p.x * beta, p.y, false};
}

// ψ = twist⁻¹ ∘ Frobenius ∘ twist on G2: (x̄·cx, ȳ·cy) with ξ = 1 + u,
// cx = 1/ξ^((q−1)/3) = u·0x1a0111ea397fe699ec02408663d4de85aa0d857d89759ad4897d29650fb85f9b409427eb4f49fffd8bfd00000000aaad
// and cy = 1/ξ^((q−1)/2); it acts on the r-order subgroup as multiplication
// by x.
G2Affine endomorphism(const G2Affine& p) {
  static const Fq cx = Fq::from_canonical(fields::Repr384{{0x8bfd00000000aaad, 0x409427eb4f49fffd,
                                                           0x897d29650fb85f9b, 0xaa0d857d89759ad4,
                                                           0xec02408663d4de85, 0x1a0111ea397fe699}});
  static const Fq2 cy{Fq::from_canonical(fields::Repr384{{0xf1ee7b04121bdea2, 0x304466cf3e67fa0a,
                                                          0xef396489f61eb45e, 0x1c3dedd930b1cf60,
                                                          0xe2e9c448d77a2cd9, 0x135203e60180a68e}}),
                      Fq::from_canonical(fields::Repr384{{0xc81084fbede3cc09, 0xee67992f72ec05f4,
                                                          0x77f76e17009241c5, 0x48395dabc2d3435e,
                                                          0x6831e36d6bd17ffe, 0x06af0e0437ff400b}})};
  // x̄·cx with cx = c·u: (x0 − x1·u)·c·u = x1·c + x0·c·u.
  Fq2 y = p.y;
  y.conjugate();
  return G2Affine{Fq2{p.x.c1 * cx, p.x.c0 * cx}, y * cy, false};
}

// ψ on Jacobian coordinates: (X̄·cx, Ȳ·cy, Z̄), the conjugation being a field
// automorphism that commutes with the divisions by Z² and Z³.
G2Projective endomorphism(const G2Projective& p) {
  const G2Affine image = endomorphism(G2Affine{p.x, p.y, false});
  Fq2 z = p.z;
  z.conjugate();
  return G2Projective{image.x, image.y, z};
}

// n ← n / d, returning n mod d.
std::uint64_t divide(fields::Repr256& n, std::uint64_t d) {
  unsigned __int128 rest = 0;
  for (std::size_t i = n.limbs.size(); i-- > 0;) {
    const unsigned __int128 cur = (rest << 64) | n.limbs[i];
    n.limbs[i] = static_cast<std::uint64_t>(cur / d);
    rest = cur % d;
  }
  return static_cast<std::uint64_t>(rest);
}

// [k]P for P in G2's r-order subgroup, where [|x|]P = −ψ(P): with the base-|x|
// digits k = k0 + k1·|x| + k2·|x|² + k3·|x|³, [k]P = Σ [k_i]((−ψ)^i P), four
// scalars of 64 bits (k3 longer only for k ≥ |x|⁴ > r) over one chain of 64
// doublings instead of 255.
G2Projective mul_in_subgroup(const G2Projective& p, const fields::Repr256& k) {
  std::array<scalar_mul::OddMultiples<G2Curve>, 4> tables;
  tables[0] = scalar_mul::odd_multiples(p);
  for (std::size_t i = 1; i < 4; ++i) {
    for (std::size_t j = 0; j < tables[i].size(); ++j) tables[i][j] = endomorphism(tables[i - 1][j]).negated();
  }
  std::array<scalar_mul::Naf, 4> nafs;
  fields::Repr256 rest = k;
  for (std::size_t i = 0; i < 3; ++i) nafs[i] = scalar_mul::width_naf(fields::Repr<1>::from_u64(divide(rest, kAbsX)));
  nafs[3] = scalar_mul::width_naf(rest);
  return scalar_mul::interleaved_sum<G2Curve, 4>(tables, nafs);
}

// True when every byte after byte 0 is zero and byte 0 without bits 7 and 6 is too.
bool rest_is_zero(std::span<const std::uint8_t> bytes) {
  if ((bytes[0] & 0x3f) != 0) return false;
  for (std::size_t i = 1; i < bytes.size(); ++i)
    if (bytes[i] != 0) return false;
  return true;
}

}  // namespace

// ---- affine points ----

template <class Curve>
EdwardsAffine<Curve> EdwardsAffine<Curve>::generator() {
  return EdwardsAffine{Curve::generator_x(), Curve::generator_y(), false};
}

template <class Curve>
bool EdwardsAffine<Curve>::operator==(const EdwardsAffine& o) const {
  if (infinity || o.infinity) return infinity == o.infinity;
  return x == o.x && y == o.y;
}

template <class Curve>
EdwardsAffine<Curve> EdwardsAffine<Curve>::negated() const {
  if (infinity) return *this;
  return EdwardsAffine{x, -y, false};
}

template <class Curve>
JacobianPoint<Curve> EdwardsAffine<Curve>::to_projective() const {
  if (infinity) return JacobianPoint<Curve>::zero();
  return JacobianPoint<Curve>{x, y, Base::one()};
}

// On G2 a subgroup check costs about a quarter of a multiplication and, when
// it passes, lets ψ take three quarters of the doublings away.
template <class Curve>
JacobianPoint<Curve> EdwardsAffine<Curve>::mul(const fields::Repr256& k) const {
  if constexpr (std::is_same_v<Curve, G2Curve>) {
    if (is_in_subgroup()) return mul_in_subgroup(to_projective(), k);
  }
  return scalar_mul::single(to_projective(), k);
}

template <class Curve>
bool EdwardsAffine<Curve>::is_on_curve() const {
  if (infinity) return true;
  Base rhs = x.squared() * x;
  rhs.add_assign(Curve::b());
  return y.squared() == rhs;
}

// The endomorphism test of M. Scott, "A note on group membership tests for
// G1, G2 and GT on BLS pairing-friendly curves" (IACR ePrint 2021/1130): a
// point of BLS12-381's G1 curve is in the r-order subgroup exactly when
// φ(P) = [−x²]P, and one of the G2 curve exactly when ψ(P) = [x]P. (For G1,
// φ + [x²] has degree x⁴ − x² + 1 = r, so its kernel is the subgroup itself.)
// Checked as [x²]P + φ(P) = 0 and [|x|]P + ψ(P) = 0: 126 or 63 doublings in
// place of the 255 of [r]P.
template <class Curve>
bool EdwardsAffine<Curve>::is_in_subgroup() const {
  if (infinity) return true;
  JacobianPoint<Curve> t = times_abs_x<Curve>(*this);
  if constexpr (std::is_same_v<Curve, G1Curve>) t = times_abs_x<Curve>(t);
  t.add_mixed_assign(endomorphism(*this));
  return t.is_zero();
}

template <class Curve>
EdwardsAffine<Curve> EdwardsAffine<Curve>::decode_unchecked(std::span<const std::uint8_t, kUncompressedBytes> bytes) {
  if (bytes[0] & kCompressedFlag) throw GroupDecodingError(Kind::UnexpectedCompressionMode);
  if (bytes[0] & kInfinityFlag) {
    if (rest_is_zero(bytes)) return zero();
    throw GroupDecodingError(Kind::UnexpectedInformation);
  }
  if (bytes[0] & kGreatestFlag) throw GroupDecodingError(Kind::UnexpectedInformation);
  Uncompressed copy;
  std::memcpy(copy.data(), bytes.data(), kUncompressedBytes);
  copy[0] &= 0x1f;
  EdwardsAffine p;
  read_coordinate(copy.data(), "x", p.x);
  read_coordinate(copy.data() + coordinate_bytes<Base>(), "y", p.y);
  p.infinity = false;
  return p;
}

template <class Curve>
EdwardsAffine<Curve> EdwardsAffine<Curve>::decode_checked(std::span<const std::uint8_t, kUncompressedBytes> bytes) {
  EdwardsAffine p = decode_unchecked(bytes);
  if (p.infinity) return p;
  if (!p.is_on_curve()) throw GroupDecodingError(Kind::NotOnCurve);
  if (!p.is_in_subgroup()) throw GroupDecodingError(Kind::NotInSubgroup);
  return p;
}

template <class Curve>
EdwardsAffine<Curve> EdwardsAffine<Curve>::decode_compressed_unchecked(
    std::span<const std::uint8_t, kCompressedBytes> bytes) {
  if (!(bytes[0] & kCompressedFlag)) throw GroupDecodingError(Kind::UnexpectedCompressionMode);
  if (bytes[0] & kInfinityFlag) {
    if (rest_is_zero(bytes)) return zero();
    throw GroupDecodingError(Kind::UnexpectedInformation);
  }
  const bool greatest = (bytes[0] & kGreatestFlag) != 0;
  Compressed copy;
  std::memcpy(copy.data(), bytes.data(), kCompressedBytes);
  copy[0] &= 0x1f;
  EdwardsAffine p;
  read_coordinate(copy.data(), "x", p.x);
  Base rhs = p.x.squared() * p.x;
  rhs.add_assign(Curve::b());
  std::optional<Base> y;
  if constexpr (std::is_same_v<Base, Fq>)
    y = sqrt_fq(rhs);
  else
    y = rhs.sqrt();
  if (!y) throw GroupDecodingError(Kind::NotOnCurve);
  const Base neg_y = -*y;
  const bool is_greater = compare_canonical(*y, neg_y) == std::strong_ordering::greater;
  p.y = is_greater == greatest ? *y : neg_y;
  p.infinity = false;
  return p;
}

template <class Curve>
EdwardsAffine<Curve> EdwardsAffine<Curve>::decode_compressed_checked(
    std::span<const std::uint8_t, kCompressedBytes> bytes) {
  EdwardsAffine p = decode_compressed_unchecked(bytes);
  if (!p.is_in_subgroup()) throw GroupDecodingError(Kind::NotInSubgroup);
  return p;
}

template <class Curve>
typename EdwardsAffine<Curve>::Compressed EdwardsAffine<Curve>::encode_compressed() const {
  Compressed out{};
  if (infinity) {
    out[0] = kCompressedFlag | kInfinityFlag;
    return out;
  }
  write_coordinate(x, out.data());
  if (compare_canonical(y, -y) == std::strong_ordering::greater) out[0] |= kGreatestFlag;
  out[0] |= kCompressedFlag;
  return out;
}

template <class Curve>
typename EdwardsAffine<Curve>::Uncompressed EdwardsAffine<Curve>::encode_uncompressed() const {
  Uncompressed out{};
  if (infinity) {
    out[0] = kInfinityFlag;
    return out;
  }
  write_coordinate(x, out.data());
  write_coordinate(y, out.data() + coordinate_bytes<Base>());
  return out;
}

// ---- Jacobian points ----

template <class Curve>
bool JacobianPoint<Curve>::operator==(const JacobianPoint& o) const {
  if (is_zero() || o.is_zero()) return is_zero() == o.is_zero();
  const Base z1z1 = z.squared();
  const Base z2z2 = o.z.squared();
  if (!(x * z2z2 == o.x * z1z1)) return false;
  return y * (z2z2 * o.z) == o.y * (z1z1 * z);
}

// dbl-2009-l (Explicit-Formulas Database), 2M + 5S.
template <class Curve>
JacobianPoint<Curve>& JacobianPoint<Curve>::double_in_place() {
  if (is_zero()) return *this;
  const Base a = x.squared();  // A = X1²
  const Base b = y.squared();  // B = Y1²
  const Base c = b.squared();  // C = B²
  Base d = (x + b).squared();  // D = 2·((X1 + B)² − A − C)
  d.sub_assign(a);
  d.sub_assign(c);
  d.double_in_place();
  const Base e = a.doubled() + a;  // E = 3·A
  const Base f = e.squared();      // F = E²
  z.mul_assign(y);                 // Z3 = 2·Y1·Z1
  z.double_in_place();
  x = f - d.doubled();  // X3 = F − 2·D
  Base c8 = c.doubled();
  c8.double_in_place();
  c8.double_in_place();
  y = e * (d - x);  // Y3 = E·(D − X3) − 8·C
  y.sub_assign(c8);
  return *this;
}

// add-2007-bl (Explicit-Formulas Database), 11M + 5S.
template <class Curve>
JacobianPoint<Curve>& JacobianPoint<Curve>::add_assign(const JacobianPoint& o) {
  if (o.is_zero()) return *this;
  if (is_zero()) {
    *this = o;
    return *this;
  }
  const Base z1z1 = z.squared();                 // Z1Z1 = Z1²
  const Base z2z2 = o.z.squared();               // Z2Z2 = Z2²
  const Base u1 = x * z2z2;                      // U1 = X1·Z2Z2
  const Base u2 = o.x * z1z1;                    // U2 = X2·Z1Z1
  const Base s1 = y * o.z * z2z2;                // S1 = Y1·Z2·Z2Z2
  const Base s2 = o.y * z * z1z1;                // S2 = Y2·Z1·Z1Z1
  if (u1 == u2 && s1 == s2) return double_in_place();
  const Base h = u2 - u1;                        // H = U2 − U1
  const Base i = h.doubled().squared();          // I = (2·H)²
  const Base j = h * i;                          // J = H·I
  const Base r = (s2 - s1).doubled();            // R = 2·(S2 − S1)
  const Base v = u1 * i;                         // V = U1·I
  Base z3 = (z + o.z).squared();                 // Z3 = ((Z1 + Z2)² − Z1Z1 − Z2Z2)·H
  z3.sub_assign(z1z1);
  z3.sub_assign(z2z2);
  z3.mul_assign(h);
  x = r.squared() - j - v.doubled();             // X3 = R² − J − 2·V
  y = r * (v - x) - (s1 * j).doubled();          // Y3 = R·(V − X3) − 2·S1·J
  z = z3;
  return *this;
}

// madd-2007-bl (Explicit-Formulas Database), 7M + 4S.
template <class Curve>
JacobianPoint<Curve>& JacobianPoint<Curve>::add_mixed_assign(const Affine& o) {
  if (o.infinity) return *this;
  if (is_zero()) {
    *this = JacobianPoint{o.x, o.y, Base::one()};
    return *this;
  }
  const Base z1z1 = z.squared();                 // Z1Z1 = Z1²
  const Base u2 = o.x * z1z1;                    // U2 = X2·Z1Z1
  const Base s2 = o.y * z * z1z1;                // S2 = Y2·Z1·Z1Z1
  if (x == u2 && y == s2) return double_in_place();
  const Base h = u2 - x;                         // H = U2 − X1
  const Base hh = h.squared();                   // HH = H²
  Base i = hh.doubled();                         // I = 4·HH
  i.double_in_place();
  const Base j = h * i;                          // J = H·I
  const Base r = (s2 - y).doubled();             // R = 2·(S2 − Y1)
  const Base v = x * i;                          // V = X1·I
  Base z3 = (z + h).squared();                   // Z3 = (Z1 + H)² − Z1Z1 − HH
  z3.sub_assign(z1z1);
  z3.sub_assign(hh);
  x = r.squared() - j - v.doubled();             // X3 = R² − J − 2·V
  y = r * (v - x) - (y * j).doubled();           // Y3 = R·(V − X3) − 2·Y1·J
  z = z3;
  return *this;
}

template <class Curve>
JacobianPoint<Curve>& JacobianPoint<Curve>::negate() {
  if (!is_zero()) y.negate();
  return *this;
}

// As for affine points: on G2 the endomorphism test, here on the Jacobian
// form ([|x|]P + ψ(P) = 0, compared without leaving Jacobian coordinates),
// costs about a quarter of a multiplication and, when it passes, ψ takes
// three quarters of the doublings away.
template <class Curve>
JacobianPoint<Curve> JacobianPoint<Curve>::mul_projective(const fields::Repr256& k) const {
  if constexpr (std::is_same_v<Curve, G2Curve>) {
    JacobianPoint t = times_abs_x<Curve>(*this);
    t.add_assign(endomorphism(*this));
    if (t.is_zero()) return mul_in_subgroup(*this, k);
  }
  return scalar_mul::single(*this, k);
}

template <class Curve>
EdwardsAffine<Curve> JacobianPoint<Curve>::to_affine() const {
  if (is_zero()) return Affine::zero();
  if (z == Base::one()) return Affine{x, y, false};
  std::optional<Base> zi = z.inverse_vartime();
  if (!zi) internal_failure("to_affine: non-zero z has no inverse");
  const Base zi2 = zi->squared();
  return Affine{x * zi2, y * (zi2 * *zi), false};
}

template <class Curve>
std::vector<EdwardsAffine<Curve>> JacobianPoint<Curve>::batch_to_affine(std::span<const JacobianPoint> points) {
  // Montgomery's trick: prefix products of the non-zero z, one inversion,
  // then walk back peeling off one z at a time.
  std::vector<Base> prefix(points.size());
  Base acc = Base::one();
  for (std::size_t i = 0; i < points.size(); ++i) {
    prefix[i] = acc;
    if (!points[i].is_zero()) acc.mul_assign(points[i].z);
  }
  std::optional<Base> inv = acc.inverse_vartime();
  if (!inv) internal_failure("batch_to_affine: product of non-zero z has no inverse");
  std::vector<Affine> out(points.size());
  for (std::size_t i = points.size(); i-- > 0;) {
    const JacobianPoint& p = points[i];
    if (p.is_zero()) continue;  // out[i] stays the neutral element
    const Base zi = *inv * prefix[i];
    inv->mul_assign(p.z);
    const Base zi2 = zi.squared();
    out[i] = Affine{p.x * zi2, p.y * (zi2 * zi), false};
  }
  return out;
}

template struct EdwardsAffine<G1Curve>;
template struct JacobianPoint<G1Curve>;
template struct EdwardsAffine<G2Curve>;
template struct JacobianPoint<G2Curve>;

}  // namespace kvolt::bls12_381
