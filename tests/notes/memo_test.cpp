/*
 * Checks how a Memo is built from raw bytes, padded to its fixed size, and read back as text.
 * Building rejects oversized input, while reading has three outcomes: a string, nullopt when the
 * first byte marks the memo as not text, or a WalletError for malformed UTF-8. Hand-written cases
 * come first, then the same calls are replayed from the shared notes.json vectors.
 */
#include "notes/memo.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvolt::notes {
namespace {

util::Bytes bytes_of(const std::string& s) { return util::Bytes(s.begin(), s.end()); }

TEST(Memo, FromBytes) {
  Memo none = Memo::from_bytes({});
  EXPECT_EQ(none.bytes[0], 0xF6);
  // Empty input gives the "no memo" form: one 0xF6 marker and 511 zeros, 512 bytes in all.
  EXPECT_EQ(std::count(none.bytes.begin(), none.bytes.end(), 0), 511);

  util::Bytes full(512, 0x41);
  EXPECT_TRUE(std::equal(full.begin(), full.end(), Memo::from_bytes(full).bytes.begin()));

  util::Bytes too_long(513, 0x41);
  // The inner catch checks the message and then rethrows, because EXPECT_THROW passes only if a
  // WalletError leaves the block.
  EXPECT_THROW(
      {
        try {
          Memo::from_bytes(too_long);
        } catch (const WalletError& e) {
          EXPECT_STREQ(e.what(), "memo is too long");
          throw;
        }
      },
      WalletError);
}

TEST(Memo, ToText) {
  EXPECT_EQ(Memo::from_bytes(bytes_of("hi")).to_utf8(), "hi");
  EXPECT_EQ(Memo().to_utf8(), "");  // all zeros
  EXPECT_EQ(Memo::empty().to_utf8(), std::nullopt);
  // A high first byte yields nullopt, not an exception, so these values never reach UTF-8
  // decoding. Compare 0xC0 below, which does reach it and throws.
  for (std::uint8_t first : {0xF5, 0xFF}) {
    Memo m;
    m.bytes[0] = first;
    EXPECT_EQ(m.to_utf8(), std::nullopt) << int(first);
  }
  // Interior zeros are kept; only trailing ones are dropped.
  EXPECT_EQ(Memo::from_bytes(util::Bytes{'a', 0, 'b'}).to_utf8(), std::string("a\0b", 3));
  EXPECT_EQ(Memo::from_bytes(bytes_of("\xC3\xA9t\xC3\xA9")).to_utf8(), "\xC3\xA9t\xC3\xA9");
}

TEST(Memo, InvalidUtf8) {
  struct Case {
    util::Bytes bytes;
    const char* message;
  };
  // The index is where the bad sequence starts, and the length counts the bytes that still formed
  // a valid prefix: E2 82 28 fails at its third byte, hence 2. The input 'a' E2 82 counts as
  // incomplete, not invalid, because the zero padding is dropped before decoding and the text ends
  // inside the sequence.
  const std::vector<Case> cases = {
      {{0xC3, 0x28}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{'a', 0xE2, 0x82}, "incomplete utf-8 byte sequence from index 1"},
      {{0xC0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},        // overlong
      {{0xED, 0xA0, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},  // surrogate
      {{0xF4, 0x90, 0x80, 0x80}, "invalid utf-8 sequence of 1 bytes from index 0"},
      {{0xE2, 0x82, 0x28}, "invalid utf-8 sequence of 2 bytes from index 0"},
  };
  for (const Case& c : cases) {
    try {
      Memo::from_bytes(c.bytes).to_utf8();
      ADD_FAILURE() << c.message;
    } catch (const WalletError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(Memo, Vectors) {
  const auto vectors = test::load_vector("notes.json");
  for (const auto& v : vectors["memo_from_bytes"]) {
    if (v.contains("input")) {
      EXPECT_EQ(test::to_hex(Memo::from_bytes(test::from_hex(v["input"])).bytes), v["memo"].get<std::string>());
      continue;
    }
    util::Bytes input(v["input_len"].get<std::size_t>(), 0x61);
    if (v.contains("error")) {
      try {
        Memo::from_bytes(input);
        ADD_FAILURE() << "accepted " << input.size() << " bytes";
      } catch (const WalletError& e) {
        EXPECT_EQ(e.what(), v["error"].get<std::string>());
      }
    } else {
      EXPECT_TRUE(std::equal(input.begin(), input.end(), Memo::from_bytes(input).bytes.begin()));
    }
  }
  for (const auto& v : vectors["memo_to_text"]) {
    SCOPED_TRACE(v["name"].get<std::string>());
    Memo m;
    auto bytes = test::from_hex(v["memo"]);
    // The copy below writes into a fixed array, so a vector of another length must stop the test
    // here.
    ASSERT_EQ(bytes.size(), kMemoSize);
    std::copy(bytes.begin(), bytes.end(), m.bytes.begin());
    const std::string result = v["result"];
    if (result == "absent") {
      EXPECT_EQ(m.to_utf8(), std::nullopt);
    } else if (result == "text") {
      EXPECT_EQ(m.to_utf8(), v["text"].get<std::string>());
    } else {
      // The vectors name the failure generically; ours carries the index.
      EXPECT_THROW(m.to_utf8(), WalletError);
    }
  }
}

}  // namespace
}  // namespace kvolt::notes
