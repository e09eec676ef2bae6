package veltro.wallet.sdk.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Scans the block cache written by an independent implementation through the JVM, and compares
 * the tree after every block and the final balances with what that implementation computed.
 */
class ScanFixtureTest {
  @TempDir Path dir;

  @Test
  void scanBasicGivesTheExpectedTreesAndBalances() throws IOException {
    Path vectors = Path.of(System.getProperty("kvolt.test.vectors"));
    String expected = Files.readString(vectors.resolve("scan-basic.expected.json"));
    Path cache = dir.resolve("cache.db");
    Files.copy(vectors.resolve("scan-basic.cache.db"), cache);
    String db = dir.resolve("data.db").toString();

    byte[] seed = new byte[32];
    for (int i = 0; i < 32; i++) seed[i] = (byte) i;
    assertTrue(JniConverter.initDataDb(db));
    JniConverter.initAccountsTable(db, seed, 2);
    assertTrue(JniConverter.initBlocksTable(db, 1000, 1700000000L, new byte[] {0, 0, 0}));
    // The final state per account: address, balance and verified balance.
    Matcher account =
        Pattern.compile(
                "\"account\":\\s*(\\d),\\s*\"address\":\\s*\"(ktestquorvel1[0-9a-z]+)\",\\s*\"extfvk\":\\s*\"[^\"]*\","
                    + "\\s*\"balance\":\\s*\"(\\d+)\",\\s*\"verified_balance\":\\s*\"(\\d+)\"")
            .matcher(expected);
    Map<Integer, long[]> balances = new HashMap<>();
    while (account.find()) {
      int a = Integer.parseInt(account.group(1));
      assertEquals(account.group(2), JniConverter.getAddress(db, a));
      balances.put(a, new long[] {Long.parseLong(account.group(3)), Long.parseLong(account.group(4))});
    }
    assertEquals(2, balances.size());

    assertTrue(JniConverter.scanBlocks(cache.toString(), db));

    Matcher block =
        Pattern.compile(
                "\"height\":\\s*(\\d+),\\s*\"time\":\\s*\\d+,\\s*\"hash\":\\s*\"[0-9a-f]+\",\\s*\"data_len\":\\s*\\d+,"
                    + "\\s*\"tree\":\\s*\"([0-9a-f]+)\"")
            .matcher(expected);
    List<String> trees = new ArrayList<>();
    while (block.find()) trees.add(block.group(1) + "|" + block.group(2).toUpperCase());
    assertEquals(30, trees.size());
    assertEquals(
        trees,
        SqliteShell.run(Path.of(db), "SELECT height, hex(quorvel_tree) FROM blocks WHERE height > 1000 ORDER BY height"));

    for (Map.Entry<Integer, long[]> e : balances.entrySet()) {
      assertEquals(e.getValue()[0], JniConverter.getBalance(db, e.getKey()), "balance of " + e.getKey());
      assertEquals(e.getValue()[1], JniConverter.getVerifiedBalance(db, e.getKey()), "verified of " + e.getKey());
    }
    // A second scan with nothing new changes nothing.
    List<String> before = SqliteShell.run(Path.of(db), "SELECT * FROM received_notes ORDER BY id_note");
    assertTrue(JniConverter.scanBlocks(cache.toString(), db));
    assertEquals(before, SqliteShell.run(Path.of(db), "SELECT * FROM received_notes ORDER BY id_note"));
  }
}
