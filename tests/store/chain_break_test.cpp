// The scan refuses a block that does not connect to the chain it scanned,
// commits what came before it, and tells the host where its cache's branch
// meets the scanned one.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "block_builder.hpp"
#include "compact/compact_formats.hpp"
#include "notes/commitment_tree.hpp"
#include "store/init.hpp"
#include "store/scan_loop.hpp"
#include "store/sqlite.hpp"
#include "store_fixture.hpp"
#include "support/test_support.hpp"

namespace kvolt::store {
namespace {

using test::raw_sql;
using test::raw_value;
using test::TempDir;

// A hash naming a block of a branch: "a101" is block 101 of branch a.
util::Bytes hash_of(const std::string& name) {
  util::Bytes h(32, 0);
  std::copy(name.begin(), name.end(), h.begin());
  return h;
}

// One cache row: its height, the names of its hash and of its prevHash
// ("" for an empty field).
struct Row {
  int height;
  std::string hash;
  std::string prev;
};

void put_rows(const std::string& cache, const std::vector<Row>& rows) {
  Connection db(cache);
  db.execute("CREATE TABLE IF NOT EXISTS compactblocks (height INTEGER PRIMARY KEY, data BLOB)");
  for (const Row& r : rows) {
    compact::CompactBlock b;
    b.time = 1700000000 + r.height;
    if (!r.hash.empty()) b.hash = hash_of(r.hash);
    if (!r.prev.empty()) b.prevHash = hash_of(r.prev);
    db.execute("INSERT OR REPLACE INTO compactblocks (height, data) VALUES (?, ?)", r.height, chain::encode_block(b));
  }
}

// The rows of a linked branch from `from` to `to`; its first block names
// `below` as its parent.
std::vector<Row> branch(char name, int from, int to, const std::string& below) {
  std::vector<Row> rows;
  std::string prev = below;
  for (int h = from; h <= to; ++h) {
    const std::string hash = name + std::to_string(h);
    rows.push_back({h, hash, prev});
    prev = hash;
  }
  return rows;
}

struct Wallet {
  TempDir dir;
  std::string cache = dir.file("cache.db");
  std::string data = dir.file("data.db");
  Wallet() {
    init_data_database(data);
    init_blocks_table(data, 100, 1700000000, notes::CommitmentTree{}.to_bytes());
  }
  std::string heights() const { return raw_value(data, "SELECT group_concat(height) FROM blocks"); }
};

std::string hex_name(const std::string& name) { return "x'" + kvolt::test::to_hex(hash_of(name)) + "'"; }

TEST(ChainBreak, LinkedBlocksStoreTheirHashesAndUnknownHashesConnect) {
  Wallet w;
  // 101 names a parent the checkpoint (hash unknown) cannot contradict; 103
  // has no hash, so 104's parent cannot be checked; 105 names no parent.
  put_rows(w.cache, {{101, "a101", "x100"}, {102, "a102", "a101"}, {103, "", "a102"}, {104, "a104", "zzz"},
                     {105, "a105", ""}});
  scan_cached_blocks(w.cache, w.data);
  EXPECT_EQ(raw_value(w.data, "SELECT group_concat(height || ':' || (hash IS NULL), ',') FROM blocks"),
            "100:1,101:0,102:0,103:1,104:0,105:0");
  EXPECT_EQ(raw_value(w.data, "SELECT COUNT(*) FROM blocks WHERE height = 102 AND hash = " + hex_name("a102")), "1");
}

TEST(ChainBreak, ABlockThatDoesNotConnectIsNotRecorded) {
  struct Case {
    const char* name;
    std::vector<Row> first;   // scanned first
    std::vector<Row> second;  // then written over or after it, and scanned
    std::string error;
    std::string heights;      // blocks after the failing scan
  };
  const std::string stop = " does not connect to the scanned chain";
  const std::vector<Case> cases = {
      {"the cache's lower rows hold a branch that meets ours at 102", branch('a', 101, 103, ""),
       branch('b', 103, 105, "a102"), "block 104" + stop + "; rewind to height 102", "100,101,102,103"},
      {"a deeper reorganisation", branch('a', 101, 110, ""), branch('b', 105, 112, "a104"),
       "block 111" + stop + "; rewind to height 104", "100,101,102,103,104,105,106,107,108,109,110"},
      // Blocks 104 and 105 of this call are committed before 106 fails.
      {"the cache agrees just below the break", branch('a', 101, 103, ""),
       [] {
         auto rows = branch('a', 104, 105, "a103");
         rows.push_back({106, "a106", "q105"});
         return rows;
       }(),
       "block 106" + stop, "100,101,102,103,104,105"},
      // The branches differ down to the checkpoint, whose hash is unknown.
      {"no agreeing height", branch('a', 101, 103, ""), branch('b', 101, 104, "x100"), "block 104" + stop,
       "100,101,102,103"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Wallet w;
    put_rows(w.cache, c.first);
    scan_cached_blocks(w.cache, w.data);
    put_rows(w.cache, c.second);
    EXPECT_EQ(kvolt::test::error_of([&] { scan_cached_blocks(w.cache, w.data); }), c.error);
    EXPECT_EQ(w.heights(), c.heights);
    // Nothing changes on a retry: the same block fails the same way.
    EXPECT_EQ(kvolt::test::error_of([&] { scan_cached_blocks(w.cache, w.data); }), c.error);
  }
}

}  // namespace
}  // namespace kvolt::store
