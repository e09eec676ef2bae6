/*
 * Splits the command line once into a map from option name to text; the getters convert a value
 * only when a command asks for it. Spelling errors therefore surface in allow_only and malformed
 * numbers in the typed getters, not during parsing.
 */
#include "arguments.hpp"

#include <charconv>

#include "util/hex.hpp"

namespace kvolt::wallet_cli {

Arguments::Arguments(int argc, char** argv, int first, const std::set<std::string>& flags) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    if (!arg.starts_with("--") || arg.size() == 2) throw UsageError("unexpected argument " + arg);
    const std::string name = arg.substr(2);
    if (values_.count(name)) throw UsageError("--" + name + " given twice");
    if (flags.count(name)) {
      values_[name] = "";
      continue;
    }
    if (i + 1 >= argc) throw UsageError("missing value after --" + name);
    // The next argument is taken whatever it looks like, so "--height -5" stores "-5" and a lone
    // "-" can be a value.
    values_[name] = argv[++i];
  }
}

void Arguments::allow_only(const std::set<std::string>& known) const {
  for (const auto& [name, value] : values_) {
    if (!known.count(name)) throw UsageError("unknown option --" + name);
  }
}

const std::string& Arguments::text(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) throw UsageError("missing --" + name);
  // The reference points into the map, so it is valid only as long as this object lives.
  return it->second;
}

std::optional<std::string> Arguments::optional_text(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

namespace {

template <class T>
T parse_integer(const std::string& name, const std::string& text, const char* kind) {
  T v{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, v);
  // from_chars stops at the first character that doesn't fit: "12x" leaves ptr short of end, and
  // 2147483648 as a 32-bit value sets ec.
  if (text.empty() || ec != std::errc() || ptr != end) {
    throw UsageError("--" + name + " must be a " + kind + " integer: " + text);
  }
  return v;
}

}  // namespace

std::int32_t Arguments::int32(const std::string& name) const {
  return parse_integer<std::int32_t>(name, text(name), "32-bit");
}

std::int64_t Arguments::int64(const std::string& name) const {
  return parse_integer<std::int64_t>(name, text(name), "64-bit");
}

util::Bytes Arguments::hex(const std::string& name) const {
  auto bytes = util::from_hex(text(name));
  if (!bytes) throw UsageError("--" + name + " must be hexadecimal");
  return *bytes;
}

}  // namespace kvolt::wallet_cli
