// Conversion of Java arguments into native values and of native results into
// Java values. Every failure here is an internal failure whose text begins
// with the fixed words of its kind ("Couldn't get Java string!", ...),
// followed by ": " and what went wrong at the JNI level.
#pragma once

#include <jni.h>

#include <span>
#include <string>
#include <string_view>

#include "util/bytes.hpp"

namespace kvolt::bridge {

// The string's content as UTF-8 (see modified_utf8_to_utf8). A null reference
// or a failing GetStringUTFChars is an internal failure "Couldn't get Java
// string!: ...". The JVM's copy is always released.
std::string read_string(JNIEnv* env, jstring value);

// A copy of the whole array. A null reference or a failing JNI call is an
// internal failure "Couldn't read Java byte array!: ...".
util::Bytes read_byte_array(JNIEnv* env, jbyteArray value);

// A new Java string holding the UTF-8 text; internal failure "Couldn't create
// Java string!: ..." when the JVM cannot create it.
jstring new_java_string(JNIEnv* env, std::string_view utf8);

// A new java/lang/String[] holding texts in order: every slot is first set to
// one empty string, then filled one by one. Internal failures, by step:
// "Couldn't create Java string!", "Couldn't create Java array!", "Couldn't map
// element to Java!", "Couldn't set Java array element!".
jobjectArray new_string_array(JNIEnv* env, std::span<const std::string> texts);

}  // namespace kvolt::bridge
