/*
 * Turns how a tool's body ends, by a returned status or by an exception, into messages and one
 * exit status.
 */
#include "tool_main.hpp"

#include <exception>
#include <iostream>

#include "usage_error.hpp"

namespace kvolt::tools {

int run_tool(const ToolText& text, const std::function<int()>& body) {
  // The handlers for other exceptions set no status, so this value is what they return.
  int status = kExitFailure;
  try {
    status = body();
  } catch (const HelpRequested&) {
    std::cout << text.synopsis << text.help;
    status = kExitOk;
  } catch (const UsageError& e) {
    // Flushed first, so results already printed come before the message.
    std::cout << std::flush;
    std::cerr << text.name << ": " << e.what() << "\n" << text.synopsis << "(see " << text.name << " --help)\n";
    status = kExitUsage;
  } catch (const std::exception& e) {
    std::cout << std::flush;
    std::cerr << text.name << ": " << e.what() << "\n";
  } catch (...) {
    std::cout << std::flush;
    std::cerr << text.name << ": unknown error\n";
  }
  std::cout << std::flush;
  return status;
}

}  // namespace kvolt::tools
