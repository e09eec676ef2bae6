// The exported functions called directly inside a real JVM: the neutral
// value each returns after a failure (invisible from Java, where the pending
// exception replaces it) and the state of the JNI environment afterwards.
#include <jni.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "store/store_fixture.hpp"

extern "C" {
// These prototypes are written by hand. C linkage makes the linker match them by bare name, so it
// cannot notice a parameter list that differs from the definition; a signature changed there must
// be changed here too.
jboolean Java_veltro_wallet_sdk_jni_JniConverter_initDataDb(JNIEnv*, jclass, jstring);
jobjectArray Java_veltro_wallet_sdk_jni_JniConverter_initAccountsTable(JNIEnv*, jclass, jstring,
                                                                         jbyteArray, jint);
jboolean Java_veltro_wallet_sdk_jni_JniConverter_initBlocksTable(JNIEnv*, jclass, jstring, jint, jlong,
                                                                   jbyteArray);
jstring Java_veltro_wallet_sdk_jni_JniConverter_getAddress(JNIEnv*, jclass, jstring, jint);
jlong Java_veltro_wallet_sdk_jni_JniConverter_getBalance(JNIEnv*, jclass, jstring, jint);
jlong Java_veltro_wallet_sdk_jni_JniConverter_getVerifiedBalance(JNIEnv*, jclass, jstring, jint);
jstring Java_veltro_wallet_sdk_jni_JniConverter_getReceivedMemoAsUtf8(JNIEnv*, jclass, jstring, jlong);
jstring Java_veltro_wallet_sdk_jni_JniConverter_getSentMemoAsUtf8(JNIEnv*, jclass, jstring, jlong);
jboolean Java_veltro_wallet_sdk_jni_JniConverter_scanBlocks(JNIEnv*, jclass, jstring, jstring);
jlong Java_veltro_wallet_sdk_jni_JniConverter_sendToAddress(JNIEnv*, jclass, jstring, jint, jstring,
                                                             jstring, jlong, jstring, jstring, jstring);
}

namespace {

// Filled in by JvmEnvironment before the first test and used by every helper below. A JNIEnv
// belongs to one thread, here the one that created the JVM, so test code on another thread must
// not use it.
JNIEnv* env = nullptr;

class JvmEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The option field is a non-const char*, hence the cast. -Xcheck:jni makes the JVM check the
    // arguments and state of JNI calls, so misuse inside an export is reported instead of passing
    // unnoticed.
    JavaVMOption options[] = {{const_cast<char*>("-Xcheck:jni"), nullptr}};
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    args.nOptions = 1;
    args.options = options;
    JavaVM* vm = nullptr;
    ASSERT_EQ(JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args), JNI_OK);
  }
};
// Initialising a namespace-scope constant registers the environment before main runs the tests.
// googletest takes ownership of the object and deletes it, so nothing here may do so.
const auto* const jvm_env = ::testing::AddGlobalTestEnvironment(new JvmEnvironment);

// The message of the pending exception, which must be exactly a
// java.lang.RuntimeException; clears it.
std::string take_runtime_exception() {
  jthrowable e = env->ExceptionOccurred();
  if (e == nullptr) return "<no exception>";
  // Clearing has to come before the lookups below, since JNI allows only a few calls while an
  // exception is pending. The local reference e stays valid after the clear.
  env->ExceptionClear();
  jclass cls = env->GetObjectClass(e);
  jclass runtime = env->FindClass("java/lang/RuntimeException");
  // cls is itself an object of type java.lang.Class, so its own class is the one that declares
  // getName.
  jclass object_class = env->GetObjectClass(cls);
  jmethodID get_name = env->GetMethodID(object_class, "getName", "()Ljava/lang/String;");
  auto name = static_cast<jstring>(env->CallObjectMethod(cls, get_name));
  if (env->ExceptionCheck()) return "<getName failed>";
  const char* name_chars = env->GetStringUTFChars(name, nullptr);
  std::string class_name = name_chars;
  env->ReleaseStringUTFChars(name, name_chars);
  EXPECT_EQ(class_name, "java.lang.RuntimeException");
  // Both checks demand the exact class. A subclass such as IllegalArgumentException has another
  // name and another class object, and the name comparison shows in its output which class
  // arrived.
  EXPECT_TRUE(env->IsSameObject(cls, runtime));
  jmethodID get_message = env->GetMethodID(runtime, "getMessage", "()Ljava/lang/String;");
  auto message = static_cast<jstring>(env->CallObjectMethod(e, get_message));
  if (env->ExceptionCheck()) return "<getMessage failed>";
  const char* chars = env->GetStringUTFChars(message, nullptr);
  std::string text = chars;
  // The characters are invalid once released, so they are copied into text first.
  env->ReleaseStringUTFChars(message, chars);
  return text;
}

// Returns a local reference, which nobody deletes singly; the frame popped in TearDown frees it.
jstring str(const std::string& s) { return env->NewStringUTF(s.c_str()); }

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(env, nullptr);
    // The test thread is no native method, so its local references pile up
    // unless framed.
    ASSERT_EQ(env->PushLocalFrame(256), JNI_OK);
    // Each test gets a fresh database set up through the export itself. The failure texts expected
    // below, such as "query returned no rows", rest on its tables being empty.
    ASSERT_EQ(Java_veltro_wallet_sdk_jni_JniConverter_initDataDb(env, nullptr, str(path)), JNI_TRUE);
    ASSERT_FALSE(env->ExceptionCheck());
  }
  // Frees every local reference made since PushLocalFrame. The argument is null because no
  // reference has to survive into the outer frame.
  void TearDown() override { env->PopLocalFrame(nullptr); }
  kvolt::store::test::TempDir dir;
  // Must stay declared after dir: members are initialised in declaration order, and this
  // initialiser calls dir.file.
  std::string path = dir.file("data.db");
};

// Each call is followed by take_runtime_exception, which also clears the exception; otherwise it
// would still be pending during the next export. The neutral values are JNI_FALSE for jboolean,
// null for object types and -1 for jlong.
TEST_F(ExportsTest, FailuresReturnTheNeutralValueWithARuntimeException) {
  jstring db = str(path);
  jbyteArray tree = env->NewByteArray(3);
  jbyteArray seed = env->NewByteArray(32);
  const std::string null_string = "Couldn't get Java string!: null string reference";

  EXPECT_EQ(Java_veltro_wallet_sdk_jni_JniConverter_initDataDb(env, nullptr, nullptr), JNI_FALSE);
  EXPECT_EQ(take_runtime_exception(), null_string);
  // -1 is the nearest refused value: the next test passes 0 accounts and succeeds.
  EXPECT_EQ(Java_veltro_wallet_sdk_jni_JniConverter_initAccountsTable(env, nullptr, db, seed, -1), nullptr);
  EXPECT_EQ(take_runtime_exception(), "accounts argument must be positive");
  EXPECT_EQ(Java_veltro_wallet_sdk_jni_JniConverter_initBlocksTable(env, nullptr, db, 1, -1, tree), JNI_FALSE);
  EXPECT_EQ(take_runtime_exception(), "time argument must fit in a u32");
  EXPECT_EQ(Java_veltro_wallet_sdk_jni_JniConverter_getAddress(env, nullptr, db, 0), nullptr);
  EXPECT_EQ(take_runtime_exception(), "Error while fetching address: query returned no rows");
  EXPECT_EQ(Java_veltro_wallet_sdk_jni_JniConverter_getBalance(env, nullptr, db, -1), -1);
  EXPECT_EQ(take_runtime_exception(), "account argument must be positive");
  // Account 0 passes the argument check, so this failure comes from the lookup. The blocks table
  // is still empty because the initBlocksTable call above was refused.
  EXPECT_EQ(Java_veltro_wallet_sdk_jni_JniConverter_getVerifiedBalance(env, nullptr, db, 0), -1);
  EXPECT_EQ(take_runtime_exception(), "Error while fetching verified balance: Must scan blocks first");
  EXPECT_EQ(Java_veltro_wallet_sdk_jni_JniConverter_getReceivedMemoAsUtf8(env, nullptr, db, 1), nullptr);
  EXPECT_EQ(take_runtime_exception(), "Error while fetching memo: query returned no rows");
  EXPECT_EQ(Java_veltro_wallet_sdk_jni_JniConverter_getSentMemoAsUtf8(env, nullptr, nullptr, 1), nullptr);
  EXPECT_EQ(take_runtime_exception(), null_string);
  // The data database also stands in for the block cache. It has no compactblocks table, so the
  // database's own error comes back behind the scanning prefix.
  EXPECT_EQ(Java_veltro_wallet_sdk_jni_JniConverter_scanBlocks(env, nullptr, db, db), JNI_FALSE);
  EXPECT_EQ(take_runtime_exception(), "Error while scanning blocks: no such table: compactblocks");
  // db fills every string parameter, as the account number alone has to bring about the expected
  // error.
  EXPECT_EQ(Java_veltro_wallet_sdk_jni_JniConverter_sendToAddress(env, nullptr, db, -1, db, db, 1, db, db, db),
            -1);
  EXPECT_EQ(take_runtime_exception(), "account argument must be positive");
}

TEST_F(ExportsTest, SuccessesLeaveNoExceptionPending) {
  jstring db = str(path);
  jbyteArray tree = env->NewByteArray(0);
  // 4294967295 is 2^32 - 1, the largest time that fits in a u32, and the counterpart of the
  // refused -1 above. The empty tree is accepted as well.
  EXPECT_EQ(Java_veltro_wallet_sdk_jni_JniConverter_initBlocksTable(env, nullptr, db, 10, 4294967295LL, tree),
            JNI_TRUE);
  EXPECT_FALSE(env->ExceptionCheck());
  // With the blocks table filled, 0 is a real balance, distinct from the -1 that marks a failure.
  EXPECT_EQ(Java_veltro_wallet_sdk_jni_JniConverter_getVerifiedBalance(env, nullptr, db, 0), 0);
  EXPECT_FALSE(env->ExceptionCheck());
  jobjectArray keys =
      Java_veltro_wallet_sdk_jni_JniConverter_initAccountsTable(env, nullptr, db, env->NewByteArray(32), 0);
  // Zero accounts give an empty array, not null, so null keeps its meaning of failure. The check
  // is fatal because GetArrayLength must not receive null.
  ASSERT_NE(keys, nullptr);
  EXPECT_FALSE(env->ExceptionCheck());
  EXPECT_EQ(env->GetArrayLength(keys), 0);
}

}  // namespace
