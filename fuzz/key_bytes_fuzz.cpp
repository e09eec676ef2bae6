// The byte readers of addresses and keys.
//
// Properties: failures carry the reader, field and point texts only; a value
// read writes back to exactly the bytes it consumed, except for the one
// non-canonical point form the Jubjub decoder accepts (x = 0 with the sign
// bit set); a PaymentAddress or viewing key read holds prime-order points.
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "keys/address.hpp"
#include "keys/extended_key.hpp"
#include "keys/spending_key.hpp"
#include "keys/viewing_key.hpp"

namespace kvolt::fuzz {
namespace {

constexpr Allowed kTexts[] = {
    exact("failed to fill whole buffer"), exact("pk_d is not prime order"), exact("ak not of prime order"),
    exact("nk not of prime order"),       exact("y is not in field"),       exact("not on curve"),
    suffix(" is not an element of the field"),
};

// True when every byte where a and b differ is the last byte of one of the
// 32-byte point encodings at point_offsets, differing in bit 255 only, and
// that point has x = 0 (the identity, or (0, -1)).
bool differ_only_in_zero_x_signs(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                 std::initializer_list<std::size_t> point_offsets) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    bool explained = false;
    for (std::size_t off : point_offsets) {
      if (i != off + 31 || (a[i] ^ b[i]) != 0x80) continue;
      explained = jubjub::EdwardsPoint::from_bytes(a.subspan(off, 32)).to_affine().x.is_zero();
    }
    if (!explained) return false;
  }
  return true;
}

// Reads with read, writes back with to_bytes, compares with the consumed
// bytes; point_offsets are where the structure holds Jubjub points.
template <class T>
void round_trip(std::span<const std::uint8_t> bytes, std::initializer_list<std::size_t> point_offsets) {
  util::ByteReader r(bytes);
  T value;
  try {
    value = T::read(r);
  } catch (const WalletError& e) {
    check_message(kTexts, e.what(), "key reader");
    return;
  }
  const auto again = value.to_bytes();
  check(r.position() == again.size(), "reader consumed another size than the structure's");
  const std::span<const std::uint8_t> consumed = bytes.first(again.size());
  check(differ_only_in_zero_x_signs(consumed, again, point_offsets),
        "structure does not write back to the bytes it was read from");
}

}  // namespace
}  // namespace kvolt::fuzz

// Selector (mod 5): PaymentAddress, FullViewingKey, ExpandedSpendingKey,
// ExtendedFullViewingKey, ExtendedSpendingKey.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvolt;
  using namespace kvolt::fuzz;
  const auto [selector, rest] = select(data, size);
  try {
    switch (selector % 5) {
      case 0: round_trip<keys::PaymentAddress>(rest, {11}); break;
      case 1: round_trip<keys::FullViewingKey>(rest, {0, 32}); break;
      case 2: round_trip<keys::ExpandedSpendingKey>(rest, {}); break;
      case 3: round_trip<keys::ExtendedFullViewingKey>(rest, {41, 73}); break;
      default: round_trip<keys::ExtendedSpendingKey>(rest, {}); break;
    }
  } catch (const std::exception& e) {
    property_failed(std::string("unexpected exception: ") + e.what());
  }
  return 0;
}
