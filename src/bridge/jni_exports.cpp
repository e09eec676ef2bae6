// The native methods of veltro.wallet.sdk.jni.JniConverter: the eleven a
// wallet has always had, rollBackToHeight and importFullTransaction.
//
// Each body reads its arguments, makes the argument checks whose messages
// carry no prefix, and then calls one lower-layer operation whose WalletError
// it prefixes. Everything runs under guarded_call, so the JVM sees either the
// result or the neutral value with a pending java/lang/RuntimeException. The
// receiver (the class; the methods are static) is never used.
#include <jni.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "bridge/accounts.hpp"
#include "bridge/guarded_call.hpp"
#include "bridge/jni_values.hpp"
#include "bridge/logging.hpp"
#include "keys/key_encoding.hpp"
#include "notes/memo.hpp"
#include "primitives/secret.hpp"
#include "store/import_transaction.hpp"
#include "store/init.hpp"
#include "store/rollback.hpp"
#include "store/scan_loop.hpp"
#include "store/send.hpp"
#include "prover/local_prover.hpp"
#include "transaction/sighash.hpp"
#include "store/queries.hpp"
#include "util/error.hpp"

using kvolt::WalletError;
using namespace kvolt::bridge;

namespace {

// Java's int is signed and the store takes std::uint32_t, so −1 would turn into 4294967295 without
// this test. Account 0 passes.
std::uint32_t checked_account(jint account) {
  if (account < 0) throw WalletError("account argument must be positive");
  return static_cast<std::uint32_t>(account);
}

// getBalance and getVerifiedBalance: path, account check, one store query.
jlong balance_query(JNIEnv* env, jstring db_data, jint account, const char* prefix,
                    std::int64_t (*query)(const std::string&, std::uint32_t)) {
  // An account of −5 gives the bare text "account argument must be positive", because the check
  // runs before with_prefix; only a WalletError from query gets the prefix. Java sees −1 in both
  // cases.
  return guarded_call<jlong>(env, -1, [&] {
    std::string path = read_string(env, db_data);
    std::uint32_t acc = checked_account(account);
    return static_cast<jlong>(with_prefix(prefix, [&] { return query(path, acc); }));
  });
}

// getReceivedMemoAsUtf8 and getSentMemoAsUtf8.
jstring memo_query(JNIEnv* env, jstring db_data, jlong id_note,
                   std::string (*query)(const std::string&, std::int64_t)) {
  // id_note goes to the query as it came, with no range check here. The Java string is made after
  // with_prefix has returned, so a JVM failure there keeps its own text.
  return guarded_call<jstring>(env, nullptr, [&] {
    std::string path = read_string(env, db_data);
    std::string memo = with_prefix("Error while fetching memo: ", [&] { return query(path, id_note); });
    return new_java_string(env, memo);
  });
}

}  // namespace

extern "C" {

// The one entry point without guarded_call: it returns nothing and raises no Java exception. It
// still needs the catch-all, since a C++ exception must not unwind into the JVM's frames.
JNIEXPORT void JNICALL Java_veltro_wallet_sdk_jni_JniConverter_initLogs(JNIEnv*, jclass) {
  try {
    init_logs();
  } catch (...) {
    // Logging set-up cannot fail in a way the caller could act on.
  }
}

JNIEXPORT jboolean JNICALL Java_veltro_wallet_sdk_jni_JniConverter_initDataDb(JNIEnv* env, jclass,
                                                                              jstring db_data) {
  // jboolean is spelled out because JNI_FALSE is a plain integer macro, from which T would be
  // deduced as int. The body either returns JNI_TRUE or throws, so JNI_FALSE always means failure.
  return guarded_call<jboolean>(env, JNI_FALSE, [&] {
    std::string path = read_string(env, db_data);
    with_prefix("Error while initializing data DB: ", [&] { kvolt::store::init_data_database(path); });
    return JNI_TRUE;
  });
}

JNIEXPORT jobjectArray JNICALL Java_veltro_wallet_sdk_jni_JniConverter_initAccountsTable(
    JNIEnv* env, jclass, jstring db_data, jbyteArray seed, jint accounts) {
  return guarded_call<jobjectArray>(env, nullptr, [&] {
    std::string path = read_string(env, db_data);
    kvolt::util::Bytes seed_bytes = read_byte_array(env, seed);
    // Declared as soon as the seed is read, so its destructor also runs when the check below or a
    // later step throws.
    const kvolt::primitives::WipeOnExit wipe_seed(seed_bytes);
    // Keeps −1 from being cast to 4294967295. The upper limit is left to init_accounts, whose
    // message then carries the prefix.
    if (accounts < 0) throw WalletError("accounts argument must be positive");
    // The Java array is built before the accounts are committed: if building
    // it fails (the JVM out of memory), nothing is stored and a retry works.
    jobjectArray result = nullptr;
    // Nothing reads this vector after the call: Java's array is built from the callback's
    // argument. It has a name so that wipe_keys covers the returned texts too.
    std::vector<std::string> spending_keys;
    const kvolt::primitives::WipeOnExit wipe_keys(spending_keys);
    with_prefix("Error while initializing accounts: ", [&] {
      // When new_string_array fails, its internal failure is not a WalletError, so it passes
      // with_prefix without a prefix, and guarded_call replaces the JVM's pending exception with
      // that text.
      spending_keys = init_accounts(path, seed_bytes, static_cast<std::uint32_t>(accounts),
                    [&](const std::vector<std::string>& keys) { result = new_string_array(env, keys); });
    });
    return result;
  });
}

JNIEXPORT jboolean JNICALL Java_veltro_wallet_sdk_jni_JniConverter_initBlocksTable(
    JNIEnv* env, jclass, jstring db_data, jint height, jlong time, jbyteArray quorvel_tree) {
  return guarded_call<jboolean>(env, JNI_FALSE, [&] {
    std::string path = read_string(env, db_data);
    // The limit is widened to jlong before comparing, so 4294967295 is accepted and 4294967296 is
    // refused instead of wrapping to 0 in the cast below. The test comes before the tree is read,
    // so a bad time is reported first.
    if (time < 0 || time > static_cast<jlong>(std::numeric_limits<std::uint32_t>::max())) {
      throw WalletError("time argument must fit in a u32");
    }
    kvolt::util::Bytes tree = read_byte_array(env, quorvel_tree);
    with_prefix("Error while initializing blocks table: ", [&] {
      // height stays signed and is not checked here; a WalletError about it would come from the
      // store, with the prefix.
      kvolt::store::init_blocks_table(path, height, static_cast<std::uint32_t>(time), tree);
    });
    return JNI_TRUE;
  });
}

JNIEXPORT jstring JNICALL Java_veltro_wallet_sdk_jni_JniConverter_getAddress(JNIEnv* env, jclass,
                                                                             jstring db_data,
                                                                             jint account) {
  // Same order as balance_query, but the result is a string, so failure gives null.
  return guarded_call<jstring>(env, nullptr, [&] {
    std::string path = read_string(env, db_data);
    std::uint32_t acc = checked_account(account);
    std::string address =
        with_prefix("Error while fetching address: ", [&] { return kvolt::store::get_address(path, acc); });
    return new_java_string(env, address);
  });
}

JNIEXPORT jlong JNICALL Java_veltro_wallet_sdk_jni_JniConverter_getBalance(JNIEnv* env, jclass,
                                                                           jstring db_data,
                                                                           jint account) {
  // balance_query takes a plain function pointer, so the store function must keep the signature
  // std::int64_t(const std::string&, std::uint32_t); a lambda with captures would not convert.
  return balance_query(env, db_data, account, "Error while fetching balance: ", kvolt::store::get_balance);
}

JNIEXPORT jlong JNICALL Java_veltro_wallet_sdk_jni_JniConverter_getVerifiedBalance(JNIEnv* env, jclass,
                                                                                   jstring db_data,
                                                                                   jint account) {
  return balance_query(env, db_data, account, "Error while fetching verified balance: ",
                       kvolt::store::get_verified_balance);
}

JNIEXPORT jstring JNICALL Java_veltro_wallet_sdk_jni_JniConverter_getReceivedMemoAsUtf8(JNIEnv* env,
                                                                                        jclass,
                                                                                        jstring db_data,
                                                                                        jlong id_note) {
  // Received and sent memos differ only in the store query passed on; errors from both carry the
  // same prefix.
  return memo_query(env, db_data, id_note, kvolt::store::get_received_memo_as_utf8);
}

JNIEXPORT jstring JNICALL Java_veltro_wallet_sdk_jni_JniConverter_getSentMemoAsUtf8(JNIEnv* env, jclass,
                                                                                    jstring db_data,
                                                                                    jlong id_note) {
  return memo_query(env, db_data, id_note, kvolt::store::get_sent_memo_as_utf8);
}

JNIEXPORT jboolean JNICALL Java_veltro_wallet_sdk_jni_JniConverter_scanBlocks(JNIEnv* env, jclass,
                                                                              jstring db_cache,
                                                                              jstring db_data) {
  return guarded_call<jboolean>(env, JNI_FALSE, [&] {
    std::string cache_path = read_string(env, db_cache);
    std::string data_path = read_string(env, db_data);
    // Both paths are std::string, so swapping them would still compile. The cache comes first, in
    // the Java signature and in this call.
    with_prefix("Error while scanning blocks: ",
                [&] { kvolt::store::scan_cached_blocks(cache_path, data_path); });
    return JNI_TRUE;
  });
}

JNIEXPORT jboolean JNICALL Java_veltro_wallet_sdk_jni_JniConverter_rollBackToHeight(JNIEnv* env, jclass,
                                                                                    jstring db_data,
                                                                                    jint height) {
  return guarded_call<jboolean>(env, JNI_FALSE, [&] {
    std::string path = read_string(env, db_data);
    // A negative height is passed on as it is; this layer sets no bound on it.
    with_prefix("Error while rolling back: ", [&] { kvolt::store::roll_back_to_height(path, height); });
    return JNI_TRUE;
  });
}

JNIEXPORT jlong JNICALL Java_veltro_wallet_sdk_jni_JniConverter_sendToAddress(
    JNIEnv* env, jclass, jstring db_data, jint account, jstring extsk, jstring to, jlong value,
    jstring memo, jstring spend_params, jstring output_params) {
  // Arguments are settled before any expensive work: account, spending key, recipient, then memo.
  // Only then are the parameter files loaded and the send started, so a mistyped address is
  // reported without touching those files.
  return guarded_call<jlong>(env, -1, [&]() -> jlong {
    std::string path = read_string(env, db_data);
    std::uint32_t acc = checked_account(account);
    std::string extsk_text = read_string(env, extsk);
    // Guards the key text at once, because the four reads that follow can each throw.
    const kvolt::primitives::WipeOnExit wipe_extsk(extsk_text);
    std::string to_text = read_string(env, to);
    // read_string fails on a null reference, so none of the six strings is optional: a send
    // without a memo still has to pass a string.
    std::string memo_text = read_string(env, memo);
    std::string spend_path = read_string(env, spend_params);
    std::string output_path = read_string(env, output_params);
    // The decoded key goes straight into the Secret, so this body has no second named copy to look
    // after.
    const kvolt::primitives::Secret spending_key(with_prefix("Invalid ExtendedSpendingKey: ", [&] {
      return kvolt::keys::decode_extended_spending_key(kvolt::keys::kExtendedSpendingKeyHrp, extsk_text);
    }));
    const kvolt::keys::PaymentAddress recipient = with_prefix("Invalid PaymentAddress: ", [&] {
      return kvolt::keys::decode_payment_address(kvolt::keys::kPaymentAddressHrp, to_text);
    });
    // The span borrows memo_text, which lives until the body ends, and takes its length from
    // size() rather than from a terminating zero. An error from from_bytes reaches Java without a
    // prefix.
    const kvolt::notes::Memo memo_bytes = kvolt::notes::Memo::from_bytes(
        kvolt::util::ByteSpan(reinterpret_cast<const std::uint8_t*>(memo_text.data()), memo_text.size()));
    // A parameter file that is missing or not the expected one is an
    // internal failure, raised by the loader with its own text.
    kvolt::prover::LocalProver prover = kvolt::prover::LocalProver::load(spend_path, output_path);
    return with_prefix("Error while sending funds: ", [&] {
      // value is handed over as the signed number Java gave; no range is tested in this body.
      return kvolt::store::send_to_address(path, kvolt::transaction::kQuorvelBranchId, prover, acc, spending_key.get(),
                                           recipient, value, memo_bytes);
    });
  });
}

JNIEXPORT jboolean JNICALL Java_veltro_wallet_sdk_jni_JniConverter_importFullTransaction(JNIEnv* env, jclass,
                                                                                         jstring db_data,
                                                                                         jbyteArray tx) {
  return guarded_call<jboolean>(env, JNI_FALSE, [&] {
    std::string path = read_string(env, db_data);
    // This is a copy, so Java code changing its array afterwards cannot alter the bytes being
    // imported.
    kvolt::util::Bytes raw = read_byte_array(env, tx);
    with_prefix("Error while importing transaction: ", [&] { kvolt::store::import_full_transaction(path, raw); });
    return JNI_TRUE;
  });
}

}  // extern "C"
