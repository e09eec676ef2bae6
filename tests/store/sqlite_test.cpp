/*
 * Pins down how the SQLite wrapper behaves where SQLite's own defaults are lax or surprising:
 * opening, binding and reading values, cursor lifetime, locking and transactions. The path under
 * test runs from a Connection to a Statement prepared on it, and from there to the Rows of a
 * query; a Transaction brackets writes on the connection. The fixture creates the tables through
 * raw SQL, and most outcomes are checked the same way by file path, so they show what reached the
 * file and not just what the connection believes. StatementFailure makes chosen statements fail
 * while it is in scope.
 */
#include "store/sqlite.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "store/store_fixture.hpp"
#include "support/test_support.hpp"

namespace kvolt::store {
namespace {

using test::raw_sql;
using test::raw_value;
using test::StatementFailure;
using test::TempDir;

class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("t.db");
    // The UNIQUE name and the child's reference give the tests constraints to violate. The columns
    // of vals have no declared type, so SQLite stores values as they were bound and typeof()
    // reveals the binding.
    raw_sql(path, "CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT UNIQUE);"
                  "CREATE TABLE child (id INTEGER PRIMARY KEY, parent INTEGER REFERENCES parent(id));"
                  "CREATE TABLE vals (i, t, b)");
  }
  TempDir dir;
  std::string path;
};

TEST_F(SqliteTest, ConnectionEnforcesForeignKeysAndHasNoMutex) {
  Connection db(path);
  // NOMUTEX: the connection gets no mutex of its own.
  EXPECT_EQ(sqlite3_db_mutex(db.handle()), nullptr);
  try {
    // SQLite normally leaves foreign keys unenforced until a connection asks for them, so the
    // wrapper has to switch them on at each open. No parent has id 42.
    db.execute("INSERT INTO child (parent) VALUES (?)", 42);
    FAIL() << "foreign key not enforced";
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), "FOREIGN KEY constraint failed");
    // This is the extended result code; the primary code SQLITE_CONSTRAINT would not tell a
    // foreign key from a UNIQUE violation.
    EXPECT_EQ(e.code(), SQLITE_CONSTRAINT_FOREIGNKEY);
  }
  EXPECT_EQ(raw_value(path, "SELECT COUNT(*) FROM child"), "0");
}

// The database is written under a URI name and read back under the plain path. If the URI were
// taken literally, the table would land in a file whose name includes the query part.
TEST_F(SqliteTest, OpensUriNamesAndCreatesMissingFiles) {
  std::string fresh = dir.file("fresh.db");
  { Connection db("file:" + fresh + "?cache=private"); db.execute("CREATE TABLE x (a)"); }
  EXPECT_EQ(raw_value(fresh, "SELECT name FROM sqlite_master"), "x");
}

// Names SQLite would open as a database without a file: whatever a call
// stored there would be gone when it returns.
TEST_F(SqliteTest, InMemoryAndTemporaryNamesAreRefused) {
  const std::string file = dir.file("m.db");
  for (const std::string& name : {std::string(":memory:"), std::string("file::memory:"),
                                  "file:" + file + "?mode=memory", std::string("file::memory:?cache=shared"),
                                  std::string("file:"), std::string("file:?mode=rwc")}) {
    EXPECT_EQ(kvolt::test::error_of([&] { Connection db(name); }), "database path names an in-memory database")
        << name;
  }
  // The refused name with mode=memory also carried a real path; no file may be left there.
  EXPECT_FALSE(std::filesystem::exists(file));
  // SQLite itself refuses a FIFO (its open does not block on one).
  const std::string fifo = dir.file("fifo.db");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_THROW(Connection db(fifo), DatabaseError);
}

TEST_F(SqliteTest, OpenFailuresAreDatabaseErrors) {
  // A regular file used as a directory makes the open fail whatever permissions the test runs
  // with.
  std::string file = dir.file("regular");
  std::ofstream(file) << "x";
  try {
    Connection db(file + "/t.db");
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), "unable to open database file");
    EXPECT_EQ(e.code(), SQLITE_CANTOPEN);
  }
  // SQLite would open "t.db" when handed "t.db\0other": refused instead.
  EXPECT_THROW(Connection(path + std::string("\0other", 6)), WalletError);
}

TEST_F(SqliteTest, ParametersRoundTripWithTheirTypes) {
  Connection db(path);
  const std::uint8_t blob[] = {0, 1, 0xff};
  // The length is given explicitly, since the text would otherwise end at the embedded zero byte.
  const std::string text("a\0b", 3);
  db.execute("INSERT INTO vals VALUES (?, ?, ?)", std::numeric_limits<std::int64_t>::min(), text,
             util::ByteSpan(blob));
  // 4294967295 has to be widened to 64 bits; squeezed into a signed 32-bit integer it would come
  // back as -1. The empty byte string must be stored as an empty blob, distinct from the NULL
  // beside it.
  db.execute("INSERT INTO vals VALUES (?, ?, ?)", std::numeric_limits<std::uint32_t>::max(), nullptr,
             util::Bytes{});
  // The cast to BLOB is needed because SQLite's length() of a text stops at the first zero byte
  // and would give 1 instead of 3.
  EXPECT_EQ(raw_sql(path, "SELECT i, typeof(t), length(CAST(t AS BLOB)), hex(b), typeof(b) FROM vals"),
            (std::vector<std::string>{"-9223372036854775808|text|3|0001FF|blob",
                                      "4294967295|null|NULL||blob"}));

  Statement select = db.prepare("SELECT i, t, b FROM vals ORDER BY rowid");
  Rows rows = select.query();
  ASSERT_TRUE(rows.next());
  EXPECT_EQ(rows.get_int64(0), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(rows.get_text(1), text);
  EXPECT_EQ(rows.get_blob(2), util::Bytes(blob, blob + 3));
  ASSERT_TRUE(rows.next());
  EXPECT_TRUE(rows.is_null(1));
  EXPECT_EQ(rows.get_optional_int64(1), std::nullopt);
  EXPECT_EQ(rows.get_blob(2), util::Bytes{});
  // Wrong types are errors, not conversions.
  EXPECT_THROW(rows.get_int64(1), DatabaseError);
  // SQLite's own column functions would turn the integer into text here, so the getter has to
  // check the stored type first.
  EXPECT_THROW(rows.get_text(0), DatabaseError);
  EXPECT_THROW(rows.get_blob(0), DatabaseError);
  EXPECT_FALSE(rows.next());
}

TEST_F(SqliteTest, TextMustBeUtf8) {
  // C3 opens a two-byte UTF-8 sequence, but 28 is not a continuation byte. The cast stores the
  // bytes as text without checking them, so the error must come from the read.
  raw_sql(path, "INSERT INTO vals VALUES (1, CAST(X'C328' AS TEXT), NULL)");
  Connection db(path);
  Statement select = db.prepare("SELECT t FROM vals");
  Rows rows = select.query();
  ASSERT_TRUE(rows.next());
  EXPECT_THROW(rows.get_text(0), WalletError);
}

TEST_F(SqliteTest, StatementIsReusableAfterAFailedExecution) {
  Connection db(path);
  Statement insert = db.prepare("INSERT INTO parent (name) VALUES (?)");
  EXPECT_EQ(insert.execute("a"), 1);
  try {
    // After this failure the statement has to be reset before it is used again, or SQLite would
    // refuse to bind the next value. execute() returns the number of rows changed, hence the 1 on
    // either side.
    insert.execute("a");
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), "UNIQUE constraint failed: parent.name");
  }
  EXPECT_EQ(insert.execute("b"), 1);
  EXPECT_EQ(raw_sql(path, "SELECT name FROM parent ORDER BY id"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SqliteTest, AbandonedCursorReleasesItsReadLock) {
  raw_sql(path, "INSERT INTO parent (name) VALUES ('a'), ('b'), ('c')");
  Connection db(path);
  Statement select = db.prepare("SELECT name FROM parent");
  {
    Rows rows = select.query();
    ASSERT_TRUE(rows.next());
    // Leaving the scope mid-iteration must reset the statement; otherwise its
    // shared lock would keep the writer below waiting for the busy time-out.
  }
  auto start = std::chrono::steady_clock::now();
  // db and its statement are still open at this point, so the lock can only have been released by
  // the cursor's destruction.
  Connection writer(path);
  writer.execute("INSERT INTO parent (name) VALUES ('d')");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  // The statement runs again from the start.
  Rows again = select.query();
  ASSERT_TRUE(again.next());
  EXPECT_EQ(again.get_text(0), "a");
}

TEST_F(SqliteTest, BusyTimeOutWaitsForAnotherWriter) {
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  // An exclusive transaction shuts out other connections until its COMMIT, which the thread issues
  // after 300 ms. The insert below starts in the meantime and has to wait for it.
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::thread release([holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
  });
  Connection db(path);
  // Without a busy time-out this fails at once with "database is locked".
  EXPECT_NO_THROW(db.execute("INSERT INTO parent (name) VALUES ('late')"));
  // The thread uses holder until it ends, so it must be joined before the handle is closed.
  release.join();
  sqlite3_close(holder);
  EXPECT_EQ(raw_value(path, "SELECT name FROM parent"), "late");
}

TEST_F(SqliteTest, PreparingReportsSqliteMessages) {
  Connection db(path);
  try {
    db.prepare("SELEC 1");
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), "near \"SELEC\": syntax error");
  }
  try {
    db.prepare("SELECT * FROM missing");
    FAIL();
  } catch (const DatabaseError& e) {
    EXPECT_STREQ(e.what(), "no such table: missing");
  }
  // Only one statement per text, and exactly the parameters it declares.
  EXPECT_THROW(db.prepare("SELECT 1; SELECT 2"), InternalFailure);
  Statement one = db.prepare("SELECT ?");
  // Too few and too many arguments are the caller's mistakes and raise InternalFailure, unlike the
  // errors SQLite reports above. Neither attempt uses the statement up: the query with 7 still
  // runs.
  EXPECT_THROW(one.query(), InternalFailure);
  EXPECT_THROW(one.query(1, 2), InternalFailure);
  Rows rows = one.query(7);
  ASSERT_TRUE(rows.next());
  EXPECT_EQ(rows.get_int64(0), 7);
  // A second cursor on a statement that has one is refused.
  EXPECT_THROW(one.query(8), InternalFailure);
}

// The first block ends without commit(), so the Transaction's destructor rolls the insert back;
// the second commits before its scope ends.
TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  Connection db(path);
  {
    Transaction tx(db);
    db.execute("INSERT INTO parent (name) VALUES ('dropped')");
  }
  {
    Transaction tx(db);
    db.execute("INSERT INTO parent (name) VALUES ('kept')");
    tx.commit();
  }
  EXPECT_EQ(raw_sql(path, "SELECT name FROM parent"), (std::vector<std::string>{"kept"}));
}

TEST_F(SqliteTest, FailedCommitLeavesNothing) {
  Connection db(path);
  {
    // Declared outside the try block, so it is still active while tx is unwound. The rollback
    // therefore has to work although COMMIT has just failed.
    const StatementFailure failure("COMMIT", SQLITE_FULL);
    try {
      Transaction tx(db);
      db.execute("INSERT INTO parent (name) VALUES ('x')");
      tx.commit();
      FAIL();
    } catch (const DatabaseError& e) {
      EXPECT_STREQ(e.what(), "database or disk is full");
      EXPECT_EQ(e.code(), SQLITE_FULL);
    }
    EXPECT_EQ(raw_value(path, "SELECT COUNT(*) FROM parent"), "0");
  }
  // The connection is usable again afterwards.
  Transaction tx(db);
  // SQLite does not nest BEGIN, so this second transaction could not have started if the failed
  // one were still open.
  db.execute("INSERT INTO parent (name) VALUES ('y')");
  tx.commit();
  EXPECT_EQ(raw_value(path, "SELECT name FROM parent"), "y");
}

TEST_F(SqliteTest, SeamFailsTheChosenExecutionOnly) {
  Connection db(path);
  Statement insert = db.prepare("INSERT INTO parent (name) VALUES (?)");
  {
    // The last argument is the number of matching executions to let through: a and b pass, c and d
    // fail. Matching goes by statement text, so the insert with a literal name is unaffected, and
    // e passes once the scope has ended.
    const StatementFailure failure(insert.sql(), SQLITE_IOERR, 2);
    EXPECT_NO_THROW(insert.execute("a"));
    EXPECT_NO_THROW(insert.execute("b"));
    EXPECT_THROW(insert.execute("c"), DatabaseError);
    EXPECT_THROW(insert.execute("d"), DatabaseError);
    EXPECT_NO_THROW(db.execute("INSERT INTO parent (name) VALUES ('other statement')"));
  }
  EXPECT_NO_THROW(insert.execute("e"));
  EXPECT_EQ(raw_value(path, "SELECT group_concat(name) FROM parent"), "a,b,other statement,e");
}

}  // namespace
}  // namespace kvolt::store
