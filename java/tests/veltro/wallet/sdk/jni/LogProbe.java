package veltro.wallet.sdk.jni;

/**
 * Child-process program for {@link LoggingTest}: fails a call before logging is set up, sets it up
 * twice, then fails the same call on a named thread. args[0] is a wallet whose received note 1 has
 * a NULL memo.
 */
public final class LogProbe {
  private LogProbe() {}

  private static void failOnce(String db) {
    try {
      JniConverter.getReceivedMemoAsUtf8(db, 1);
      System.out.println("unexpected success");
    } catch (RuntimeException e) {
      System.out.println("caught: " + e.getMessage());
    }
  }

  public static void main(String[] args) throws InterruptedException {
    failOnce(args[0]);
    System.out.flush();
    JniConverter.initLogs();
    JniConverter.initLogs();
    Thread named = new Thread(() -> failOnce(args[0]), "memo-probe");
    named.start();
    named.join();
    System.out.println("done");
  }
}
