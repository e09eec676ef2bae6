/*
 * Turns argv into named options and plain arguments. The Arguments constructor runs an
 * ArgumentCursor once over the command line and stores the text; the accessors then look values up
 * and convert them, so a bad number or bad hex is reported when the value is asked for, not while
 * parsing.
 */
#include "arguments.hpp"

#include "util/hex.hpp"

namespace kvolt::tools {

util::Bytes parse_hex(std::string_view text, std::string_view what) {
  std::optional<util::Bytes> bytes = util::from_hex(text);
  if (!bytes) throw UsageError(std::string(what) + " must be hexadecimal");
  return *std::move(bytes);
}

// There is no bounds check here, so callers must see done() return false first.
std::string_view ArgumentCursor::next() {
  const std::string_view arg = argv_[next_++];
  if (arg == "--help" || arg == "-h") throw HelpRequested();
  return arg;
}

// The value is taken as it stands, without the help check of next(). The error names the argument
// before the cursor, so next() must have run just before.
std::string_view ArgumentCursor::value() {
  if (next_ >= argc_) throw UsageError("missing value after " + std::string(argv_[next_ - 1]));
  return argv_[next_++];
}

Arguments::Arguments(int argc, char** argv, int first, const OptionKinds& kinds) {
  ArgumentCursor args(argc, argv, first);
  while (!args.done()) {
    const std::string arg(args.next());
    if (!arg.starts_with("--") || arg.size() == 2) {
      // A leading dash is refused even where plain arguments are allowed, which covers both -x and
      // a bare "--".
      if (!kinds.positionals || arg.starts_with("-")) throw UsageError("unexpected argument " + arg);
      positionals_.push_back(arg);
      continue;
    }
    const std::string name = arg.substr(2);
    // Checking the name before reading its value means that an unknown option at the very end is
    // reported as unknown, not as lacking a value.
    if (!kinds.known.empty() && !kinds.known.count(name)) throw UsageError("unknown option " + arg);
    if (values_.count(name) && !kinds.repeatable.count(name)) throw UsageError(arg + " given twice");
    // A flag stores an empty string, so each name in values_ has at least one entry and the
    // accessors can call front().
    values_[name].push_back(kinds.flags.count(name) ? std::string() : std::string(args.value()));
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
  return it->second.front();
}

std::optional<std::string> Arguments::optional_text(const std::string& name) const {
  auto it = values_.find(name);
  if (it == values_.end()) return std::nullopt;
  return it->second.front();
}

std::vector<std::string> Arguments::all(const std::string& name) const {
  auto it = values_.find(name);
  return it == values_.end() ? std::vector<std::string>{} : it->second;
}

std::int32_t Arguments::int32(const std::string& name) const {
  return parse_integer<std::int32_t>(text(name), "--" + name);
}

std::int64_t Arguments::int64(const std::string& name) const {
  return parse_integer<std::int64_t>(text(name), "--" + name);
}

util::Bytes Arguments::hex(const std::string& name) const { return parse_hex(text(name), "--" + name); }

}  // namespace kvolt::tools
