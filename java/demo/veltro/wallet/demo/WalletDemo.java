package veltro.wallet.demo;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import veltro.wallet.sdk.jni.JniConverter;

/**
 * A whole wallet life through the JVM, as a host application drives it: two wallets from seeds,
 * a test-network chain (written by kvolt-chain) that funds the first, scanning, balances, a
 * shielded payment with a memo to the second wallet, the stored transaction checked by
 * kvolt-check, mined by kvolt-chain, both wallets rescanned, and the recipient reading the memo
 * from the full transaction it fetched; then a reorganisation of the
 * chain that mines the payment at another height, which both wallets recover from as a host does:
 * the scan fails naming the fork, the wallet rolls back there, the host's cache holds the new
 * branch above it, and the wallet scans again. Every step shows its time.
 *
 * <p>Usage: WalletDemo [work directory] (a fresh temporary directory by default). The tools and
 * parameter files come from the system properties kvolt.demo.chain, kvolt.demo.check and
 * kvolt.demo.params, which the build's run-demo launcher sets.
 */
public final class WalletDemo {
  private WalletDemo() {}

  private static <T> T step(String text, Callable<T> call) throws Exception {
    System.out.println();
    System.out.println("== " + text);
    long start = System.nanoTime();
    T result = call.call();
    System.out.printf("   (%.3f s)%n", (System.nanoTime() - start) / 1e9);
    return result;
  }

  private static List<String> run(List<String> command) throws IOException, InterruptedException {
    Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    int exit = p.waitFor();
    List<String> lines = new ArrayList<>(Arrays.asList(out.split("\n")));
    if (exit != 0) throw new IllegalStateException(command.get(0) + " failed:\n" + out);
    return lines;
  }

  private static List<String> tool(String property, String... args) throws Exception {
    List<String> command = new ArrayList<>();
    command.add(System.getProperty(property));
    command.addAll(Arrays.asList(args));
    return run(command);
  }

  private static void sqlite(Path db, String sql) throws Exception {
    for (String line : run(List.of("sqlite3", "-header", "-column", db.toString(), sql))) {
      System.out.println("   " + line);
    }
  }

  private static void balances(String name, Path db, int account) {
    String data = db.toString();
    System.out.printf(
        "   %s account %d: balance %d pebbits, verified %d pebbits%n",
        name, account, JniConverter.getBalance(data, account),
        JniConverter.getVerifiedBalance(data, account));
  }

  public static void main(String[] args) throws Exception {
    Path work = args.length > 0 ? Path.of(args[0]) : Files.createTempDirectory("kvolt-demo");
    Files.createDirectories(work);
    Path alice = work.resolve("alice.db");
    Path bob = work.resolve("bob.db");
    Path cache = work.resolve("cache.db");
    for (Path p : List.of(alice, bob, cache)) Files.deleteIfExists(p);
    Path params = Path.of(System.getProperty("kvolt.demo.params"));
    String spendParams = params.resolve("quorvel-spend.params").toString();
    String outputParams = params.resolve("quorvel-output.params").toString();
    byte[] aliceSeed = "demo seed of alice, 32 bytes....".getBytes(StandardCharsets.UTF_8);
    byte[] bobSeed = "demo seed of bob, 32 bytes......".getBytes(StandardCharsets.UTF_8);

    JniConverter.initLogs();
    String[] aliceKeys =
        step("create two wallets from seeds (initDataDb, initAccountsTable)", () -> {
          JniConverter.initDataDb(alice.toString());
          JniConverter.initDataDb(bob.toString());
          String[] keys = JniConverter.initAccountsTable(alice.toString(), aliceSeed, 1);
          JniConverter.initAccountsTable(bob.toString(), bobSeed, 1);
          System.out.println("   alice: " + JniConverter.getAddress(alice.toString(), 0));
          System.out.println("   bob:   " + JniConverter.getAddress(bob.toString(), 0));
          return keys;
        });
    String aliceAddress = JniConverter.getAddress(alice.toString(), 0);
    String bobAddress = JniConverter.getAddress(bob.toString(), 0);
    String bobViewingKey =
        run(List.of("sqlite3", bob.toString(), "SELECT extfvk FROM accounts")).get(0);

    step("fund alice on a test chain (kvolt-chain): 120000 and 30000 pebbits, decoys, 12 blocks", () -> {
      tool("kvolt.demo.chain", "--cache", cache.toString(), "init", "--height", "2000");
      tool("kvolt.demo.chain", "--cache", cache.toString(), "add-block", "--pay", aliceAddress + ":120000",
          "--decoys", "3", "--tx", "--pay", aliceAddress + ":30000:welcome to the test network");
      tool("kvolt.demo.chain", "--cache", cache.toString(), "add-block", "--count", "11", "--decoy-txs", "2");
      return null;
    });

    step("checkpoint and scan both wallets (initBlocksTable, scanBlocks)", () -> {
      for (Path w : List.of(alice, bob)) {
        JniConverter.initBlocksTable(w.toString(), 2000, 1700000000L, new byte[] {0, 0, 0});
        JniConverter.scanBlocks(cache.toString(), w.toString());
      }
      balances("alice", alice, 0);
      balances("bob", bob, 0);
      return null;
    });

    String memo = "Thanks for the coffee!";
    long idTx =
        step("alice pays bob 25000 pebbits with a memo (sendToAddress: proofs and signatures)", () -> {
          long id = JniConverter.sendToAddress(
              alice.toString(), 0, aliceKeys[0], bobAddress, 25000, memo, spendParams, outputParams);
          System.out.println("   stored transaction row " + id);
          balances("alice", alice, 0);
          return id;
        });

    String checkedMemo =
        step("check the stored transaction (kvolt-check with bob's viewing key)", () -> {
      String memoSeen = null;
      for (String line : tool("kvolt.demo.check", "--db", alice.toString(), "--id-tx", Long.toString(idTx),
              "--spend-params", spendParams, "--output-params", outputParams, "--xfvk", bobViewingKey)) {
        System.out.println("   " + line);
        int at = line.indexOf(", memo \"");
        if (line.contains("received with key") && at >= 0) {
          memoSeen = line.substring(at + 8, line.length() - 1);
        }
      }
      return memoSeen;
    });

    String minedTxid =
        step("the chain mines it (kvolt-chain --mine-db); both wallets rescan", () -> {
      String txid = null;
      for (String line : tool("kvolt.demo.chain", "--cache", cache.toString(), "add-block", "--mine-db",
              alice.toString(), "--id-tx", Long.toString(idTx))) {
        if (line.startsWith("tx ")) txid = line.substring(line.indexOf("txid=") + 5);
      }
      tool("kvolt.demo.chain", "--cache", cache.toString(), "add-block", "--count", "10");
      JniConverter.scanBlocks(cache.toString(), alice.toString());
      JniConverter.scanBlocks(cache.toString(), bob.toString());
      balances("alice", alice, 0);
      balances("bob", bob, 0);
      return txid;
    });

    step("the chain reorganises: its last 11 blocks are replaced by a branch that mines the payment"
        + " one block later (kvolt-chain reorg), and grows by a block", () -> {
      String fork = tool("kvolt.demo.chain", "--cache", cache.toString(), "reorg", "--depth", "11",
          "--move", minedTxid + ":2014", "--decoys", "2").get(0);
      System.out.println("   " + fork);
      tool("kvolt.demo.chain", "--cache", cache.toString(), "add-block", "--decoy-txs", "1");
      return null;
    });

    step("both wallets recover: scan, roll back to the fork the error names, scan again"
        + " (scanBlocks, rollBackToHeight)", () -> {
      Pattern rewind = Pattern.compile("rewind to height (\\d+)");
      for (Path w : List.of(alice, bob)) {
        String name = w == alice ? "alice" : "bob";
        try {
          JniConverter.scanBlocks(cache.toString(), w.toString());
          throw new IllegalStateException("the scan should have found the reorganisation");
        } catch (RuntimeException e) {
          System.out.println("   " + name + ": " + e.getMessage());
          Matcher m = rewind.matcher(e.getMessage());
          if (!m.find()) throw e;
          int height = Integer.parseInt(m.group(1));
          // A host would now replace its cached blocks above the height with the new
          // branch's; the demo's cache (written by kvolt-chain) already holds them.
          JniConverter.rollBackToHeight(w.toString(), height);
          System.out.println("   " + name + ": rolled back to height " + height);
        }
        JniConverter.scanBlocks(cache.toString(), w.toString());
        balances(name, w, 0);
      }
      System.out.println("   alice's payment, now mined in the new branch:");
      sqlite(alice, "SELECT id_tx, block, tx_index, expiry_height FROM transactions WHERE created IS NOT NULL");
      return null;
    });

    step("bob reads alice's memo: the full transaction fetched from the chain (importFullTransaction)", () -> {
      // Compact blocks carry no memos: the host fetches the transactions the wallet names.
      for (String txid : run(List.of("sqlite3", bob.toString(), JniConverter.TRANSACTIONS_WITHOUT_MEMOS))) {
        if (txid.isEmpty()) continue;
        String hex = tool("kvolt.demo.chain", "--cache", cache.toString(), "tx", txid).get(0);
        JniConverter.importFullTransaction(bob.toString(), HexFormat.of().parseHex(hex));
        System.out.println("   fetched and imported transaction " + txid);
      }
      long note = Long.parseLong(run(List.of("sqlite3", bob.toString(), "SELECT MAX(id_note) FROM received_notes")).get(0));
      String read = JniConverter.getReceivedMemoAsUtf8(bob.toString(), note);
      System.out.println("   bob's note memo: " + read);
      // The wallet's decryption and kvolt-check's (with bob's viewing key) must agree.
      if (!read.equals(checkedMemo)) {
        throw new IllegalStateException("kvolt-check read the memo \"" + checkedMemo + "\", the wallet \"" + read + "\"");
      }
      System.out.println("   the same memo kvolt-check decrypted with bob's viewing key");
      return null;
    });

    step("what the wallets hold now", () -> {
      System.out.println("   alice's notes (the spent one and the change):");
      sqlite(alice, "SELECT id_note, value, is_change, spent FROM received_notes ORDER BY id_note");
      System.out.println("   alice's sent note memo: "
          + JniConverter.getSentMemoAsUtf8(alice.toString(), 1));
      System.out.println("   bob's notes:");
      sqlite(bob, "SELECT id_note, value, is_change, spent FROM received_notes ORDER BY id_note");
      return null;
    });

    System.out.println();
    System.out.println("wallet files: " + alice + ", " + bob + "; block cache: " + cache);
  }
}
