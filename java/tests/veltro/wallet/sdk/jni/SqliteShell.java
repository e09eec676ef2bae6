package veltro.wallet.sdk.jni;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/**
 * Reads and writes test databases through the sqlite3 command-line shell, independently of the
 * library under test. The shell's path comes from the system property "kvolt.test.sqlite3".
 */
final class SqliteShell {
  private SqliteShell() {}

  private static String shell() {
    return System.getProperty("kvolt.test.sqlite3", "sqlite3");
  }

  /** Runs sql (one or more statements) on db and returns the output lines, '|'-separated. */
  static List<String> run(Path db, String sql) {
    try {
      Process p =
          new ProcessBuilder(shell(), "-batch", "-bail", db.toString(), sql)
              .redirectErrorStream(true)
              .start();
      String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
      if (p.waitFor() != 0) {
        throw new IllegalStateException("sqlite3 failed on " + sql + ": " + out);
      }
      List<String> lines = new ArrayList<>(Arrays.asList(out.split("\n", -1)));
      if (!lines.isEmpty() && lines.get(lines.size() - 1).isEmpty()) {
        lines.remove(lines.size() - 1);
      }
      return lines;
    } catch (IOException | InterruptedException e) {
      throw new IllegalStateException(e);
    }
  }

  /** Names of the tables of db, sorted. */
  static List<String> tables(Path db) {
    return run(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
  }

  /**
   * Every row of the tables a scan or a rollback writes, every column quoted (blobs in hex), ids
   * included: equal lists mean equal wallets.
   */
  static List<String> walletRows(Path db) {
    StringBuilder sql = new StringBuilder();
    for (String table : List.of("blocks", "transactions", "received_notes", "quorvel_witnesses")) {
      List<String> columns = run(db, "SELECT name FROM pragma_table_info('" + table + "')");
      sql.append("SELECT '").append(table).append("'");
      for (String c : columns) sql.append(", quote(").append(c).append(")");
      sql.append(" FROM ").append(table).append(" ORDER BY rowid;");
    }
    return run(db, sql.toString());
  }

  /** The single value a query yields. */
  static String value(Path db, String sql) {
    List<String> rows = run(db, sql);
    if (rows.size() != 1) {
      throw new IllegalStateException("expected one row from " + sql + ", got " + rows);
    }
    return rows.get(0);
  }
}
