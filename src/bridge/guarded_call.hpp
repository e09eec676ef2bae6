// The error bridge: the one place where native failures become Java
// exceptions. No C++ exception ever leaves a guarded call.
#pragma once

#include <jni.h>

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>

#include "util/error.hpp"

namespace kvolt::bridge {

// Throws a new java/lang/RuntimeException carrying text into env. Any
// exception already pending is cleared first, because JNI allows no other
// call while one is pending. When the class, the message, the constructor
// or the throw fails, logs "Unable to find 'RuntimeException' class: " and a
// description at error level (target "kvoltwalletsdk::utils::exception") and
// returns without throwing. Never fails itself.
void throw_runtime_exception(JNIEnv* env, const std::string& text) noexcept;

// Runs body and returns its value. When it throws: a WalletError throws its
// message as a RuntimeException unless a Java exception is already pending;
// an InternalFailure or other std::exception throws its text; anything else
// throws "Unknown error occurred". After a throw the result is neutral.
template <class T, class Body>
T guarded_call(JNIEnv* env, T neutral, Body&& body) noexcept {
  try {
    return body();
  } catch (const WalletError& e) {
    try {
      if (!env->ExceptionCheck()) throw_runtime_exception(env, e.what());
    } catch (...) {
    }
  } catch (const std::exception& e) {
    try {
      throw_runtime_exception(env, e.what());
    } catch (...) {
    }
  } catch (...) {
    throw_runtime_exception(env, "Unknown error occurred");
  }
  return neutral;
}

// Runs op; a WalletError it throws is thrown again with prefix in front of
// its message. Internal failures pass through unchanged.
template <class Op>
auto with_prefix(std::string_view prefix, Op&& op) -> std::invoke_result_t<Op&> {
  try {
    return op();
  } catch (const WalletError& e) {
    throw WalletError(std::string(prefix) + e.what());
  }
}

}  // namespace kvolt::bridge
