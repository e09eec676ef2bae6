package veltro.wallet.sdk.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HexFormat;
import java.util.List;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** A whole wallet life with logging on (in a child JVM) writes no secret to the log. */
class LogSecretsTest {
  @TempDir Path dir;

  @Test
  void noSpendingKeySeedOrKeyBytesReachTheLog() throws Exception {
    List<String> command = new ArrayList<>();
    command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
    for (String property :
        List.of(JniConverter.LIBRARY_PROPERTY, "kvolt.test.params", "kvolt.test.chain")) {
      command.add("-D" + property + "=" + System.getProperty(property));
    }
    command.add("-cp");
    command.add(System.getProperty("kvolt.test.classpath", System.getProperty("java.class.path")));
    command.add(LifeLogProbe.class.getName());
    command.add(dir.toString());
    Process p = new ProcessBuilder(command).start();
    byte[] err = p.getErrorStream().readAllBytes();
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    String log = new String(err, StandardCharsets.UTF_8);
    assertEquals(0, p.waitFor(), out + log);
    assertTrue(out.endsWith("done 25000\n"), out);

    // The log did record the life: the send's selection and the failure hook's record.
    assertTrue(log.contains("kvoltwalletsdk::sql: Selecting notes from account 0"), log);
    assertTrue(log.contains("kvoltwalletsdk::utils::exception: thread "), log);

    List<String> secrets = new ArrayList<>();
    for (String line : out.split("\n")) {
      if (line.startsWith("key ")) secrets.add(line.substring(4));
    }
    assertEquals(2, secrets.size());
    secrets.add(new String(LifeLogProbe.SEED, StandardCharsets.UTF_8));
    secrets.add(HexFormat.of().formatHex(LifeLogProbe.SEED));
    for (String secret : secrets) {
      assertFalse(log.toLowerCase().contains(secret.toLowerCase()), "the log holds " + secret);
    }
    assertFalse(log.contains("secret-extended-key"), log);
    // Key bytes (ask, nsk, ovk, chain codes) would show as long hexadecimal runs.
    assertFalse(Pattern.compile("[0-9a-fA-F]{32}").matcher(log).find(), log);
  }
}
