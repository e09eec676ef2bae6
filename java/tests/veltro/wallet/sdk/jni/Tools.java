package veltro.wallet.sdk.jni;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Runs the project's command-line tools (kvolt-chain, kvolt-check) whose paths the build passes as
 * system properties.
 */
final class Tools {
  private Tools() {}

  /** The result of one run: exit code and standard output lines. */
  record Run(int exit, List<String> lines, String stderr) {
    String text() {
      return String.join("\n", lines);
    }
  }

  static Run run(String property, String... args) {
    String exe = System.getProperty(property);
    if (exe == null) throw new IllegalStateException("system property " + property + " is not set");
    List<String> command = new ArrayList<>();
    command.add(exe);
    command.addAll(Arrays.asList(args));
    try {
      Process p = new ProcessBuilder(command).start();
      byte[] out = p.getInputStream().readAllBytes();
      byte[] err = p.getErrorStream().readAllBytes();
      int exit = p.waitFor();
      String text = new String(out, StandardCharsets.UTF_8);
      List<String> lines = new ArrayList<>(Arrays.asList(text.split("\n", -1)));
      if (!lines.isEmpty() && lines.get(lines.size() - 1).isEmpty()) lines.remove(lines.size() - 1);
      return new Run(exit, lines, new String(err, StandardCharsets.UTF_8));
    } catch (IOException | InterruptedException e) {
      throw new IllegalStateException(e);
    }
  }

  /** Runs the tool and requires it to succeed. */
  static Run ok(String property, String... args) {
    Run r = run(property, args);
    if (r.exit() != 0) {
      throw new IllegalStateException(
          property + " " + String.join(" ", args) + " failed: " + r.text() + r.stderr());
    }
    return r;
  }
}
