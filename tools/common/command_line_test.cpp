// The tools' shared command line: option parsing, its errors, the exit
// statuses, and the escaping of stored text.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "arguments.hpp"
#include "printable.hpp"
#include "tool_main.hpp"

namespace kvolt::tools {
namespace {

// argv built from words (argv[0] is the program).
struct Argv {
  // pointers_ point into the strings of words_, so the program name goes in before they are taken:
  // a later insert could move the strings. A copied Argv would still point into the words of the
  // original.
  explicit Argv(std::vector<std::string> words) : words_(std::move(words)) {
    words_.insert(words_.begin(), "tool");
    for (std::string& w : words_) pointers_.push_back(w.data());
  }
  int argc() { return static_cast<int>(pointers_.size()); }
  char** argv() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// With known left empty, names are not checked while reading, so db and n are accepted without
// being listed.
const OptionKinds kKinds{.known = {}, .flags = {"verbose"}, .repeatable = {"key"}, .positionals = true};

TEST(Arguments, ReadsValuesFlagsRepeatsAndPlainArguments) {
  // As a flag, --verbose takes no value, so the --key after it is read as an option. Standing
  // alone, -7 would be refused as a plain argument.
  Argv a({"--db", "x.db", "--key", "k1", "FILE", "--verbose", "--key", "k2", "--n", "-7"});
  const Arguments args(a.argc(), a.argv(), 1, kKinds);
  EXPECT_EQ(args.text("db"), "x.db");
  EXPECT_TRUE(args.has("verbose"));
  EXPECT_EQ(args.all("key"), (std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(args.positionals(), std::vector<std::string>{"FILE"});
  EXPECT_EQ(args.int32("n"), -7);  // a value may look like an option's dash
  EXPECT_FALSE(args.optional_text("absent"));
  EXPECT_NO_THROW(args.allow_only({"db", "key", "verbose", "n"}));
}

// Each case builds Arguments and then calls use, so the error may come from the constructor, where
// use does nothing, or from an accessor.
TEST(Arguments, CommandLineMistakesAreUsageErrors) {
  struct Case {
    std::vector<std::string> words;
    OptionKinds kinds;
    std::function<void(const Arguments&)> use;
    std::string error;
  };
  const auto nothing = [](const Arguments&) {};
  // Where cache is the sole known name, --db also lacks a value, so the expected message fixes
  // which check comes first. 2147483648 is one above the int32 maximum.
  const std::vector<Case> cases = {
      {{"FILE"}, {}, nothing, "unexpected argument FILE"},
      {{"-x"}, kKinds, nothing, "unexpected argument -x"},
      {{"--"}, kKinds, nothing, "unexpected argument --"},
      {{"--db", "a", "--db", "b"}, {}, nothing, "--db given twice"},
      {{"--db"}, {}, nothing, "missing value after --db"},
      {{"--db", "a"}, {}, [](const Arguments& a) { a.allow_only({"cache"}); }, "unknown option --db"},
      {{"--db"}, {.known = {"cache"}, .flags = {}, .repeatable = {}, .positionals = false}, nothing, "unknown option --db"},
      {{}, {}, [](const Arguments& a) { a.text("db"); }, "missing --db"},
      {{"--n", "2147483648"}, {}, [](const Arguments& a) { a.int32("n"); },
       "--n must be an integer from -2147483648 to 2147483647: 2147483648"},
      {{"--n", "12x"}, {}, [](const Arguments& a) { a.int64("n"); },
       "--n must be an integer from -9223372036854775808 to 9223372036854775807: 12x"},
      {{"--n", ""}, {}, [](const Arguments& a) { a.int64("n"); },
       "--n must be an integer from -9223372036854775808 to 9223372036854775807: "},
      {{"--h", "0g"}, {}, [](const Arguments& a) { a.hex("h"); }, "--h must be hexadecimal"},
  };
  for (const Case& c : cases) {
    Argv a(c.words);
    try {
      c.use(Arguments(a.argc(), a.argv(), 1, c.kinds));
      ADD_FAILURE() << "no error for " << c.error;
    } catch (const UsageError& e) {
      EXPECT_EQ(e.what(), c.error);
    }
  }
}

// Help is recognised where an option is read, both by Arguments and by a bare cursor, but not
// where a value is read: the last case keeps --help as the memo text.
TEST(Arguments, HelpOnlyWhereAnOptionStands) {
  for (const std::string help : {"--help", "-h"}) {
    Argv a({"--db", "x", help});
    EXPECT_THROW(Arguments(a.argc(), a.argv(), 1), HelpRequested) << help;
    Argv cursor({"init", help});
    ArgumentCursor in(cursor.argc(), cursor.argv());
    EXPECT_EQ(in.next(), "init");
    EXPECT_THROW(in.next(), HelpRequested);
  }
  Argv value({"--memo", "--help"});
  EXPECT_EQ(Arguments(value.argc(), value.argv(), 1).text("memo"), "--help");
}

// Help goes to stdout with status 0, errors to stderr after the tool's name. A usage error adds
// the usage line and a hint, while other failures print just one line. Throwing 7 checks that a
// value not derived from std::exception still ends in kExitFailure.
TEST(RunTool, StatusAndStreamsForEachOutcome) {
  const ToolText text{"kvolt-x", "usage: kvolt-x --db DATA\n", "\nMore help.\n"};
  struct Case {
    std::function<int()> body;
    int status;
    std::string out, err;
  };
  // Lambdas that only throw need the explicit int return type; they would otherwise return void
  // and not fit std::function<int()>.
  const std::vector<Case> cases = {
      {[] { return 0; }, 0, "", ""},
      {[]() -> int { throw HelpRequested(); }, 0, "usage: kvolt-x --db DATA\n\nMore help.\n", ""},
      {[]() -> int { throw UsageError("missing --db"); }, kExitUsage, "",
       "kvolt-x: missing --db\nusage: kvolt-x --db DATA\n(see kvolt-x --help)\n"},
      {[]() -> int { throw WalletError("no database at a.db"); }, kExitFailure, "", "kvolt-x: no database at a.db\n"},
      {[]() -> int { throw 7; }, kExitFailure, "", "kvolt-x: unknown error\n"},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = run_tool(text, c.body);
    // Both captures end before the first expectation, so failure reports reach the real output.
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, c.status) << err;
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(err, c.err);
  }
}

// Lines keeps tab, newline, quote and backslash as they are, and Quoted escapes all four. Both
// write the bytes 0x1b and 0x7f as four visible characters and pass the two-byte UTF-8 character
// through.
TEST(Printable, ControlCharactersAreEscapedForEachLayout) {
  const std::string text = "a\tb\nc\x1b[31m\x7f\"q\\\xc3\xa9";
  EXPECT_EQ(printable(text, Layout::Lines), "a\tb\nc\\x1b[31m\\x7f\"q\\\xc3\xa9");
  EXPECT_EQ(printable(text, Layout::Quoted), "a\\x09b\\x0ac\\x1b[31m\\x7f\\\"q\\\\\xc3\xa9");
}

}  // namespace
}  // namespace kvolt::tools
