// The Android log call, for builds that run off the device.
//
// On a device the C library's liblog provides __android_log_write and logcat
// shows its records. Here it is our own: each record becomes one line on
// standard error in logcat's "tag" layout, "<priority letter>/<tag>: <text>".
#pragma once

namespace kvolt::platform {

// Android log priorities (the numbers liblog uses).
enum AndroidLogPriority : int {
  kAndroidLogUnknown = 0,
  kAndroidLogDefault = 1,
  kAndroidLogVerbose = 2,
  kAndroidLogDebug = 3,
  kAndroidLogInfo = 4,
  kAndroidLogWarn = 5,
  kAndroidLogError = 6,
  kAndroidLogFatal = 7,
  kAndroidLogSilent = 8,
};

// The letter logcat shows for a priority: V D I W E F, 'S' for silent, '?'
// for anything else.
char android_log_priority_letter(int prio);

}  // namespace kvolt::platform

// Writes one record. A null tag or text is written as empty. A multi-line
// text is written as one line per text line, each with the prefix, as logcat
// shows it. Returns the number of bytes written, or a negative errno value
// when standard error cannot be written. Thread-safe: each record is handed
// to one write(2) call (repeated only if the kernel takes part of it), so
// records of different threads do not interleave.
extern "C" int __android_log_write(int prio, const char* tag, const char* text);
