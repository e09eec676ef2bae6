// Command lines of the tools: a cursor over argv for commands whose option
// order matters, and named options for the rest. Both treat "--help" and
// "-h" in an option's place as a request for the help text.
#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "usage_error.hpp"
#include "util/bytes.hpp"

namespace kvolt::tools {

// Whole-string decimal integer of type T. `what` names the value in the
// error: UsageError("<what> must be an integer from MIN to MAX: <text>").
template <class T>
T parse_integer(std::string_view text, std::string_view what) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw UsageError(std::string(what) + " must be an integer from " + std::to_string(std::numeric_limits<T>::min()) +
                     " to " + std::to_string(std::numeric_limits<T>::max()) + ": " + std::string(text));
  }
  return value;
}

// Hexadecimal bytes: UsageError("<what> must be hexadecimal").
util::Bytes parse_hex(std::string_view text, std::string_view what);

// argv[first..argc) read one argument at a time.
class ArgumentCursor {
 public:
  ArgumentCursor(int argc, char** argv, int first = 1) : argc_(argc), argv_(argv), next_(first) {}

  bool done() const { return next_ >= argc_; }
  // The next argument; throws HelpRequested for "--help" and "-h".
  std::string_view next();
  // The value after the option `next()` just returned:
  // UsageError("missing value after <option>") at the end.
  std::string_view value();

 private:
  int argc_;
  char** argv_;
  int next_;
};

// What a command's options are: every name it knows (when not empty, any
// other is refused as it is read), those that take no value, those that may
// be given more than once, and whether plain arguments (not starting with
// "--") are accepted. Every other option takes the next argument as its value.
struct OptionKinds {
  std::set<std::string> known;
  std::set<std::string> flags;
  std::set<std::string> repeatable;
  bool positionals = false;
};

// "--name value" and "--flag" options by name (names without "--").
class Arguments {
 public:
  // Throws UsageError for an unexpected plain argument, an unknown option, an
  // option given twice that is not repeatable, or a missing value;
  // HelpRequested for --help.
  Arguments(int argc, char** argv, int first, const OptionKinds& kinds = {});

  // Throws UsageError naming any option not in `known`.
  void allow_only(const std::set<std::string>& known) const;

  bool has(const std::string& name) const { return values_.count(name) != 0; }
  // The value of --name; UsageError("missing --name") when absent.
  const std::string& text(const std::string& name) const;
  std::optional<std::string> optional_text(const std::string& name) const;
  // Every value of a repeatable option, in order.
  std::vector<std::string> all(const std::string& name) const;
  const std::vector<std::string>& positionals() const { return positionals_; }

  // Whole-string decimal integers in the range of the type the host passes
  // (jint, jlong): UsageError("--name must be an integer from ...: <text>").
  std::int32_t int32(const std::string& name) const;
  std::int64_t int64(const std::string& name) const;
  // Hexadecimal bytes: UsageError("--name must be hexadecimal").
  util::Bytes hex(const std::string& name) const;

 private:
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> positionals_;
};

}  // namespace kvolt::tools
