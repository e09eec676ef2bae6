package veltro.wallet.bench;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import veltro.wallet.sdk.jni.JniConverter;

/**
 * One whole one-spend send through the JVM, as a host makes it: a wallet funded by one note on a
 * kvolt-chain cache, scanned, then one sendToAddress with real proofs (one spend, a payment and
 * its change). Prints the process's peak resident memory (VmHWM) before and after the send, and
 * the send's time.
 *
 * <p>Usage: SendPeak WORK_DIR KVOLT_CHAIN PARAMS_DIR
 */
public final class SendPeak {
  private SendPeak() {}

  private static void chain(String tool, Path cache, String... args) throws IOException, InterruptedException {
    List<String> command = new ArrayList<>(List.of(tool, "--cache", cache.toString()));
    command.addAll(Arrays.asList(args));
    Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    if (p.waitFor() != 0) throw new IllegalStateException("kvolt-chain failed:\n" + out);
  }

  private static String peakResident() throws IOException {
    for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
      if (line.startsWith("VmHWM:")) return line.substring(6).trim();
    }
    throw new IllegalStateException("no VmHWM in /proc/self/status");
  }

  public static void main(String[] args) throws Exception {
    Path work = Path.of(args[0]);
    String tool = args[1];
    Path params = Path.of(args[2]);
    Path wallet = work.resolve("sender.db");
    Path recipient = work.resolve("recipient.db");
    Path cache = work.resolve("cache.db");
    for (Path p : List.of(wallet, recipient, cache)) Files.deleteIfExists(p);

    JniConverter.initDataDb(wallet.toString());
    JniConverter.initDataDb(recipient.toString());
    byte[] seed = "send peak sender seed, 32 bytes.".getBytes(StandardCharsets.UTF_8);
    byte[] otherSeed = "send peak recipient seed, 32 by.".getBytes(StandardCharsets.UTF_8);
    String key = JniConverter.initAccountsTable(wallet.toString(), seed, 1)[0];
    JniConverter.initAccountsTable(recipient.toString(), otherSeed, 1);
    String from = JniConverter.getAddress(wallet.toString(), 0);
    String to = JniConverter.getAddress(recipient.toString(), 0);

    chain(tool, cache, "init", "--height", "1000");
    chain(tool, cache, "add-block", "--pay", from + ":50000", "--decoys", "2");
    chain(tool, cache, "add-block", "--count", "10");
    JniConverter.initBlocksTable(wallet.toString(), 1000, 1700000000L, new byte[] {0, 0, 0});
    JniConverter.scanBlocks(cache.toString(), wallet.toString());
    System.out.println("peak resident before the send: " + peakResident());

    long start = System.nanoTime();
    long id = JniConverter.sendToAddress(wallet.toString(), 0, key, to, 25000, "peak",
        params.resolve("quorvel-spend.params").toString(), params.resolve("quorvel-output.params").toString());
    double seconds = (System.nanoTime() - start) / 1e9;
    if (id < 0) throw new IllegalStateException("the send stored nothing");
    System.out.printf("send: transaction row %d in %.3f s%n", id, seconds);
    System.out.println("peak resident after the send: " + peakResident());
  }
}
