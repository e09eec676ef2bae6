package veltro.wallet.sdk.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Memos of received notes through the JVM: the host asks the wallet which transactions to fetch,
 * fetches them in full (from kvolt-chain's cache, standing in for a server) and hands them to
 * importFullTransaction; getReceivedMemoAsUtf8 then reads what the sender wrote.
 */
class MemoImportTest {
  @TempDir Path dir;

  /** The full transaction with this display-order txid, as the cache's server would hand it over. */
  static byte[] fetch(Path cache, String txid) {
    return HexFormat.of().parseHex(Tools.ok("kvolt.test.chain", "--cache", cache.toString(), "tx", txid).text());
  }

  static void assertFails(String message, Runnable call) {
    RuntimeException e = assertThrows(RuntimeException.class, call::run);
    assertEquals(RuntimeException.class, e.getClass());
    assertEquals(message, e.getMessage());
  }

  @Test
  void memosOfAllKindsReadBackAfterTheirTransactionsAreImported() {
    Path db = dir.resolve("data.db");
    Path cache = dir.resolve("cache.db");
    assertTrue(JniConverter.initDataDb(db.toString()));
    JniConverter.initAccountsTable(db.toString(), new byte[32], 1);
    assertTrue(JniConverter.initBlocksTable(db.toString(), 1000, 1700000000L, new byte[] {0, 0, 0}));
    String address = JniConverter.getAddress(db.toString(), 0);
    // 512 bytes of multi-byte UTF-8: 170 three-byte characters and two ASCII ones.
    String full = "\u20ac".repeat(170) + "ok";
    Tools.ok("kvolt.test.chain", "--cache", cache.toString(), "init", "--height", "1000");
    Tools.ok("kvolt.test.chain", "--cache", cache.toString(), "add-block",
        "--pay", address + ":1000:" + full, "--decoys", "1",
        "--tx", "--pay", address + ":2000",
        "--tx", "--pay-hex", address + ":3000:c328ff");
    assertTrue(JniConverter.scanBlocks(cache.toString(), db.toString()));
    String first = SqliteShell.value(db, "SELECT id_note FROM received_notes WHERE value = 1000");
    String empty = SqliteShell.value(db, "SELECT id_note FROM received_notes WHERE value = 2000");
    String binary = SqliteShell.value(db, "SELECT id_note FROM received_notes WHERE value = 3000");
    assertFails("memo of note " + first + " is NULL",
        () -> JniConverter.getReceivedMemoAsUtf8(db.toString(), Long.parseLong(first)));

    List<String> wanted = SqliteShell.run(db, JniConverter.TRANSACTIONS_WITHOUT_MEMOS);
    assertEquals(3, wanted.size(), wanted.toString());
    byte[] truncated = fetch(cache, wanted.get(0));
    assertFails("Error while importing transaction: failed to fill whole buffer",
        () -> JniConverter.importFullTransaction(db.toString(), Arrays.copyOf(truncated, truncated.length - 1)));
    assertEquals(wanted, SqliteShell.run(db, JniConverter.TRANSACTIONS_WITHOUT_MEMOS), "a refused call changes nothing");
    for (String txid : wanted) assertTrue(JniConverter.importFullTransaction(db.toString(), fetch(cache, txid)));

    assertEquals(full, JniConverter.getReceivedMemoAsUtf8(db.toString(), Long.parseLong(first)));
    assertEquals("", JniConverter.getReceivedMemoAsUtf8(db.toString(), Long.parseLong(empty)));
    assertFails("Error while fetching memo: invalid utf-8 sequence of 1 bytes from index 0",
        () -> JniConverter.getReceivedMemoAsUtf8(db.toString(), Long.parseLong(binary)));
    assertEquals(List.of(), SqliteShell.run(db, JniConverter.TRANSACTIONS_WITHOUT_MEMOS));

    // Once more: already stored, nothing changes.
    List<String> memos = SqliteShell.run(db, "SELECT hex(memo) FROM received_notes ORDER BY id_note");
    for (String txid : wanted) assertTrue(JniConverter.importFullTransaction(db.toString(), fetch(cache, txid)));
    assertEquals(memos, SqliteShell.run(db, "SELECT hex(memo) FROM received_notes ORDER BY id_note"));
    assertFails("Couldn't read Java byte array!: null array reference", () -> JniConverter.importFullTransaction(db.toString(), null));
  }
}
