package veltro.wallet.sdk.jni;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The Android log output of initLogs and of the failure hook, seen from a child JVM's stderr. */
class LoggingTest {
  @TempDir Path dir;

  @Test
  void recordsAreDroppedUntilInitLogsThenWrittenAsLogcatShowsThem() throws Exception {
    Path db = dir.resolve("data.db");
    assertTrue(JniConverter.initDataDb(db.toString()));
    SqliteShell.run(
        db,
        "INSERT INTO accounts VALUES (0, 'v', 'a');"
            + "INSERT INTO transactions (id_tx, txid) VALUES (1, randomblob(32));"
            + "INSERT INTO received_notes (id_note, tx, output_index, account, diversifier, value,"
            + " rcm, nf, is_change) VALUES (1, 1, 0, 0, zeroblob(11), 5, zeroblob(32),"
            + " randomblob(32), 0)");

    List<String> command = new ArrayList<>();
    command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
    String library = System.getProperty(JniConverter.LIBRARY_PROPERTY);
    if (library != null) command.add("-D" + JniConverter.LIBRARY_PROPERTY + "=" + library);
    command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
    command.add("-cp");
    command.add(System.getProperty("kvolt.test.classpath", System.getProperty("java.class.path")));
    command.add(LogProbe.class.getName());
    command.add(db.toString());
    Process p = new ProcessBuilder(command).redirectOutput(ProcessBuilder.Redirect.PIPE).start();
    byte[] err = p.getErrorStream().readAllBytes();
    String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
    assertEquals(0, p.waitFor(), out + new String(err, StandardCharsets.UTF_8));

    assertEquals("caught: memo of note 1 is NULL\ncaught: memo of note 1 is NULL\ndone\n", out);
    List<String> lines = List.of(new String(err, StandardCharsets.UTF_8).split("\n"));
    String initialized = "D/veltro.native.logs: kvoltwalletsdk: logs have been initialized successfully";
    // Nothing was logged for the failure before initLogs; then, in order: the first set-up, the
    // replacement reported by the second installation, the second set-up, the failure record.
    assertEquals(4, lines.size(), String.join("\n", lines));
    assertEquals(initialized, lines.get(0));
    assertTrue(lines.get(1).startsWith("D/veltro.native.logs: kvoltwalletsdk: a logger was already installed"));
    assertEquals(initialized, lines.get(2));
    Pattern failure =
        Pattern.compile(
            "E/veltro\\.native\\.logs: kvoltwalletsdk::utils::exception: thread 'memo-probe' failed at"
                + " .*queries\\.cpp:\\d+:\\d+ in .*: memo of note 1 is NULL");
    assertTrue(failure.matcher(lines.get(3)).matches(), lines.get(3));
  }
}
