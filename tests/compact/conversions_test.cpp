// cmu and epk conversions of compact outputs, and the transaction id.
#include <gtest/gtest.h>

#include <string>

#include "compact/conversions.hpp"
#include "support/test_support.hpp"

namespace kvolt::compact {
namespace {

using test::from_hex;

using kvolt::test::error_of;
// r, the Fr modulus, as 32 little-endian bytes.
util::Bytes modulus_bytes() {
  const auto r = fields::Fr::characteristic();
  util::Bytes out(32);
  for (int i = 0; i < 4; ++i) util::store_u64_le(out.data() + 8 * i, r.limbs[i]);
  return out;
}

// The non-throwing forms give the throwing forms' value, or nothing when they throw.
template <class Try, class Throwing>
void expect_agree(Try try_form, Throwing throwing) {
  const auto t = try_form();
  try {
    const auto value = throwing();
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(*t == value);
  } catch (const WalletError&) {
    EXPECT_FALSE(t.has_value());
  }
}

void expect_cmu_forms_agree(const CompactOutput& o) {
  expect_agree([&] { return try_output_cmu(o.cmu); }, [&] { return output_cmu(o); });
}

TEST(OutputCmu, CanonicalFirst32BytesOnly) {
  auto below = modulus_bytes();
  below[0] -= 1;  // r - 1 (r is odd, so no borrow)
  CompactOutput o;
  o.cmu = below;
  EXPECT_EQ(output_cmu(o), -fields::Fr::one());
  o.cmu.push_back(0xFF);  // a 33rd byte is ignored
  EXPECT_EQ(output_cmu(o), -fields::Fr::one());
  expect_cmu_forms_agree(o);

  o.cmu = util::Bytes(32, 0);
  o.cmu[0] = 7;
  EXPECT_EQ(output_cmu(o), fields::Fr::from_u64(7));
  expect_cmu_forms_agree(o);

  const std::string not_in_field = "is not an element of the field";
  o.cmu = modulus_bytes();
  EXPECT_NE(error_of([&] { output_cmu(o); }).find(not_in_field), std::string::npos);
  expect_cmu_forms_agree(o);
  o.cmu = util::Bytes(32, 0xFF);
  EXPECT_THROW(output_cmu(o), fields::NotInField);
  expect_cmu_forms_agree(o);
  o.cmu = util::Bytes(31, 0);
  EXPECT_EQ(error_of([&] { output_cmu(o); }), "failed to fill whole buffer");
  expect_cmu_forms_agree(o);
}

TEST(OutputEpk, DecodesPrimeOrderPointsOnly) {
  // Named: a range-for over a member of a temporary would read freed memory.
  const nlohmann::json vectors = test::load_vector("jubjub.json");
  for (const auto& c : vectors["point_decoding"]) {
    SCOPED_TRACE(c["name"].get<std::string>());
    CompactOutput o;
    o.epk = from_hex(c["bytes"].get<std::string>());
    std::string expected;
    if (!c["ok"].get<bool>()) {
      expected = c["error"].get<std::string>();
    } else if (!c["prime_order"].get<bool>()) {
      expected = kEpkNotPrimeOrder;
    } else {
      expected = "";
      EXPECT_EQ(test::to_hex(output_epk(o).to_bytes()), c["reencoded"].get<std::string>());
    }
    EXPECT_EQ(error_of([&] { output_epk(o); }), expected);
    expect_agree([&] { return try_output_epk(o.epk); }, [&] { return output_epk(o); });
  }
}

TEST(TxId, ExactlyThirtyTwoBytes) {
  CompactTx tx;
  tx.hash = util::Bytes(32, 0xAB);
  EXPECT_EQ(tx_id(tx)[31], 0xAB);
  tx.hash.push_back(0);
  EXPECT_THROW(tx_id(tx), InternalFailure);
  tx.hash.resize(31);
  EXPECT_THROW(tx_id(tx), InternalFailure);
}

}  // namespace
}  // namespace kvolt::compact
