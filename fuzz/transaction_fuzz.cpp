// The transaction parser.
//
// Properties: failures carry the reader, compact-size, point, field and
// format texts only; a parsed transaction is writable and writes back to the
// input, except for the Jubjub points with x = 0 whose sign bit the decoder
// ignores (then the written form parses to the same transaction).
#include <cstdint>
#include <string>

#include "fuzz_support.hpp"
#include "transaction/serialize.hpp"

namespace kvolt::fuzz {
namespace {

constexpr Allowed kTexts[] = {
    exact("failed to fill whole buffer"),
    exact("non-canonical CompactSize"),
    exact("CompactSize too large"),
    exact("y is not in field"),
    exact("not on curve"),
    suffix(" is not an element of the field"),
    exact("Unknown transaction format"),
    exact("trailing bytes after transaction"),
};

bool has_zero_x_point(const transaction::TransactionData& tx) {
  auto zero_x = [](const jubjub::EdwardsPoint& p) { return p.to_affine().x.is_zero(); };
  for (const auto& s : tx.shielded_spends)
    if (zero_x(s.cv) || zero_x(s.rk)) return true;
  for (const auto& o : tx.shielded_outputs)
    if (zero_x(o.cv) || zero_x(o.ephemeral_key)) return true;
  return false;
}

}  // namespace
}  // namespace kvolt::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kvolt;
  using namespace kvolt::fuzz;
  transaction::TransactionData tx;
  try {
    tx = transaction::parse({data, size});
  } catch (const WalletError& e) {
    check_message(kTexts, e.what(), "transaction::parse");
    return 0;
  } catch (const std::exception& e) {
    property_failed(std::string("parse threw another type: ") + e.what());
  }
  util::ByteWriter w;
  try {
    transaction::write(tx, w);
  } catch (const std::exception& e) {
    property_failed(std::string("a parsed transaction is not writable: ") + e.what());
  }
  const util::Bytes& again = w.bytes();
  if (again.size() == size && std::equal(again.begin(), again.end(), data)) return 0;
  check(again.size() == size && has_zero_x_point(tx), "transaction does not write back to its bytes");
  check(transaction::parse(again) == tx, "written form parses to another transaction");
  return 0;
}
