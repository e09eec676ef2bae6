// The error bridge against a scripted JNI function table, which can make
// each JNI call of the throwing procedure fail in ways a real JVM will not
// on demand.
#include "bridge/guarded_call.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/log.hpp"

namespace kvolt::bridge {
namespace {

// What the scripted JVM does and what it was asked.
struct FakeJvm {
  // Mirrors the JVM's pending exception: a failing FindClass and a successful Throw set it,
  // ExceptionClear resets it.
  bool pending = false;
  bool find_class_fails = false;
  bool new_string_fails = false;
  bool get_method_fails = false;
  bool new_object_fails = false;
  jint throw_result = JNI_OK;
  // Calls in the order made. ExceptionCheck and DeleteLocalRef are not recorded, so the expected
  // lists leave them out.
  std::vector<std::string> calls;
  std::string message;
};
// The table entries are lambdas without captures, as plain function pointers require, so they
// reach the fixture's state through this global. SetUp sets it and TearDown resets it.
FakeJvm* jvm = nullptr;

// Distinct non-null handles.
jclass kClass = reinterpret_cast<jclass>(0x10);
// These handles are only compared, never dereferenced, so arbitrary distinct addresses will do.
jstring kString = reinterpret_cast<jstring>(0x20);
jobject kObject = reinterpret_cast<jobject>(0x30);
jmethodID kMethod = reinterpret_cast<jmethodID>(0x40);

JNINativeInterface_ make_table() {
  JNINativeInterface_ t;
  // Entries not filled in below stay null, and calling one crashes the test. If the throwing
  // procedure starts to use another JNI function, it needs an entry here.
  std::memset(&t, 0, sizeof t);
  t.ExceptionCheck = [](JNIEnv*) -> jboolean { return jvm->pending ? JNI_TRUE : JNI_FALSE; };
  t.ExceptionClear = [](JNIEnv*) {
    jvm->calls.push_back("ExceptionClear");
    jvm->pending = false;
  };
  t.FindClass = [](JNIEnv*, const char* name) -> jclass {
    jvm->calls.push_back(std::string("FindClass ") + name);
    if (jvm->pending) ADD_FAILURE() << "FindClass with an exception pending";
    if (jvm->find_class_fails) {
      jvm->pending = true;  // NoClassDefFoundError
      return nullptr;
    }
    return kClass;
  };
  t.NewStringUTF = [](JNIEnv*, const char* utf) -> jstring {
    jvm->calls.push_back("NewStringUTF");
    jvm->message = utf;
    // Failure here is a null return with no exception set, as in GetMethodID and NewObjectA below;
    // FindClass alone also makes one pending.
    return jvm->new_string_fails ? nullptr : kString;
  };
  t.GetMethodID = [](JNIEnv*, jclass, const char* name, const char* sig) -> jmethodID {
    jvm->calls.push_back(std::string("GetMethodID ") + name + " " + sig);
    return jvm->get_method_fails ? nullptr : kMethod;
  };
  // This is the variant taking a jvalue array. The C++ wrappers NewObject and NewObjectV go
  // through a different table entry, which is null here.
  t.NewObjectA = [](JNIEnv*, jclass cls, jmethodID m, const jvalue* args) -> jobject {
    jvm->calls.push_back("NewObjectA");
    EXPECT_EQ(cls, kClass);
    EXPECT_EQ(m, kMethod);
    EXPECT_EQ(args[0].l, kString);
    return jvm->new_object_fails ? nullptr : kObject;
  };
  t.Throw = [](JNIEnv*, jthrowable obj) -> jint {
    jvm->calls.push_back("Throw");
    EXPECT_EQ(obj, kObject);
    if (jvm->throw_result == JNI_OK) jvm->pending = true;
    return jvm->throw_result;
  };
  t.DeleteLocalRef = [](JNIEnv*, jobject) {};
  return t;
}

class GuardedCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    jvm = &state;
    // In C++ the JNIEnv member functions dispatch through this pointer, so every JNI call made
    // with env lands in the scripted table.
    env.functions = &table;
    // The sink captures this and is installed process-wide, so TearDown has to remove it before
    // the fixture is destroyed. Each record becomes one "level target message" string.
    util::install_logger(
        [this](const util::LogRecord& r) {
          logged.push_back(std::string(util::to_string(r.level)) + " " + std::string(r.target) + " " +
                           std::string(r.message));
        },
        util::LogLevel::trace);
  }
  void TearDown() override {
    util::uninstall_logger();
    jvm = nullptr;
  }

  FakeJvm state;
  JNINativeInterface_ table = make_table();
  JNIEnv env;
  std::vector<std::string> logged;
};

// The full sequence of a successful throw. The test of failing steps compares against its leading
// parts, so the order matters.
const std::vector<std::string> kThrowCalls = {
    "FindClass java/lang/RuntimeException", "NewStringUTF",
    "GetMethodID <init> (Ljava/lang/String;)V", "NewObjectA", "Throw"};

TEST_F(GuardedCallTest, ValueWithoutException) {
  EXPECT_EQ(guarded_call<jlong>(&env, -1, [] { return jlong{42}; }), 42);
  EXPECT_TRUE(state.calls.empty());
}

// A C++ exception reaches Java as the text of its what(). A thrown int has no text, so the generic
// message takes its place.
TEST_F(GuardedCallTest, EachKindOfFailureThrowsItsText) {
  struct Case {
    const char* name;
    void (*body)();
    const char* text;
  };
  const Case cases[] = {
      {"wallet error", [] { throw WalletError("Error while fetching balance: no such table: x"); },
       "Error while fetching balance: no such table: x"},
      {"internal failure", [] { internal_failure("Couldn't get Java string!: null string reference"); },
       "Couldn't get Java string!: null string reference"},
      {"other exception", [] { throw std::length_error("vector too long"); }, "vector too long"},
      {"anything else", [] { throw 7; }, "Unknown error occurred"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the contents of state, not its address, so jvm still points to it. Without the
    // reset, the exception left pending by the previous case would carry over.
    state = FakeJvm{};
    jboolean result = guarded_call<jboolean>(&env, JNI_FALSE, [&] {
      c.body();
      return JNI_TRUE;
    });
    EXPECT_EQ(result, JNI_FALSE);
    EXPECT_EQ(state.calls, kThrowCalls);
    EXPECT_EQ(state.message, c.text);
    EXPECT_TRUE(state.pending);
  }
  EXPECT_TRUE(logged.empty());
}

// An exception that is already pending survives a WalletError: no recorded JNI call is made, and
// the caller still gets the neutral value.
TEST_F(GuardedCallTest, WalletErrorKeepsAnExceptionAlreadyPending) {
  state.pending = true;
  EXPECT_EQ(guarded_call<jstring>(&env, nullptr, []() -> jstring { throw WalletError("e"); }), nullptr);
  EXPECT_TRUE(state.calls.empty());
  EXPECT_TRUE(state.pending);
}

TEST_F(GuardedCallTest, InternalFailureReplacesAPendingException) {
  // JNI allows no FindClass with an exception pending, so it is cleared first.
  state.pending = true;
  guarded_call<jlong>(&env, -1, []() -> jlong { internal_failure("Couldn't create Java string!: x"); });
  std::vector<std::string> expected = {"ExceptionClear"};
  expected.insert(expected.end(), kThrowCalls.begin(), kThrowCalls.end());
  // Apart from the leading ExceptionClear, the sequence is that of an ordinary throw.
  EXPECT_EQ(state.calls, expected);
  EXPECT_EQ(state.message, "Couldn't create Java string!: x");
}

TEST_F(GuardedCallTest, EveryFailedThrowStepIsLoggedNotRaised) {
  const char* prefix = "error kvoltwalletsdk::utils::exception Unable to find 'RuntimeException' class: ";
  struct Case {
    const char* name;
    void (*arrange)(FakeJvm&);
    // Number of recorded calls up to and including the failing one. For NewStringUTF it is 2:
    // FindClass, then NewStringUTF itself, and nothing after it.
    std::size_t calls;
  };
  const Case cases[] = {
      {"FindClass", [](FakeJvm& s) { s.find_class_fails = true; }, 1},
      {"NewStringUTF", [](FakeJvm& s) { s.new_string_fails = true; }, 2},
      {"GetMethodID", [](FakeJvm& s) { s.get_method_fails = true; }, 3},
      {"NewObjectA", [](FakeJvm& s) { s.new_object_fails = true; }, 4},
      {"Throw", [](FakeJvm& s) { s.throw_result = JNI_ERR; }, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state = FakeJvm{};
    c.arrange(state);
    logged.clear();
    throw_runtime_exception(&env, "boom");
    EXPECT_EQ(state.calls, std::vector<std::string>(kThrowCalls.begin(), kThrowCalls.begin() + c.calls));
    ASSERT_EQ(logged.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests for a prefix. The text
    // after it must name the step that failed, as the prefix is the same for all five.
    EXPECT_EQ(logged[0].rfind(prefix, 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find(c.name), std::string::npos) << logged[0];
  }
}

TEST_F(GuardedCallTest, MessagesReachTheJvmAsModifiedUtf8) {
  // The length is explicit because the text contains a NUL, at which a plain C string would end.
  // It counts 3 bytes for a, NUL and b, 4 for the emoji and 1 for the invalid FF.
  throw_runtime_exception(&env, std::string("a\0b\xF0\x9F\x98\x80\xFF", 8));
  // NUL as C0 80, U+1F600 as a surrogate pair, the invalid byte as U+FFFD.
  EXPECT_EQ(state.message, "a\xC0\x80" "b\xED\xA0\xBD\xED\xB8\x80\xEF\xBF\xBD");
}

TEST_F(GuardedCallTest, PrefixesApplyToWalletErrorsOnly) {
  try {
    with_prefix("Error while scanning blocks: ", [] { throw WalletError("database is locked"); });
    // Reached only if nothing was thrown; without it a with_prefix that swallowed the error would
    // pass.
    FAIL();
  } catch (const WalletError& e) {
    EXPECT_STREQ(e.what(), "Error while scanning blocks: database is locked");
  }
  try {
    // An internal failure passes through with its text unchanged, so it carries no operation
    // prefix.
    with_prefix("Error while scanning blocks: ", [] { internal_failure("invariant"); });
    FAIL();
  } catch (const InternalFailure& e) {
    EXPECT_STREQ(e.what(), "invariant");
  }
  EXPECT_EQ(with_prefix("p: ", [] { return 5; }), 5);
}

}  // namespace
}  // namespace kvolt::bridge
