package veltro.wallet.demo;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import veltro.wallet.sdk.jni.JniConverter;

/**
 * A wallet's life through the JVM, as a host application drives it: create the data database,
 * record a checkpoint, and show what the wallet holds.
 *
 * <p>Usage: WalletDemo [work directory]. The wallet file is created there (a fresh temporary
 * directory by default). The database contents are shown with the sqlite3 shell.
 */
public final class WalletDemo {
  private WalletDemo() {}

  private static void step(String text) {
    System.out.println();
    System.out.println("== " + text);
  }

  private static void sqlite(Path db, String sql) throws IOException, InterruptedException {
    Process p =
        new ProcessBuilder("sqlite3", "-header", "-column", db.toString(), sql)
            .redirectErrorStream(true)
            .start();
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    p.waitFor();
    for (String line : out.split("\n")) System.out.println("   " + line);
  }

  /** Runs call and prints its result, or the RuntimeException the library threw. */
  private static void show(String label, java.util.function.Supplier<Object> call) {
    try {
      System.out.println("   " + label + " = " + call.get());
    } catch (RuntimeException e) {
      System.out.println("   " + label + " failed: " + e.getMessage());
    }
  }

  public static void main(String[] args) throws Exception {
    Path work = args.length > 0 ? Path.of(args[0]) : Files.createTempDirectory("kvolt-demo");
    Files.createDirectories(work);
    Path db = work.resolve("wallet-data.db");
    Files.deleteIfExists(db);
    String data = db.toString();

    step("initLogs: native records go to the Android log (standard error here)");
    JniConverter.initLogs();

    step("initDataDb " + data);
    System.out.println("   created: " + JniConverter.initDataDb(data));
    System.out.println("   again (repeatable): " + JniConverter.initDataDb(data));
    sqlite(db, "SELECT name AS tables FROM sqlite_master WHERE type = 'table' ORDER BY rowid");

    step("initAccountsTable with no accounts (key derivation comes with the key layer)");
    show("spending keys", () -> JniConverter.initAccountsTable(data, new byte[32], 0).length + " returned");
    show("derive 1 account", () -> JniConverter.initAccountsTable(data, new byte[32], 1));

    step("initBlocksTable: checkpoint at height 419200 with the empty commitment tree");
    long time = 1_600_000_000L;
    System.out.println("   stored: " + JniConverter.initBlocksTable(data, 419200, time, new byte[] {0, 0, 0}));
    show("a second checkpoint", () -> JniConverter.initBlocksTable(data, 419201, time, new byte[] {0, 0, 0}));
    show("time 2^32", () -> JniConverter.initBlocksTable(data, 1, 1L << 32, new byte[0]));
    sqlite(db, "SELECT height, time, hex(quorvel_tree) AS quorvel_tree FROM blocks");

    step("queries for account 0");
    show("balance", () -> JniConverter.getBalance(data, 0));
    show("verified balance", () -> JniConverter.getVerifiedBalance(data, 0));
    show("address", () -> JniConverter.getAddress(data, 0));
    show("balance of account -1", () -> JniConverter.getBalance(data, -1));

    step("scanBlocks and sendToAddress");
    show("scan", () -> JniConverter.scanBlocks(work.resolve("cache.db").toString(), data));
    show("send", () -> JniConverter.sendToAddress(data, 0, "", "", 1, "", "", ""));

    System.out.println();
    System.out.println("wallet file: " + data);
  }
}
