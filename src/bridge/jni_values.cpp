/*
 * Moves strings and byte arrays between Java and C++. Strings cross the boundary as modified
 * UTF-8, the form these JNI calls use, and are converted on the way in and out. Failures end in
 * internal_failure, and the code after each check relies on that call not returning.
 */
#include "bridge/jni_values.hpp"

#include <cstring>
#include <limits>

#include "bridge/modified_utf8.hpp"
#include "util/error.hpp"

namespace kvolt::bridge {
namespace {

// Releases the JVM's copy of a string's characters on every path.
class StringChars {
 public:
  StringChars(JNIEnv* env, jstring value)
      : env_(env), value_(value), chars_(env->GetStringUTFChars(value, nullptr)) {}
  ~StringChars() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(value_, chars_);
  }
  // A copy would release the same characters twice.
  StringChars(const StringChars&) = delete;
  StringChars& operator=(const StringChars&) = delete;
  const char* get() const { return chars_; }

 private:
  JNIEnv* env_;
  // Borrowed: the reference must stay valid until the destructor, which needs it for the release.
  jstring value_;
  const char* chars_;
};

// The one JNI call that turns modified UTF-8 into a Java string; null when
// the JVM fails (an exception is then pending).
jstring make_string(JNIEnv* env, std::string_view utf8) {
  // NewStringUTF reads up to the first zero byte. Modified UTF-8 writes U+0000 as two nonzero
  // bytes, so an embedded one does not cut the text short.
  std::string modified = utf8_to_modified_utf8(utf8);
  return env->NewStringUTF(modified.c_str());
}

}  // namespace

std::string read_string(JNIEnv* env, jstring value) {
  if (value == nullptr) internal_failure("Couldn't get Java string!: null string reference");
  StringChars chars(env, value);
  if (chars.get() == nullptr) {
    internal_failure("Couldn't get Java string!: GetStringUTFChars failed");
  }
  // strlen finds the full length for the same reason. The result is built before chars is
  // destroyed and the buffer released.
  return modified_utf8_to_utf8(std::string_view(chars.get(), std::strlen(chars.get())));
}

util::Bytes read_byte_array(JNIEnv* env, jbyteArray value) {
  if (value == nullptr) internal_failure("Couldn't read Java byte array!: null array reference");
  jsize length = env->GetArrayLength(value);
  if (env->ExceptionCheck() || length < 0) {
    internal_failure("Couldn't read Java byte array!: GetArrayLength failed");
  }
  util::Bytes out(static_cast<std::size_t>(length));
  // An empty array skips the copy and gives an empty vector.
  if (length > 0) {
    env->GetByteArrayRegion(value, 0, length, reinterpret_cast<jbyte*>(out.data()));
    if (env->ExceptionCheck()) {
      internal_failure("Couldn't read Java byte array!: GetByteArrayRegion failed");
    }
  }
  return out;
}

jstring new_java_string(JNIEnv* env, std::string_view utf8) {
  jstring s = make_string(env, utf8);
  if (s == nullptr) internal_failure("Couldn't create Java string!: NewStringUTF failed");
  return s;
}

jobjectArray new_string_array(JNIEnv* env, std::span<const std::string> texts) {
  if (texts.size() > static_cast<std::size_t>(std::numeric_limits<jsize>::max())) {
    internal_failure("Couldn't create Java array!: too many elements");
  }
  // Fills every slot at creation, so the array starts without null elements.
  jstring empty = make_string(env, "");
  if (empty == nullptr) internal_failure("Couldn't create Java string!: NewStringUTF failed");
  jclass string_class = env->FindClass("java/lang/String");
  if (string_class == nullptr) internal_failure("Couldn't create Java array!: FindClass failed");
  jobjectArray array = env->NewObjectArray(static_cast<jsize>(texts.size()), string_class, empty);
  env->DeleteLocalRef(string_class);
  env->DeleteLocalRef(empty);
  if (array == nullptr) internal_failure("Couldn't create Java array!: NewObjectArray failed");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    jstring element = make_string(env, texts[i]);
    if (element == nullptr) internal_failure("Couldn't map element to Java!: NewStringUTF failed");
    env->SetObjectArrayElement(array, static_cast<jsize>(i), element);
    // The array keeps the string reachable. Without this, 1000 texts would hold 1000 local
    // references until the native method returns, while JNI guarantees room for only 16 by
    // default.
    env->DeleteLocalRef(element);
    // SetObjectArrayElement returns nothing; a failure shows only as a pending exception.
    if (env->ExceptionCheck()) {
      internal_failure("Couldn't set Java array element!: SetObjectArrayElement failed");
    }
  }
  return array;
}

}  // namespace kvolt::bridge
