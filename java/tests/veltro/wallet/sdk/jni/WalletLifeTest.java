package veltro.wallet.sdk.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.MethodOrderer;
import org.junit.jupiter.api.Order;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestMethodOrder;
import org.junit.jupiter.api.io.TempDir;

/**
 * Whole wallet lives through the JVM with real proofs: two wallets from seeds, a test chain that
 * pays the first, sends to the second, the stored transaction checked and mined, both rescanned.
 */
@TestMethodOrder(MethodOrderer.OrderAnnotation.class)
class WalletLifeTest {
  private static final byte[] ALICE_SEED = "alice's seed, thirty-two bytes!!".getBytes(StandardCharsets.UTF_8);
  private static final byte[] BOB_SEED = "bob's seed, also thirty-two byte".getBytes(StandardCharsets.UTF_8);

  @TempDir static Path dir;
  static Path cache;
  static Path alice;
  static Path bob;
  static String[] aliceKeys;
  static String bobAddress;
  static String bobViewingKey;
  static String spendParams;
  static String outputParams;

  @BeforeAll
  static void fund() {
    JniConverter.initLogs();
    Path params = Path.of(System.getProperty("kvolt.test.params"));
    spendParams = params.resolve("quorvel-spend.params").toString();
    outputParams = params.resolve("quorvel-output.params").toString();
    cache = dir.resolve("cache.db");
    alice = dir.resolve("alice.db");
    bob = dir.resolve("bob.db");
    assertTrue(JniConverter.initDataDb(alice.toString()));
    assertTrue(JniConverter.initDataDb(bob.toString()));
    aliceKeys = JniConverter.initAccountsTable(alice.toString(), ALICE_SEED, 2);
    JniConverter.initAccountsTable(bob.toString(), BOB_SEED, 1);
    bobAddress = JniConverter.getAddress(bob.toString(), 0);
    bobViewingKey = SqliteShell.value(bob, "SELECT extfvk FROM accounts WHERE account = 0");
    String alice0 = JniConverter.getAddress(alice.toString(), 0);
    String alice1 = JniConverter.getAddress(alice.toString(), 1);

    Tools.ok("kvolt.test.chain", "--cache", cache.toString(), "init", "--height", "1000");
    chain("add-block", "--pay", alice0 + ":60000", "--decoys", "2", "--tx", "--pay", alice0 + ":40000");
    chain("add-block", "--pay", alice1 + ":10000", "--pay", alice1 + ":10000", "--pay", alice1 + ":10000",
        "--pay", alice1 + ":10000");
    chain("add-block", "--count", "10", "--decoy-txs", "1");
    for (Path wallet : List.of(alice, bob)) {
      assertTrue(JniConverter.initBlocksTable(wallet.toString(), 1000, 1700000000L, new byte[] {0, 0, 0}));
      assertTrue(JniConverter.scanBlocks(cache.toString(), wallet.toString()));
    }
  }

  static void chain(String... args) {
    String[] all = new String[args.length + 2];
    all[0] = "--cache";
    all[1] = cache.toString();
    System.arraycopy(args, 0, all, 2, args.length);
    Tools.ok("kvolt.test.chain", all);
  }

  static long send(int account, String key, String to, long value, String memo) {
    return JniConverter.sendToAddress(
        alice.toString(), account, key, to, value, memo, spendParams, outputParams);
  }

  static String transactions() {
    return SqliteShell.value(alice, "SELECT COUNT(*) FROM transactions WHERE raw IS NOT NULL");
  }

  private static void assertFails(String message, Runnable call) {
    RuntimeException e = assertThrows(RuntimeException.class, call::run);
    assertEquals(message, e.getMessage());
    assertEquals("0", transactions(), "nothing is stored after: " + message);
  }

  @Test
  @Order(1)
  void failedSendsStoreNothing() throws IOException {
    String aliceViewingKey = SqliteShell.value(alice, "SELECT extfvk FROM accounts WHERE account = 0");
    assertFails(
        "Error while sending funds: Insufficient balance (have 100000, need 1010000 including fee)",
        () -> send(0, aliceKeys[0], bobAddress, 1_000_000, ""));
    assertFails(
        "Error while sending funds: Incorrect ExtendedSpendingKey for account 1",
        () -> send(1, aliceKeys[0], bobAddress, 1000, ""));
    assertFails("Invalid PaymentAddress: Invalid HRP", () -> send(0, aliceKeys[0], aliceViewingKey, 1000, ""));
    assertFails("memo is too long", () -> send(0, aliceKeys[0], bobAddress, 1000, "m".repeat(513)));
    assertFails(
        "Error while sending funds: Can't send a negative amount",
        () -> send(0, aliceKeys[0], bobAddress, -1, ""));
    assertFails(
        "couldn't load Quorvel spend parameters file",
        () ->
            JniConverter.sendToAddress(
                alice.toString(), 0, aliceKeys[0], bobAddress, 1000, "", dir.resolve("none").toString(),
                outputParams));
    Path changed = dir.resolve("changed-spend.params");
    byte[] bytes = Files.readAllBytes(Path.of(spendParams));
    bytes[bytes.length - 1] ^= 1;
    Files.write(changed, bytes);
    assertFails(
        "Quorvel spend parameter file is not correct, please clean your `~/.kvolt-params/` and re-run"
            + " `fetch-params`.",
        () ->
            JniConverter.sendToAddress(
                alice.toString(), 0, aliceKeys[0], bobAddress, 1000, "", changed.toString(), outputParams));
  }

  @Test
  @Order(2)
  void paySomeoneThenMineAndRescan() {
    String memo = "Thanks for lunch \u2615";
    long balanceBefore = JniConverter.getBalance(alice.toString(), 0);
    long idTx = send(0, aliceKeys[0], bobAddress, 25000, memo);
    assertTrue(idTx > 0);

    // The stored transaction proves, signs and balances, and pays bob what was asked.
    Tools.Run check =
        Tools.run("kvolt.test.check", "--db", alice.toString(), "--id-tx", Long.toString(idTx),
            "--spend-params", spendParams, "--output-params", outputParams, "--xfvk", bobViewingKey);
    assertEquals(0, check.exit(), check.text() + check.stderr());
    assertTrue(check.text().contains("value balance  10000"), check.text());
    assertTrue(check.text().contains("expiry height  1033"), check.text());
    assertTrue(check.text().contains("25000 pebbits to " + bobAddress + ", memo \"" + memo + "\""), check.text());
    assertTrue(check.text().endsWith("result: OK"), check.text());

    String sentNote = SqliteShell.value(alice, "SELECT id_note FROM sent_notes WHERE tx = " + idTx);
    assertEquals(memo, JniConverter.getSentMemoAsUtf8(alice.toString(), Long.parseLong(sentNote)));
    List<String> spent = SqliteShell.run(alice, "SELECT id_note FROM received_notes WHERE spent = " + idTx);

    chain("add-block", "--mine-db", alice.toString(), "--id-tx", Long.toString(idTx));
    assertTrue(JniConverter.scanBlocks(cache.toString(), alice.toString()));
    assertTrue(JniConverter.scanBlocks(cache.toString(), bob.toString()));

    assertEquals(spent, SqliteShell.run(alice, "SELECT id_note FROM received_notes WHERE spent = " + idTx));
    assertEquals(
        "1013|0", SqliteShell.value(alice, "SELECT block, tx_index FROM transactions WHERE id_tx = " + idTx));
    long change = 60000 - 25000 - 10000;
    assertEquals(
        Long.toString(change),
        SqliteShell.value(alice, "SELECT value FROM received_notes WHERE is_change = 1 AND tx = " + idTx));
    assertEquals(balanceBefore - 25000 - 10000, JniConverter.getBalance(alice.toString(), 0));
    assertEquals(25000, JniConverter.getBalance(bob.toString(), 0));

    // Bob fetches the transaction his note came in and reads alice's memo, as kvolt-check read it
    // with his viewing key above.
    List<String> wanted = SqliteShell.run(bob, JniConverter.TRANSACTIONS_WITHOUT_MEMOS);
    assertEquals(
        List.of(SqliteShell.value(alice, "SELECT lower(hex(txid)) FROM transactions WHERE id_tx = " + idTx)),
        wanted.stream().map(WalletLifeTest::reversedHex).toList());
    assertTrue(JniConverter.importFullTransaction(bob.toString(), MemoImportTest.fetch(cache, wanted.get(0))));
    String bobNote = SqliteShell.value(bob, "SELECT id_note FROM received_notes WHERE value = 25000");
    assertEquals(memo, JniConverter.getReceivedMemoAsUtf8(bob.toString(), Long.parseLong(bobNote)));
  }

  static String reversedHex(String hex) {
    StringBuilder out = new StringBuilder();
    for (int i = hex.length(); i >= 2; i -= 2) out.append(hex, i - 2, i);
    return out.toString();
  }

  @Test
  @Order(3)
  void fourSpendsAndAFullMemo() {
    String memo = "x".repeat(512);
    long idTx = send(1, aliceKeys[1], bobAddress, 25000, memo);
    assertEquals("4", SqliteShell.value(alice, "SELECT COUNT(*) FROM received_notes WHERE spent = " + idTx));
    Tools.Run check =
        Tools.run("kvolt.test.check", "--db", alice.toString(), "--id-tx", Long.toString(idTx),
            "--spend-params", spendParams, "--output-params", outputParams);
    assertEquals(0, check.exit(), check.text() + check.stderr());
    assertTrue(check.text().contains("spends         4"), check.text());
    assertEquals(0, JniConverter.getBalance(alice.toString(), 1));
  }
}
