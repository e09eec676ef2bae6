/*
 * Supplies the curve constants of G1Curve as functions, each building its Fq element anew on every
 * call.
 */
#include "bls12_381/g1.hpp"

namespace kvolt::bls12_381 {

using fields::Repr384;

G1Curve::Base G1Curve::b() { return Base::from_u64(4); }

// x = 0x17f1d3a73197d7942695638c4fa9ac0fc3688c4f9774b905a14e3a3f171bac586c55e83ff97a1aeffb3af00adb22c6bb
G1Curve::Base G1Curve::generator_x() {
  // Limbs run least significant first, so the hex above is split from its right end: its last 16
  // digits, fb3af00adb22c6bb, form limb 0.
  return Base::from_canonical(Repr384{{0xfb3af00adb22c6bb, 0x6c55e83ff97a1aef, 0xa14e3a3f171bac58, 0xc3688c4f9774b905,
                                       0x2695638c4fa9ac0f, 0x17f1d3a73197d794}});
}

// y = 0x08b3f481e3aaa0f1a09e30ed741d8ae4fcf5e095d5d00af600db18cb2c04b3edd03cc744a2888ae40caa232946c5e7e1
G1Curve::Base G1Curve::generator_y() {
  return Base::from_canonical(Repr384{{0x0caa232946c5e7e1, 0xd03cc744a2888ae4, 0x00db18cb2c04b3ed, 0xfcf5e095d5d00af6,
                                       0xa09e30ed741d8ae4, 0x08b3f481e3aaa0f1}});
}

}  // namespace kvolt::bls12_381
