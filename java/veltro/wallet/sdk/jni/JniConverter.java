package veltro.wallet.sdk.jni;

/**
 * The native methods of the Kvolt wallet core (libkvoltwallet.so).
 *
 * <p>Every method runs on the calling thread and opens the database files it is given for the
 * duration of the call. A method that fails returns its neutral value (false, null or -1) and
 * leaves a pending {@link RuntimeException} carrying the error text.
 *
 * <p>The library is loaded from the absolute path in the system property {@value #LIBRARY_PROPERTY}
 * when it is set, and otherwise as "kvoltwallet" from {@code java.library.path}.
 */
public final class JniConverter {
  /** System property naming the library file by absolute path. */
  public static final String LIBRARY_PROPERTY = "veltro.wallet.sdk.library";

  static {
    String path = System.getProperty(LIBRARY_PROPERTY);
    if (path != null && !path.isEmpty()) {
      System.load(path);
    } else {
      System.loadLibrary("kvoltwallet");
    }
  }

  private JniConverter() {}

  /** Installs logging to the Android log; records written before the first call are dropped. */
  public static native void initLogs();

  /** Creates the wallet data database's tables that are missing. */
  public static native boolean initDataDb(String dbData);

  /**
   * Derives and stores the first {@code accounts} accounts (at most 1000); returns their spending
   * keys. The accounts are stored only if the keys reach the caller: when the array cannot be
   * made, nothing is stored and the call can be repeated.
   */
  public static native String[] initAccountsTable(String dbData, byte[] seed, int accounts);

  /** Records the checkpoint block from which scanning starts. */
  public static native boolean initBlocksTable(
      String dbData, int height, long time, byte[] quorvelTree);

  /** The account's default payment address. */
  public static native String getAddress(String dbData, int account);

  /** The account's balance in pebbits (all unspent received notes). */
  public static native long getBalance(String dbData, int account);

  /** The account's balance in pebbits counting only notes with at least 10 confirmations. */
  public static native long getVerifiedBalance(String dbData, int account);

  /** The memo text of a received note, possibly empty. */
  public static native String getReceivedMemoAsUtf8(String dbData, long idNote);

  /** The memo text of a sent note, possibly empty. */
  public static native String getSentMemoAsUtf8(String dbData, long idNote);

  /** Scans the cached compact blocks above the last scanned height. */
  public static native boolean scanBlocks(String dbCache, String dbData);

  /**
   * Puts the wallet back where it was right after scanning block {@code height}, after the chain
   * was reorganised above it: blocks above it, their witnesses and the notes received in them are
   * removed; the wallet's own transactions mined above it become unmined (they keep their raw bytes
   * and may be mined again or expire); other transactions mined above it are removed and the notes
   * they spent are unspent again. Refused, changing nothing, for a height above the last scanned
   * block or below the lowest one the stored witnesses allow (the last scanned height minus 100, not
   * below the checkpoint). All or nothing.
   */
  public static native boolean rollBackToHeight(String dbData, int height);

  /** Creates, proves, signs and stores a payment; returns the stored transaction's row id. */
  public static native long sendToAddress(
      String dbData,
      int account,
      String extsk,
      String to,
      long value,
      String memo,
      String spendParams,
      String outputParams);

  /**
   * An SQL query over the wallet data database (run it with any SQLite client) that lists the
   * transactions to fetch in full for {@link #importFullTransaction}: those holding received notes
   * whose memo is not known yet, each once, as 64 lower-case hex digits of the txid in display byte
   * order (as servers and explorers name transactions), oldest first.
   */
  public static final String TRANSACTIONS_WITHOUT_MEMOS =
      "WITH RECURSIVE wanted(id_tx, txid) AS ( SELECT DISTINCT transactions.id_tx, transactions.txid "
          + "FROM received_notes INNER JOIN transactions ON transactions.id_tx = received_notes.tx "
          + "WHERE received_notes.memo IS NULL ), "
          + "reversed(id_tx, txid, n, display) AS ( SELECT id_tx, txid, 0, '' FROM wanted UNION ALL "
          + "SELECT id_tx, txid, n + 1, substr(hex(txid), 2 * n + 1, 2) || display FROM reversed "
          + "WHERE n < length(txid) ) "
          + "SELECT lower(display) FROM reversed WHERE n = length(txid) ORDER BY id_tx";

  /**
   * Stores the memos of the wallet's received notes that a full raw transaction (fetched by the
   * host, see {@link #TRANSACTIONS_WITHOUT_MEMOS}) holds, after checking that each output decrypts
   * to the note the wallet stored, and keeps the raw bytes where the wallet has none. True also
   * when the transaction is not the wallet's (a tampered one has another txid) or its memos are
   * already stored: those change nothing. Bytes that are not a version-4 transaction, or a stored
   * note that its output does not hold, fail and change nothing.
   */
  public static native boolean importFullTransaction(String dbData, byte[] tx);
}
