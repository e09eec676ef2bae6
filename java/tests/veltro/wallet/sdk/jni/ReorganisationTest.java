package veltro.wallet.sdk.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * A host's recovery from a chain reorganisation through the JVM: the scan's chain-break error,
 * parsed as a host parses it, rollBackToHeight, and the rescan, on caches kvolt-chain writes.
 */
class ReorganisationTest {
  private static final Pattern BROKEN = Pattern.compile("block (\\d+) does not connect");
  private static final Pattern REWIND = Pattern.compile("rewind to height (\\d+)");

  @TempDir Path dir;

  private Path cache;

  private List<String> chain(String... args) {
    String[] all = new String[args.length + 2];
    all[0] = "--cache";
    all[1] = cache.toString();
    System.arraycopy(args, 0, all, 2, args.length);
    return Tools.ok("kvolt.test.chain", all).lines();
  }

  private Path wallet(String name) {
    Path db = dir.resolve(name);
    String p = db.toString();
    assertTrue(JniConverter.initDataDb(p));
    JniConverter.initAccountsTable(p, new byte[32], 1);
    assertTrue(JniConverter.initBlocksTable(p, 100, 1700000000L, new byte[] {0, 0, 0}));
    return db;
  }

  private static int group(Pattern p, String text) {
    Matcher m = p.matcher(text);
    assertTrue(m.find(), text);
    return Integer.parseInt(m.group(1));
  }

  /**
   * Blocks 101 .. 114, which the wallet db scans; returns the txid of the payment of 5000 at 112,
   * which is the old branch's.
   */
  private String scannedOldBranch(Path db) {
    String address = JniConverter.getAddress(db.toString(), 0);
    chain("init", "--height", "100");
    chain("add-block", "--pay", address + ":60000");
    chain("add-block", "--count", "10", "--decoy-txs", "1");
    String txid = null;
    for (String line : chain("add-block", "--pay", address + ":5000", "--tx", "--decoys", "1")) {
      if (line.startsWith("tx 112 0 ")) txid = line.substring(line.indexOf("txid=") + 5);
    }
    chain("add-block", "--count", "2", "--decoy-txs", "1");
    assertTrue(JniConverter.scanBlocks(cache.toString(), db.toString()));
    return txid;
  }

  @Test
  void theScanNamesTheForkAndAfterRollingBackThereTheWalletIsAsIfItNeverSawTheOldBranch() {
    cache = dir.resolve("cache.db");
    Path db = wallet("data.db");
    String p = db.toString();
    String payment = scannedOldBranch(db);
    assertEquals(65000, JniConverter.getBalance(p, 0));

    assertEquals("fork 111", chain("reorg", "--depth", "3", "--drop", payment, "--decoys", "2").get(0));
    chain("add-block", "--decoy-txs", "1");
    RuntimeException e =
        assertThrows(RuntimeException.class, () -> JniConverter.scanBlocks(cache.toString(), p));
    assertEquals(
        "Error while scanning blocks: block 115 does not connect to the scanned chain;"
            + " rewind to height 111",
        e.getMessage());
    assertEquals(115, group(BROKEN, e.getMessage()));
    int fork = group(REWIND, e.getMessage());
    assertEquals("114", SqliteShell.value(db, "SELECT MAX(height) FROM blocks"));

    assertTrue(JniConverter.rollBackToHeight(p, fork));
    assertTrue(JniConverter.scanBlocks(cache.toString(), p));
    assertEquals(60000, JniConverter.getBalance(p, 0));
    assertEquals(60000, JniConverter.getVerifiedBalance(p, 0));

    Path onlyNew = wallet("only-new.db");
    assertTrue(JniConverter.scanBlocks(cache.toString(), onlyNew.toString()));
    assertEquals(SqliteShell.walletRows(onlyNew), SqliteShell.walletRows(db));
  }

  @Test
  void aCacheWhoseLowerRowsStillHoldTheOldBranchNamesNoHeightUntilTheyAreReplaced()
      throws IOException {
    cache = dir.resolve("old.db");
    Path db = wallet("data.db");
    String p = db.toString();
    scannedOldBranch(db);

    Path old = cache;
    cache = dir.resolve("new.db");
    Files.copy(old, cache, StandardCopyOption.REPLACE_EXISTING);
    chain("reorg", "--depth", "2");
    chain("add-block");
    // The host appended only the new branch's next block to its old cache.
    SqliteShell.run(
        old,
        "ATTACH '" + cache + "' AS new; INSERT INTO compactblocks"
            + " SELECT * FROM new.compactblocks WHERE height = 115;");
    RuntimeException e =
        assertThrows(RuntimeException.class, () -> JniConverter.scanBlocks(old.toString(), p));
    assertEquals(
        "Error while scanning blocks: block 115 does not connect to the scanned chain",
        e.getMessage());

    // With the new branch below, the error names the fork.
    e = assertThrows(RuntimeException.class, () -> JniConverter.scanBlocks(cache.toString(), p));
    assertEquals(112, group(REWIND, e.getMessage()));
    assertTrue(JniConverter.rollBackToHeight(p, 112));
    assertTrue(JniConverter.scanBlocks(cache.toString(), p));
    assertEquals("115", SqliteShell.value(db, "SELECT MAX(height) FROM blocks"));
  }
}
