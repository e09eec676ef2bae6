// The one way every tool starts and ends: its help text, usage errors and
// exit status.
#pragma once

#include <functional>
#include <string>

namespace kvolt::tools {

// Exit statuses shared by the tools.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the work failed (bad data, database error, ...)
constexpr int kExitUsage = 2;    // the command line is wrong; nothing was done

struct ToolText {
  std::string name;      // "kvolt-wallet"
  std::string synopsis;  // the "usage: ..." lines, ending in a newline
  std::string help;      // the rest of --help after the synopsis (may be empty)
};

// Runs body and turns its outcome into an exit status:
//  - HelpRequested: synopsis and help on standard output, 0;
//  - UsageError: "NAME: MESSAGE", the synopsis and "(see NAME --help)" on
//    standard error, kExitUsage;
//  - any other exception: "NAME: MESSAGE" on standard error, kExitFailure;
//  - otherwise body's own status.
// Standard output is flushed before the status is returned.
int run_tool(const ToolText& text, const std::function<int()>& body);

}  // namespace kvolt::tools
