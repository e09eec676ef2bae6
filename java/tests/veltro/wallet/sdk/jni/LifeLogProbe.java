package veltro.wallet.sdk.jni;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;

/**
 * Child-process program for {@link LogSecretsTest}: a whole wallet life with logging on. Prints
 * the spending keys it was handed on standard output (the parent looks for them in the log on
 * standard error). args[0] is a work directory.
 */
public final class LifeLogProbe {
  private LifeLogProbe() {}

  static final byte[] SEED = "a seed that must never be logged".getBytes(StandardCharsets.UTF_8);

  public static void main(String[] args) {
    Path dir = Path.of(args[0]);
    String alice = dir.resolve("alice.db").toString();
    String bob = dir.resolve("bob.db").toString();
    String cache = dir.resolve("cache.db").toString();
    Path params = Path.of(System.getProperty("kvolt.test.params"));
    String spend = params.resolve("quorvel-spend.params").toString();
    String output = params.resolve("quorvel-output.params").toString();

    JniConverter.initLogs();
    JniConverter.initDataDb(alice);
    JniConverter.initDataDb(bob);
    String aliceKey = JniConverter.initAccountsTable(alice, SEED, 1)[0];
    String bobKey = JniConverter.initAccountsTable(bob, new byte[] {1, 2, 3}, 1)[0];
    System.out.println("key " + aliceKey);
    System.out.println("key " + bobKey);
    String bobAddress = JniConverter.getAddress(bob, 0);

    Tools.ok("kvolt.test.chain", "--cache", cache, "init", "--height", "100");
    Tools.ok("kvolt.test.chain", "--cache", cache, "add-block", "--pay",
        JniConverter.getAddress(alice, 0) + ":60000");
    Tools.ok("kvolt.test.chain", "--cache", cache, "add-block", "--count", "10");
    for (String w : new String[] {alice, bob}) {
      JniConverter.initBlocksTable(w, 100, 1700000000L, new byte[] {0, 0, 0});
      JniConverter.scanBlocks(cache, w);
    }
    try {
      JniConverter.sendToAddress(alice, 0, bobKey, bobAddress, 1000, "", spend, output);
    } catch (RuntimeException expected) {
      System.out.println("caught: " + expected.getMessage());
    }
    long tx = JniConverter.sendToAddress(alice, 0, aliceKey, bobAddress, 25000, "for you", spend, output);
    Tools.ok("kvolt.test.chain", "--cache", cache, "add-block", "--mine-db", alice, "--id-tx", Long.toString(tx));
    JniConverter.scanBlocks(cache, alice);
    JniConverter.scanBlocks(cache, bob);
    try {
      JniConverter.getReceivedMemoAsUtf8(bob, 1);  // an internal failure: logged by the hook
    } catch (RuntimeException expected) {
      System.out.println("caught: " + expected.getMessage());
    }
    System.out.println("done " + JniConverter.getBalance(bob, 0));
  }
}
