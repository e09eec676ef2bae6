/*
 * Raises a Java RuntimeException step by step: class, message string, constructor, object, throw.
 * A step that fails releases the local references made so far, logs which call failed and returns.
 */
#include "bridge/guarded_call.hpp"

#include "bridge/modified_utf8.hpp"
#include "util/log.hpp"

namespace kvolt::bridge {
namespace {

// Building the text or logging it may throw, and an exception leaving a noexcept function ends the
// process, so it is swallowed here.
void log_throw_failure(const char* description) noexcept {
  try {
    util::log(util::LogLevel::error, util::kLogTargetException,
              std::string("Unable to find 'RuntimeException' class: ") + description);
  } catch (...) {
  }
}

}  // namespace

void throw_runtime_exception(JNIEnv* env, const std::string& text) noexcept {
  if (env->ExceptionCheck()) env->ExceptionClear();
  jclass cls = env->FindClass("java/lang/RuntimeException");
  if (cls == nullptr) {
    log_throw_failure("FindClass(\"java/lang/RuntimeException\") returned null");
    return;
  }
  // NewStringUTF takes modified UTF-8; a text that is not valid UTF-8 (a
  // lower layer's message could quote stored bytes) is repaired first.
  jstring message = nullptr;
  // If the conversion throws, message stays null and takes the same exit as a failed NewStringUTF.
  try {
    message = env->NewStringUTF(utf8_to_modified_utf8(utf8_lossy(text)).c_str());
  } catch (...) {
  }
  if (message == nullptr) {
    env->DeleteLocalRef(cls);
    log_throw_failure("NewStringUTF returned null");
    return;
  }
  jmethodID ctor = env->GetMethodID(cls, "<init>", "(Ljava/lang/String;)V");
  if (ctor == nullptr) {
    env->DeleteLocalRef(message);
    env->DeleteLocalRef(cls);
    log_throw_failure("GetMethodID(\"<init>\", \"(Ljava/lang/String;)V\") returned null");
    return;
  }
  jvalue args[1];
  args[0].l = message;
  auto exception = static_cast<jthrowable>(env->NewObjectA(cls, ctor, args));
  env->DeleteLocalRef(message);
  env->DeleteLocalRef(cls);
  if (exception == nullptr) {
    log_throw_failure("NewObjectA returned null");
    return;
  }
  jint rc = env->Throw(exception);
  // DeleteLocalRef is among the few calls JNI permits while an exception is pending.
  env->DeleteLocalRef(exception);
  if (rc != JNI_OK) log_throw_failure("Throw did not return JNI_OK");
}

}  // namespace kvolt::bridge
