package veltro.wallet.sdk.jni;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;

/** Every native method through a real JVM, against temporary databases. */
class JniConverterTest {
  private static final List<String> SIX_TABLES =
      List.of(
          "accounts", "blocks", "quorvel_witnesses", "received_notes", "sent_notes",
          "transactions");
  private static final byte[] EMPTY_TREE = {0, 0, 0};

  @TempDir Path dir;

  @BeforeAll
  static void logs() {
    JniConverter.initLogs();
  }

  private Path wallet() {
    Path db = dir.resolve("data.db");
    assertTrue(JniConverter.initDataDb(db.toString()));
    return db;
  }

  private static void assertFails(String message, Executable call) {
    RuntimeException e = assertThrows(RuntimeException.class, call);
    assertEquals(RuntimeException.class, e.getClass());
    assertEquals(message, e.getMessage());
  }

  private static void assertFailsStartingWith(String prefix, Executable call) {
    RuntimeException e = assertThrows(RuntimeException.class, call);
    assertEquals(RuntimeException.class, e.getClass());
    assertTrue(e.getMessage().startsWith(prefix), e.getMessage());
  }

  /** A wallet with accounts 0 and 1, blocks 100..200, and one transaction mined per block. */
  private Path walletWithBlocks() {
    Path db = wallet();
    StringBuilder sql = new StringBuilder("BEGIN;");
    sql.append("INSERT INTO accounts VALUES (0, 'kxviewtestquorvel1a', 'ktestquorvel1a');");
    sql.append("INSERT INTO accounts VALUES (1, 'kxviewtestquorvel1b', 'ktestquorvel1b');");
    for (int h = 100; h <= 200; h++) {
      sql.append("INSERT INTO blocks (height, time, quorvel_tree) VALUES (").append(h).append(", 0, X'000000');");
      sql.append("INSERT INTO transactions (id_tx, txid, block, tx_index) VALUES (")
          .append(h)
          .append(", randomblob(32), ")
          .append(h)
          .append(", 0);");
    }
    sql.append("INSERT INTO transactions (id_tx, txid) VALUES (1, randomblob(32));");
    sql.append("COMMIT;");
    SqliteShell.run(db, sql.toString());
    return db;
  }

  private static void receive(Path db, int id, int tx, int account, long value, String spent) {
    SqliteShell.run(
        db,
        "INSERT INTO received_notes (id_note, tx, output_index, account, diversifier, value, rcm,"
            + " nf, is_change, spent) VALUES ("
            + id + ", " + tx + ", " + id + ", " + account + ", zeroblob(11), " + value
            + ", zeroblob(32), randomblob(32), 0, " + spent + ")");
  }

  // --- initDataDb -------------------------------------------------------

  @Test
  void initDataDbTwiceLeavesExactlySixTables() {
    Path db = wallet();
    assertTrue(JniConverter.initDataDb(db.toString()));
    assertEquals(SIX_TABLES, SqliteShell.tables(db));
  }

  @Test
  void unwritableLocationsFailWithoutCreatingAnything() throws IOException {
    Path file = Files.writeString(dir.resolve("plain-file"), "x");
    for (String path : List.of(file + "/data.db", "/proc/kvolt-wallet.db")) {
      assertFails(
          "Error while initializing data DB: unable to open database file",
          () -> JniConverter.initDataDb(path));
    }
    assertEquals("x", Files.readString(file));
  }

  @Test
  void aFileThatIsNotADatabaseIsLeftAsItWas() throws IOException {
    Path junk = dir.resolve("junk.db");
    byte[] content = new byte[4096];
    for (int i = 0; i < content.length; i++) content[i] = (byte) (i * 7 + 3);
    Files.write(junk, content);
    assertFails(
        "Error while initializing data DB: file is not a database",
        () -> JniConverter.initDataDb(junk.toString()));
    assertFails(
        "Error while fetching balance: file is not a database",
        () -> JniConverter.getBalance(junk.toString(), 0));
    assertArrayEquals(content, Files.readAllBytes(junk));
  }

  @Test
  void pathsKeepTheirCharacters() {
    // U+1F600 travels as a surrogate pair in modified UTF-8 and must reach the file system as
    // its 4-byte UTF-8 form.
    Path db = dir.resolve("wallet-\u00e9\ud83d\ude00.db");
    assertTrue(JniConverter.initDataDb(db.toString()));
    assertTrue(Files.exists(db));
    assertEquals(SIX_TABLES, SqliteShell.tables(db));
  }

  @Test
  void aPathHoldingNulIsRefusedRatherThanCutShort() {
    // U+0000 crosses JNI as C0 80 and becomes a NUL byte; SQLite would open "cut" instead.
    String cut = dir.resolve("cut").toString();
    assertFails(
        "Error while initializing data DB: database path contains a NUL byte",
        () -> JniConverter.initDataDb(cut + "\u0000.db"));
    assertFalse(Files.exists(Path.of(cut)));
  }

  @Test
  void anEmptyPathIsRefusedRatherThanATemporaryDatabase() {
    assertFails(
        "Error while initializing data DB: database path is empty", () -> JniConverter.initDataDb(""));
    assertFails(
        "Error while fetching balance: database path is empty", () -> JniConverter.getBalance("", 0));
  }

  @Test
  void aLoneSurrogateBecomesReplacementCharacters() {
    // The three bytes ED A0 80 of a lone high surrogate are not UTF-8; each becomes U+FFFD.
    assertTrue(JniConverter.initDataDb(dir + "/lone-\ud800.db"));
    assertTrue(Files.exists(dir.resolve("lone-\ufffd\ufffd\ufffd.db")));
  }

  // --- null strings and recovery ----------------------------------------

  @Test
  void nullStringArgumentsFailAndTheJvmCarriesOn() {
    Path db = wallet();
    String p = db.toString();
    String s = "Couldn't get Java string!";
    Map<String, Executable> calls =
        Map.ofEntries(
            Map.entry("initDataDb", () -> JniConverter.initDataDb(null)),
            Map.entry("initAccountsTable", () -> JniConverter.initAccountsTable(null, new byte[32], 1)),
            Map.entry("initBlocksTable", () -> JniConverter.initBlocksTable(null, 1, 1, EMPTY_TREE)),
            Map.entry("getAddress", () -> JniConverter.getAddress(null, 0)),
            Map.entry("getBalance", () -> JniConverter.getBalance(null, 0)),
            Map.entry("getVerifiedBalance", () -> JniConverter.getVerifiedBalance(null, 0)),
            Map.entry("getReceivedMemoAsUtf8", () -> JniConverter.getReceivedMemoAsUtf8(null, 1)),
            Map.entry("getSentMemoAsUtf8", () -> JniConverter.getSentMemoAsUtf8(null, 1)),
            Map.entry("scanBlocks cache", () -> JniConverter.scanBlocks(null, p)),
            Map.entry("scanBlocks data", () -> JniConverter.scanBlocks(p, null)),
            Map.entry("sendToAddress data", () -> JniConverter.sendToAddress(null, 0, "k", "a", 1, "", "s", "o")),
            Map.entry("sendToAddress extsk", () -> JniConverter.sendToAddress(p, 0, null, "a", 1, "", "s", "o")),
            Map.entry("sendToAddress outputParams", () -> JniConverter.sendToAddress(p, 0, "k", "a", 1, "", "s", null)));
    calls.forEach((name, call) -> assertFailsStartingWith(s, call));
    // Nothing was left half-open: the same methods work with good arguments.
    assertEquals(0, JniConverter.getBalance(p, 0));
    assertTrue(JniConverter.initBlocksTable(p, 1, 1, EMPTY_TREE));
  }

  @Test
  void anErrorIsFollowedByASuccessfulCall() {
    String p = wallet().toString();
    assertFails("account argument must be positive", () -> JniConverter.getBalance(p, -1));
    assertEquals(0, JniConverter.getBalance(p, 0));
    assertFails(
        "Error while fetching verified balance: Must scan blocks first",
        () -> JniConverter.getVerifiedBalance(p, 0));
    assertTrue(JniConverter.initBlocksTable(p, 5, 0, EMPTY_TREE));
    assertEquals(0, JniConverter.getVerifiedBalance(p, 0));
  }

  @Test
  void nullByteArraysAreInternalFailures() {
    String p = wallet().toString();
    assertFailsStartingWith(
        "Couldn't read Java byte array!", () -> JniConverter.initAccountsTable(p, null, 0));
    assertFailsStartingWith(
        "Couldn't read Java byte array!", () -> JniConverter.initBlocksTable(p, 1, 1, null));
    assertEquals("0", SqliteShell.value(Path.of(p), "SELECT COUNT(*) FROM blocks"));
  }

  // --- initAccountsTable ------------------------------------------------

  @Test
  void negativeAccountCountTouchesNothing() {
    Path db = dir.resolve("never-created.db");
    assertFails(
        "accounts argument must be positive",
        () -> JniConverter.initAccountsTable(db.toString(), new byte[32], -1));
    assertFalse(Files.exists(db));
  }

  @Test
  void accountCountAboveTheLimitIsRefused() {
    Path db = wallet();
    assertFails(
        "Error while initializing accounts: the number of accounts must be at most 1000",
        () -> JniConverter.initAccountsTable(db.toString(), new byte[32], 1001));
    assertEquals("0", SqliteShell.value(db, "SELECT COUNT(*) FROM accounts"));
  }

  @Test
  void inMemoryDatabaseNamesAreRefused() {
    for (String name : List.of(":memory:", "file::memory:", "file:" + dir.resolve("m.db") + "?mode=memory")) {
      assertFails(
          "Error while initializing data DB: database path names an in-memory database",
          () -> JniConverter.initDataDb(name));
    }
    assertFalse(Files.exists(dir.resolve("m.db")));
  }

  @Test
  void zeroAccountsGiveAnEmptyArrayAndAnEmptyTable() {
    Path db = wallet();
    assertArrayEquals(new String[0], JniConverter.initAccountsTable(db.toString(), new byte[32], 0));
    assertEquals("0", SqliteShell.value(db, "SELECT COUNT(*) FROM accounts"));
    // The table is still empty, so the check passes again.
    assertArrayEquals(new String[0], JniConverter.initAccountsTable(db.toString(), new byte[0], 0));
  }

  @Test
  void accountsTableMustBeEmpty() {
    Path db = wallet();
    SqliteShell.run(db, "INSERT INTO accounts VALUES (0, 'kxviewtestquorvel1x', 'ktestquorvel1x')");
    assertFails(
        "Error while initializing accounts: accounts table is not empty",
        () -> JniConverter.initAccountsTable(db.toString(), new byte[32], 0));
    assertEquals("1", SqliteShell.value(db, "SELECT COUNT(*) FROM accounts"));
  }

  /** The first n values of a string field of a vector file, in file order. */
  private static List<String> vectorStrings(String file, String field, int n) throws IOException {
    String json = Files.readString(Path.of(System.getProperty("kvolt.test.vectors"), file));
    java.util.regex.Matcher m =
        java.util.regex.Pattern.compile("\"" + field + "\"\\s*:\\s*\"([^\"]*)\"").matcher(json);
    List<String> out = new java.util.ArrayList<>();
    while (out.size() < n && m.find()) out.add(m.group(1));
    return out;
  }

  @Test
  void accountsAreDerivedStoredAndReturned() throws IOException {
    Path db = wallet();
    // The first seed of the key vectors is 32 zero bytes; its first accounts
    // are listed first.
    String[] keys = JniConverter.initAccountsTable(db.toString(), new byte[32], 3);
    assertEquals(vectorStrings("keys.json", "xsk_text", 3), List.of(keys));
    for (String key : keys) {
      assertEquals(302, key.length());
      assertTrue(key.startsWith("secret-extended-key-test1"));
    }
    List<String> extfvks = vectorStrings("keys.json", "xfvk_text", 3);
    List<String> addresses = vectorStrings("keys.json", "default_address_text", 3);
    for (int a = 0; a < 3; a++) {
      assertEquals(
          extfvks.get(a), SqliteShell.value(db, "SELECT extfvk FROM accounts WHERE account = " + a));
      assertEquals(295, extfvks.get(a).length());
      assertEquals(addresses.get(a), JniConverter.getAddress(db.toString(), a));
      assertEquals(88, addresses.get(a).length());
    }
    assertFails(
        "Error while initializing accounts: accounts table is not empty",
        () -> JniConverter.initAccountsTable(db.toString(), new byte[32], 1));
    assertEquals("3", SqliteShell.value(db, "SELECT COUNT(*) FROM accounts"));
  }

  @Test
  void accountsNeedTheirTable() {
    Path db = dir.resolve("bare.db");
    assertFails(
        "Error while initializing accounts: no such table: accounts",
        () -> JniConverter.initAccountsTable(db.toString(), new byte[32], 0));
    assertEquals(List.of(), SqliteShell.tables(db));
  }

  // --- initBlocksTable --------------------------------------------------

  @ParameterizedTest
  @ValueSource(longs = {-1L, 4294967296L, Long.MIN_VALUE, Long.MAX_VALUE})
  void timeMustFitInAnUnsigned32BitInteger(long time) {
    Path db = wallet();
    assertFails(
        "time argument must fit in a u32",
        () -> JniConverter.initBlocksTable(db.toString(), 1, time, EMPTY_TREE));
    assertEquals("0", SqliteShell.value(db, "SELECT COUNT(*) FROM blocks"));
  }

  @Test
  void checkpointIsStoredOnceAndUnchanged() {
    Path db = wallet();
    byte[] tree = {1, 2, 3, (byte) 0xff, 0};
    assertTrue(JniConverter.initBlocksTable(db.toString(), -7, 4294967295L, tree));
    String row = "-7|4294967295|010203FF00";
    String query = "SELECT height, time, hex(quorvel_tree) FROM blocks";
    assertEquals(row, SqliteShell.value(db, query));
    assertFails(
        "Error while initializing blocks table: blocks table is not empty",
        () -> JniConverter.initBlocksTable(db.toString(), 500, 0, EMPTY_TREE));
    assertEquals(row, SqliteShell.value(db, query));
  }

  @Test
  void anEmptyTreeIsStoredWithoutComplaint() {
    Path db = wallet();
    assertTrue(JniConverter.initBlocksTable(db.toString(), 0, 0, new byte[0]));
    assertEquals("0|blob", SqliteShell.value(db, "SELECT length(quorvel_tree), typeof(quorvel_tree) FROM blocks"));
  }

  @Test
  void blocksNeedTheirTable() {
    Path db = dir.resolve("bare.db");
    assertFails(
        "Error while initializing blocks table: no such table: blocks",
        () -> JniConverter.initBlocksTable(db.toString(), 1, 1, EMPTY_TREE));
    assertEquals(List.of(), SqliteShell.tables(db));
  }

  // --- getAddress and balances ------------------------------------------

  @Test
  void addressOfAnAccount() {
    Path db = walletWithBlocks();
    assertEquals("ktestquorvel1b", JniConverter.getAddress(db.toString(), 1));
    assertFails(
        "Error while fetching address: query returned no rows",
        () -> JniConverter.getAddress(db.toString(), 2));
    assertFails("account argument must be positive", () -> JniConverter.getAddress(db.toString(), -1));
  }

  @Test
  void negativeAccountsAreRefusedByEveryAccountMethod() {
    String p = wallet().toString();
    String m = "account argument must be positive";
    assertFails(m, () -> JniConverter.getBalance(p, -1));
    assertFails(m, () -> JniConverter.getVerifiedBalance(p, Integer.MIN_VALUE));
    // The account is checked before the other strings are read.
    assertFails(m, () -> JniConverter.sendToAddress(p, -1, null, null, 1, null, null, null));
    assertFailsStartingWith(
        "Couldn't get Java string!",
        () -> JniConverter.sendToAddress(null, -1, "k", "a", 1, "", "s", "o"));
  }

  @Test
  void balancesCountTheRightNotes() {
    Path db = walletWithBlocks();
    String p = db.toString();
    // Blocks 100..200: target 201, anchor 191.
    receive(db, 1, 191, 0, 1000, "NULL"); // mined at the anchor: verified
    receive(db, 2, 192, 0, 200, "NULL"); // one above the anchor: balance only
    receive(db, 3, 150, 0, 30, "1"); // spent by the unmined transaction 1: neither
    receive(db, 4, 150, 1, 7, "NULL"); // another account
    assertEquals(1200, JniConverter.getBalance(p, 0));
    assertEquals(1000, JniConverter.getVerifiedBalance(p, 0));
    assertEquals(7, JniConverter.getBalance(p, 1));
    assertEquals(7, JniConverter.getVerifiedBalance(p, 1));
    assertEquals(0, JniConverter.getBalance(p, 5));
    assertEquals(0, JniConverter.getVerifiedBalance(p, 5));
  }

  @Test
  void aMissingTableIsADatabaseError() {
    Path db = dir.resolve("partial.db");
    SqliteShell.run(db, "CREATE TABLE accounts (account INTEGER PRIMARY KEY, extfvk TEXT, address TEXT)");
    assertFails(
        "Error while fetching balance: no such table: received_notes",
        () -> JniConverter.getBalance(db.toString(), 0));
    assertFails(
        "Error while fetching verified balance: no such table: blocks",
        () -> JniConverter.getVerifiedBalance(db.toString(), 0));
    assertEquals(List.of("accounts"), SqliteShell.tables(db));
  }

  // --- memos ------------------------------------------------------------

  private Path walletWithMemos() {
    Path db = walletWithBlocks();
    String[] memos = {
      "CAST(X'6869' || zeroblob(510) AS BLOB)", // 1: "hi" padded
      "CAST(X'F6' || zeroblob(511) AS BLOB)", // 2: no memo
      "CAST(X'F5' || randomblob(511) AS BLOB)", // 3: not text
      "X'FFFE'", // 4: not text, short
      "zeroblob(0)", // 5: empty value
      "X'C328'", // 6: invalid UTF-8
      "NULL", // 7: unknown
      "zeroblob(513)", // 8: too long
      "X'61C3A9F09F988062006300'", // 9: "aé😀b\0c" then a trailing zero
    };
    StringBuilder sql = new StringBuilder("BEGIN;");
    for (int i = 0; i < memos.length; i++) {
      int id = i + 1;
      sql.append(
              "INSERT INTO received_notes (id_note, tx, output_index, account, diversifier, value,"
                  + " rcm, nf, is_change, memo) VALUES (")
          .append(id).append(", 100, ").append(id)
          .append(", 0, zeroblob(11), 1, zeroblob(32), randomblob(32), 0, ")
          .append(memos[i]).append(");");
      sql.append(
              "INSERT INTO sent_notes (id_note, tx, output_index, from_account, address, value, memo)"
                  + " VALUES (")
          .append(id).append(", 101, ").append(id).append(", 0, 'ktestquorvel1z', 1, ")
          .append(memos[i]).append(");");
    }
    sql.append("COMMIT;");
    SqliteShell.run(db, sql.toString());
    return db;
  }

  @ParameterizedTest
  @CsvSource(
      delimiter = ';',
      value = {"1;hi", "2;''", "3;''", "4;''", "5;''"})
  void memoTexts(long id, String text) {
    String p = walletWithMemos().toString();
    assertEquals(text, JniConverter.getReceivedMemoAsUtf8(p, id));
    assertEquals(text, JniConverter.getSentMemoAsUtf8(p, id));
  }

  @Test
  void memoTextKeepsEveryCharacter() {
    String p = walletWithMemos().toString();
    assertEquals("a\u00e9\ud83d\ude00b\u0000c", JniConverter.getReceivedMemoAsUtf8(p, 9));
  }

  @Test
  void badMemos() {
    String p = walletWithMemos().toString();
    assertFailsStartingWith(
        "Error while fetching memo: invalid utf-8", () -> JniConverter.getReceivedMemoAsUtf8(p, 6));
    assertFails("Error while fetching memo: memo is too long", () -> JniConverter.getSentMemoAsUtf8(p, 8));
    assertFails(
        "Error while fetching memo: query returned no rows",
        () -> JniConverter.getSentMemoAsUtf8(p, 99));
    // A NULL memo is an internal failure: no prefix.
    assertFails("memo of note 7 is NULL", () -> JniConverter.getReceivedMemoAsUtf8(p, 7));
    assertFails("memo of note 7 is NULL", () -> JniConverter.getSentMemoAsUtf8(p, 7));
  }

  // --- rollBackToHeight -------------------------------------------------

  @Test
  void rollingBackUndoesWhatWasMinedAboveTheHeight() {
    Path db = walletWithBlocks();
    String p = db.toString();
    // Transaction 190 is the wallet's own send; the others were found on chain.
    SqliteShell.run(
        db,
        "UPDATE transactions SET created = '2026-01-01T00:00:00.000000000Z', expiry_height = 195,"
            + " raw = X'0102' WHERE id_tx = 190");
    receive(db, 1, 120, 0, 500, "180"); // spent above 150 by someone else's transaction: unspent
    receive(db, 2, 130, 0, 700, "190"); // spent by our send: stays marked
    receive(db, 3, 170, 0, 900, "NULL"); // received above 150: gone
    receive(db, 4, 140, 1, 300, "145"); // spent at or below 150: unchanged
    SqliteShell.run(
        db,
        "INSERT INTO quorvel_witnesses (note, block, witness) VALUES (1, 150, X'01'), (1, 151, X'02'),"
            + " (2, 150, X'03'), (3, 170, X'04'), (4, 150, X'05')");

    assertTrue(JniConverter.rollBackToHeight(p, 150));
    assertEquals("100|150", SqliteShell.value(db, "SELECT MIN(height) || '|' || MAX(height) FROM blocks"));
    assertEquals(
        List.of("1|||", "190|||195"),
        SqliteShell.run(
            db,
            "SELECT id_tx, block, tx_index, expiry_height FROM transactions"
                + " WHERE id_tx = 1 OR id_tx > 150 ORDER BY id_tx"));
    assertEquals(
        List.of("1|", "2|190", "4|145"),
        SqliteShell.run(db, "SELECT id_note, spent FROM received_notes ORDER BY id_note"));
    assertEquals(
        List.of("1|150", "2|150", "4|150"),
        SqliteShell.run(db, "SELECT note, block FROM quorvel_witnesses ORDER BY note"));
    assertEquals(500, JniConverter.getBalance(p, 0));
  }

  @Test
  void rollingBackToAHeightItCannotReachChangesNothing() {
    Path db = walletWithBlocks();
    String p = db.toString();
    List<String> before = SqliteShell.walletRows(db);
    assertTrue(JniConverter.rollBackToHeight(p, 200));
    assertEquals(before, SqliteShell.walletRows(db));
    String window =
        ": the lowest height the wallet can return to is 100 (witnesses are kept for the last 100"
            + " blocks, and scanning starts above the checkpoint)";
    Map<Integer, String> refused =
        Map.of(
            201, "Error while rolling back: cannot roll back to height 201: the last scanned block is 200",
            99, "Error while rolling back: cannot roll back to height 99" + window,
            Integer.MIN_VALUE,
            "Error while rolling back: cannot roll back to height " + Integer.MIN_VALUE + window);
    for (Map.Entry<Integer, String> r : refused.entrySet()) {
      assertFails(r.getValue(), () -> JniConverter.rollBackToHeight(p, r.getKey()));
      assertEquals(before, SqliteShell.walletRows(db));
    }
    String empty = dir.resolve("empty.db").toString();
    assertTrue(JniConverter.initDataDb(empty));
    assertFails(
        "Error while rolling back: Must scan blocks first",
        () -> JniConverter.rollBackToHeight(empty, 0));
  }

  // --- methods whose lower layers are still being written ---------------

  @Test
  void scanningANamedButMissingCacheFailsAtItsQuery() {
    String p = wallet().toString();
    assertFails(
        "Error while scanning blocks: no such table: compactblocks",
        () -> JniConverter.scanBlocks(dir.resolve("cache.db").toString(), p));
    assertTrue(Files.exists(dir.resolve("cache.db")));
  }

  @Test
  void sendingChecksKeyAddressAndMemoInThatOrder() {
    Path db = wallet();
    String p = db.toString();
    String[] keys = JniConverter.initAccountsTable(p, new byte[32], 2);
    String own = JniConverter.getAddress(p, 1);
    String viewingKey = SqliteShell.value(db, "SELECT extfvk FROM accounts WHERE account = 0");
    assertFailsStartingWith(
        "Invalid ExtendedSpendingKey: ",
        () -> JniConverter.sendToAddress(p, 0, "k", "a", 1, "memo", "s", "o"));
    assertFailsStartingWith(
        "Invalid PaymentAddress: ",
        () -> JniConverter.sendToAddress(p, 0, keys[0], viewingKey, 1, "", "s", "o"));
    assertFails(
        "Invalid PaymentAddress: Invalid HRP",
        () -> JniConverter.sendToAddress(p, 0, keys[0], viewingKey, 1, "", "s", "o"));
    assertFails(
        "memo is too long",
        () -> JniConverter.sendToAddress(p, 0, keys[0], own, 1, "m".repeat(513), "s", "o"));
    assertEquals("0", SqliteShell.value(db, "SELECT COUNT(*) FROM transactions"));
  }
}
