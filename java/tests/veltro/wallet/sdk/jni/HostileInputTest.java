package veltro.wallet.sdk.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.ConcurrentLinkedQueue;
import java.util.concurrent.CountDownLatch;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.function.Executable;
import org.junit.jupiter.api.io.TempDir;

/**
 * Every native method fed what a careless or hostile host might pass: nulls, empty strings,
 * directories and junk files as databases, extreme numbers, garbage Bech32, text that is not
 * valid UTF-16 and so not valid UTF-8 either. Each such call must end in a plain
 * RuntimeException (the native side returned its neutral value), never in another throwable or
 * a dead JVM; afterwards the same wallet still works.
 */
class HostileInputTest {
  private static final byte[] EMPTY_TREE = {0, 0, 0};
  private static final String LONE_SURROGATES = "\ud800\udfff\udc00\ud83d";

  @TempDir Path dir;

  @BeforeAll
  static void logs() {
    JniConverter.initLogs();
  }

  /** The JVM is still there and the library still answers. */
  @AfterAll
  static void jvmStaysUp(@TempDir Path after) {
    String db = after.resolve("after.db").toString();
    assertTrue(JniConverter.initDataDb(db));
    assertEquals(0, JniConverter.getBalance(db, 0));
  }

  /** Runs every call and collects those that did not end in exactly a RuntimeException. */
  private static void assertEachFailsCleanly(Map<String, Executable> calls) {
    List<String> wrong = new ArrayList<>();
    calls.forEach(
        (name, call) -> {
          try {
            call.execute();
            wrong.add(name + ": returned normally");
          } catch (Throwable t) {
            if (t.getClass() != RuntimeException.class) {
              wrong.add(name + ": " + t);
            } else if (t.getMessage() == null || t.getMessage().isEmpty()) {
              wrong.add(name + ": RuntimeException without a message");
            }
          }
        });
    if (!wrong.isEmpty()) fail(String.join("\n", wrong));
  }

  private Path wallet(String name) {
    Path db = dir.resolve(name);
    assertTrue(JniConverter.initDataDb(db.toString()));
    return db;
  }

  /** A wallet with two accounts of an all-zero seed and a checkpoint; returns its spending keys. */
  private String[] walletWithAccounts(Path db) {
    assertTrue(JniConverter.initDataDb(db.toString()));
    String[] keys = JniConverter.initAccountsTable(db.toString(), new byte[32], 2);
    assertNotNull(keys);
    assertTrue(JniConverter.initBlocksTable(db.toString(), 1000, 1700000000L, EMPTY_TREE));
    return keys;
  }

  @Test
  void unusableDatabasePathsFailInEveryMethod() throws IOException {
    Path folder = Files.createDirectory(dir.resolve("a-directory.db"));
    Path junk = dir.resolve("junk.db");
    byte[] content = new byte[8192];
    for (int i = 0; i < content.length; i++) content[i] = (byte) (i * 31 + 7);
    Files.write(junk, content);
    Path good = wallet("good.db");
    String cache = dir.resolve("cache.db").toString();

    Map<String, String> paths = new LinkedHashMap<>();
    paths.put("directory", folder.toString());
    paths.put("junk file", junk.toString());
    paths.put("missing folder", dir.resolve("no/such/folder/data.db").toString());
    paths.put("very long", dir.resolve("x".repeat(100_000)).toString());

    Map<String, Executable> calls = new LinkedHashMap<>();
    paths.forEach(
        (kind, p) -> {
          calls.put("initDataDb " + kind, () -> JniConverter.initDataDb(p));
          calls.put("initAccountsTable " + kind, () -> JniConverter.initAccountsTable(p, new byte[32], 1));
          calls.put("initBlocksTable " + kind, () -> JniConverter.initBlocksTable(p, 1, 1, EMPTY_TREE));
          calls.put("getAddress " + kind, () -> JniConverter.getAddress(p, 0));
          calls.put("getBalance " + kind, () -> JniConverter.getBalance(p, 0));
          calls.put("getVerifiedBalance " + kind, () -> JniConverter.getVerifiedBalance(p, 0));
          calls.put("getReceivedMemoAsUtf8 " + kind, () -> JniConverter.getReceivedMemoAsUtf8(p, 1));
          calls.put("getSentMemoAsUtf8 " + kind, () -> JniConverter.getSentMemoAsUtf8(p, 1));
          calls.put("scanBlocks data " + kind, () -> JniConverter.scanBlocks(cache, p));
          calls.put("scanBlocks cache " + kind, () -> JniConverter.scanBlocks(p, good.toString()));
          calls.put(
              "sendToAddress " + kind,
              () -> JniConverter.sendToAddress(p, 0, "k", "a", 1, "", "s", "o"));
        });
    // An empty path is SQLite's private temporary database: it holds no wallet tables.
    calls.put("getAddress empty", () -> JniConverter.getAddress("", 0));
    calls.put("getBalance empty", () -> JniConverter.getBalance("", 0));
    calls.put("getVerifiedBalance empty", () -> JniConverter.getVerifiedBalance("", 0));
    calls.put("getReceivedMemoAsUtf8 empty", () -> JniConverter.getReceivedMemoAsUtf8("", 1));
    calls.put("getSentMemoAsUtf8 empty", () -> JniConverter.getSentMemoAsUtf8("", 1));
    calls.put("scanBlocks empty", () -> JniConverter.scanBlocks("", ""));
    calls.put("initAccountsTable empty", () -> JniConverter.initAccountsTable("", new byte[32], 1));
    assertEachFailsCleanly(calls);

    assertTrue(Files.isDirectory(folder));
    assertEquals(List.of(), List.of(folder.toFile().list()), "nothing was created in the directory");
    assertTrue(java.util.Arrays.equals(content, Files.readAllBytes(junk)), "the junk file was changed");
    assertEquals(0, JniConverter.getBalance(good.toString(), 0));
  }

  @Test
  void extremeNumbersFailOrAreHarmless() {
    Path db = dir.resolve("numbers.db");
    String p = db.toString();
    walletWithAccounts(db);
    Map<String, Executable> calls = new LinkedHashMap<>();
    for (int account : new int[] {-1, Integer.MIN_VALUE, 2, Integer.MAX_VALUE}) {
      calls.put("getAddress " + account, () -> JniConverter.getAddress(p, account));
      if (account < 0) {
        calls.put("getBalance " + account, () -> JniConverter.getBalance(p, account));
        calls.put("getVerifiedBalance " + account, () -> JniConverter.getVerifiedBalance(p, account));
      }
      calls.put(
          "sendToAddress account " + account,
          () -> JniConverter.sendToAddress(p, account, "k", "a", 1, "", "s", "o"));
    }
    for (long id : new long[] {0, -1, Long.MIN_VALUE, Long.MAX_VALUE}) {
      calls.put("getReceivedMemoAsUtf8 " + id, () -> JniConverter.getReceivedMemoAsUtf8(p, id));
      calls.put("getSentMemoAsUtf8 " + id, () -> JniConverter.getSentMemoAsUtf8(p, id));
    }
    calls.put("initAccountsTable MIN", () -> JniConverter.initAccountsTable(p, new byte[32], Integer.MIN_VALUE));
    for (long time : new long[] {-1, Long.MIN_VALUE, Long.MAX_VALUE, 1L << 32}) {
      calls.put("initBlocksTable time " + time, () -> JniConverter.initBlocksTable(p, 1, time, EMPTY_TREE));
    }
    for (long value : new long[] {-1, Long.MIN_VALUE, Long.MAX_VALUE}) {
      calls.put(
          "sendToAddress value " + value,
          () -> JniConverter.sendToAddress(p, 0, "k", "a", value, "", "s", "o"));
    }
    assertEachFailsCleanly(calls);

    // Accounts without notes have nothing, whatever their number.
    assertEquals(0, JniConverter.getBalance(p, Integer.MAX_VALUE));
    assertEquals(0, JniConverter.getVerifiedBalance(p, Integer.MAX_VALUE));
    assertEquals("2", SqliteShell.value(db, "SELECT COUNT(*) FROM accounts"));
    assertEquals("1", SqliteShell.value(db, "SELECT COUNT(*) FROM blocks"));
  }

  @Test
  void checkpointsAtExtremeHeightsOrWithJunkTreesStopTheScanCleanly() throws IOException {
    Path cache = dir.resolve("cache.db");
    Files.copy(
        Path.of(System.getProperty("kvolt.test.vectors"), "scan-basic.cache.db"),
        cache,
        StandardCopyOption.REPLACE_EXISTING);
    Map<String, byte[]> trees = new LinkedHashMap<>();
    trees.put("empty bytes", new byte[0]);
    trees.put("bad presence byte", new byte[] {2, 0, 0});
    trees.put("huge count", new byte[] {0, 0, (byte) 0xff, (byte) 0xff, (byte) 0xff, (byte) 0xff, 0x7f, 0, 0, 0, 0});
    byte[] big = new byte[1 << 20];
    java.util.Arrays.fill(big, (byte) 0xff);
    trees.put("a megabyte of FF", big);

    Map<String, Executable> calls = new LinkedHashMap<>();
    int n = 0;
    for (Map.Entry<String, byte[]> t : trees.entrySet()) {
      Path db = wallet("tree-" + n++ + ".db");
      assertTrue(JniConverter.initBlocksTable(db.toString(), 1000, 0, t.getValue()));
      calls.put("scan after tree " + t.getKey(), () -> JniConverter.scanBlocks(cache.toString(), db.toString()));
    }
    for (int height : new int[] {Integer.MIN_VALUE, -1, 0, 999}) {
      Path db = wallet("height-" + n++ + ".db");
      assertTrue(JniConverter.initBlocksTable(db.toString(), height, 0, EMPTY_TREE));
      calls.put("scan after checkpoint " + height, () -> JniConverter.scanBlocks(cache.toString(), db.toString()));
    }
    assertEachFailsCleanly(calls);

    // A checkpoint at the top of the height range: no cached block lies above it.
    Path top = wallet("top.db");
    assertTrue(JniConverter.initBlocksTable(top.toString(), Integer.MAX_VALUE, 0, EMPTY_TREE));
    assertTrue(JniConverter.scanBlocks(cache.toString(), top.toString()));
    assertEquals("1", SqliteShell.value(top, "SELECT COUNT(*) FROM blocks"));
  }

  @Test
  void garbageKeysAddressesAndMemosAreRefusedBeforeAnythingIsStored() {
    Path db = dir.resolve("send.db");
    String p = db.toString();
    String[] keys = walletWithAccounts(db);
    String own = JniConverter.getAddress(p, 0);
    String viewingKey = SqliteShell.value(db, "SELECT extfvk FROM accounts WHERE account = 0");

    List<String> garbage = new ArrayList<>();
    garbage.add("");
    garbage.add("1");
    garbage.add("secret-extended-key-test1");
    garbage.add(keys[0].toUpperCase().substring(0, 20) + keys[0].substring(20));
    garbage.add(keys[0].substring(0, keys[0].length() - 1) + (keys[0].endsWith("q") ? "p" : "q"));
    garbage.add(keys[0].substring(0, 60));
    garbage.add("ktestquorvel1" + "q".repeat(200_000));
    garbage.add("\u0000" + keys[0]);
    garbage.add(keys[0].replace('q', '\u00e9'));
    garbage.add(LONE_SURROGATES + keys[0]);
    garbage.add(viewingKey);

    Map<String, Executable> calls = new LinkedHashMap<>();
    for (int i = 0; i < garbage.size(); i++) {
      String g = garbage.get(i);
      calls.put("extsk #" + i, () -> JniConverter.sendToAddress(p, 0, g, own, 1, "", "s", "o"));
      calls.put("to #" + i, () -> JniConverter.sendToAddress(p, 0, keys[0], g, 1, "", "s", "o"));
    }
    calls.put("other account's key", () -> JniConverter.sendToAddress(p, 0, keys[1], own, 1, "", "s", "o"));
    calls.put("address as key", () -> JniConverter.sendToAddress(p, 0, own, own, 1, "", "s", "o"));
    // Memos: each lone surrogate reaches the library as three bytes that are not UTF-8 and
    // becomes U+FFFD (three bytes again), so 171 of them are 513 bytes: too long. Shorter ones
    // get as far as the parameter files, which these paths do not name.
    calls.put("memo of 171 lone surrogates", () -> JniConverter.sendToAddress(p, 0, keys[0], own, 1, "\ud800".repeat(171), "s", "o"));
    calls.put("memo of 170 lone surrogates", () -> JniConverter.sendToAddress(p, 0, keys[0], own, 1, "\ud800".repeat(170), "s", "o"));
    calls.put("memo with NUL", () -> JniConverter.sendToAddress(p, 0, keys[0], own, 1, "a\u0000b", "s", "o"));
    calls.put("memo of a megabyte", () -> JniConverter.sendToAddress(p, 0, keys[0], own, 1, "m".repeat(1 << 20), "s", "o"));
    calls.put("params are directories", () -> JniConverter.sendToAddress(p, 0, keys[0], own, 1, "hi", dir.toString(), dir.toString()));
    calls.put("params are empty paths", () -> JniConverter.sendToAddress(p, 0, keys[0], own, 1, "hi", "", ""));
    assertEachFailsCleanly(calls);

    assertEquals("0", SqliteShell.value(db, "SELECT COUNT(*) FROM transactions"));
    assertEquals("0", SqliteShell.value(db, "SELECT COUNT(*) FROM sent_notes"));
  }

  @Test
  void seedsOfAnyLengthDeriveAndJunkTreesAreStoredUnparsed() {
    byte[][] seeds = {new byte[0], new byte[1], new byte[1 << 20]};
    for (int i = 0; i < seeds.length; i++) {
      Path db = wallet("seed-" + i + ".db");
      String[] keys = JniConverter.initAccountsTable(db.toString(), seeds[i], 1);
      assertEquals(1, keys.length);
      assertTrue(keys[0].startsWith("secret-extended-key-test1"), keys[0]);
    }
    Path db = wallet("tree.db");
    byte[] junk = {(byte) 0xff, (byte) 0xfe, 0};
    assertTrue(JniConverter.initBlocksTable(db.toString(), 7, 0, junk));
    assertEquals("FFFE00", SqliteShell.value(db, "SELECT hex(quorvel_tree) FROM blocks"));
  }

  @Test
  void manyThreadsOnOneWalletGetAnswersOrRuntimeExceptions() throws InterruptedException {
    Path db = dir.resolve("threads.db");
    String p = db.toString();
    walletWithAccounts(db);
    int threads = 8;
    CountDownLatch start = new CountDownLatch(1);
    ConcurrentLinkedQueue<String> wrong = new ConcurrentLinkedQueue<>();
    List<Thread> all = new ArrayList<>();
    for (int t = 0; t < threads; t++) {
      int id = t;
      Thread th =
          new Thread(
              () -> {
                try {
                  start.await();
                  for (int i = 0; i < 40; i++) {
                    long note = i;
                    try {
                      switch ((id + i) % 5) {
                        case 0 -> assertTrue(JniConverter.initDataDb(p));
                        case 1 -> assertEquals(0, JniConverter.getBalance(p, id % 2));
                        case 2 -> assertEquals(0, JniConverter.getVerifiedBalance(p, id % 2));
                        case 3 -> assertTrue(JniConverter.getAddress(p, id % 2).startsWith("ktestquorvel1"));
                        default -> assertThrows(
                            RuntimeException.class, () -> JniConverter.getReceivedMemoAsUtf8(p, note));
                      }
                    } catch (RuntimeException e) {
                      // Only SQLite's busy error may interrupt a well-formed call.
                      if (!String.valueOf(e.getMessage()).contains("database is locked")) {
                        wrong.add("thread " + id + ": " + e);
                      }
                    }
                  }
                } catch (Throwable e) {
                  wrong.add("thread " + id + ": " + e);
                }
              });
      th.start();
      all.add(th);
    }
    start.countDown();
    for (Thread th : all) th.join();
    assertTrue(wrong.isEmpty(), String.join("\n", wrong));
    assertFalse(SqliteShell.value(db, "PRAGMA integrity_check").isEmpty());
    assertEquals("ok", SqliteShell.value(db, "PRAGMA integrity_check"));
  }
}
