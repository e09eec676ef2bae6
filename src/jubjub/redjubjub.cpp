/*
 * Produces and checks Schnorr signatures whose nonce and challenge both come from h_star. sign
 * hashes fresh randomness with the message to get the nonce, then hashes the encoded R with the
 * same message to get the challenge; verify recomputes that challenge from the signature's own
 * bytes. Signature just carries the two halves, so decoding and range checks happen in verify.
 * Spend authorisation adds a randomiser to the key and hands the rest to sign.
 */
#include "jubjub/redjubjub.hpp"

#include <algorithm>

#include "primitives/blake2.hpp"

namespace kvolt::jubjub::redjubjub {

// The boundary between a and b is not hashed. The calls here keep it unambiguous by passing a
// first part of fixed length: 80 random bytes or the 32 bytes of R.
Fs h_star(util::ByteSpan a, util::ByteSpan b) {
  primitives::Blake2b h(64, kHashPersonalization);
  h.update(a);
  h.update(b);
  std::array<std::uint8_t, 64> digest;
  h.finalize(digest);
  return Fs::to_scalar(digest);
}

std::array<std::uint8_t, 64> Signature::to_bytes() const {
  std::array<std::uint8_t, 64> out;
  std::copy(r_bytes.begin(), r_bytes.end(), out.begin());
  std::copy(s_bytes.begin(), s_bytes.end(), out.begin() + 32);
  return out;
}

Signature Signature::from_bytes(const std::array<std::uint8_t, 64>& bytes) {
  Signature sig;
  std::copy(bytes.begin(), bytes.begin() + 32, sig.r_bytes.begin());
  std::copy(bytes.begin() + 32, bytes.end(), sig.s_bytes.begin());
  return sig;
}

void Signature::write(util::ByteWriter& out) const {
  out.write(r_bytes);
  out.write(s_bytes);
}

Signature Signature::read(util::ByteReader& in) { return from_bytes(in.read_array<64>()); }

PublicKey PublicKey::from_private(const PrivateKey& sk, FixedGenerator base) {
  return PublicKey{fixed_base_mul(base, sk.scalar)};
}

Signature sign(const PrivateKey& sk, util::ByteSpan message, primitives::RandomSource& rng,
               FixedGenerator base) {
  std::array<std::uint8_t, kNonceRandomBytes> t;
  rng.fill(t);
  // Reusing r for two messages would give the key away, since S1 - S2 = (c1 - c2) * sk.
  const Fs r = h_star(t, message);
  Signature sig;
  // [r] B from the generator's window table: the same point as plain
  // double-and-add, about three times cheaper.
  sig.r_bytes = fixed_base_mul(base, r).to_bytes();
  // The equation in verify follows: [S] B = [c] [sk] B + [r] B = [c] vk + R.
  const Fs s = h_star(sig.r_bytes, message) * sk.scalar + r;
  sig.s_bytes = s.to_bytes();
  return sig;
}

bool verify(const PublicKey& vk, util::ByteSpan message, const Signature& sig, FixedGenerator base) {
  const auto r = EdwardsPoint::decode(sig.r_bytes);
  if (!r) return false;
  util::ByteReader reader(sig.s_bytes);
  const Fs::ReprT s_int = Fs::read_repr(reader);
  // Without this check, S + s would pass as a second encoding of the same signature.
  if (!(s_int < Fs::characteristic())) return false;
  const Fs s = Fs::from_canonical(s_int);
  const Fs c = h_star(sig.r_bytes, message);
  const EdwardsPoint lhs = fixed_base_mul(base, s);
  return lhs == *r + vk.point.mul(c);
}

Signature spend_auth_sign(const Fs& ask, const Fs& ar, const std::array<std::uint8_t, 32>& sighash,
                          primitives::RandomSource& rng) {
  const PrivateKey rsk{ask + ar};
  const PublicKey rk = PublicKey::from_private(rsk, FixedGenerator::G_spend);
  // Putting rk ahead of the sighash ties the signature to this one randomised key.
  std::array<std::uint8_t, 64> message;
  const auto rk_bytes = rk.point.to_bytes();
  std::copy(rk_bytes.begin(), rk_bytes.end(), message.begin());
  std::copy(sighash.begin(), sighash.end(), message.begin() + 32);
  return sign(rsk, message, rng, FixedGenerator::G_spend);
}

Signature spend_auth_sign(const Fs& ask, const Fs& ar, const std::array<std::uint8_t, 32>& sighash) {
  return spend_auth_sign(ask, ar, sighash, primitives::os_random());
}

PublicKey randomize_spend_key(const PublicKey& ak, const Fs& ar) {
  return PublicKey{ak.point + fixed_base_mul(FixedGenerator::G_spend, ar)};
}

}  // namespace kvolt::jubjub::redjubjub
