// kvolt-wallet: the library's wallet steps from the command line, for host
// developers. Errors carry the texts the native methods would throw.
#include <unistd.h>

#include <iostream>

#include "arguments.hpp"
#include "commands.hpp"

namespace {

constexpr const char* kUsage =
    "usage: kvolt-wallet COMMAND OPTIONS\n"
    "  init       --db DATA --seed HEX --accounts N [--show-spending-keys]\n"
    "  checkpoint --db DATA --height H --time T [--tree HEX]\n"
    "  scan       --cache CACHE --db DATA\n"
    "  balance    --db DATA --account A\n"
    "  address    --db DATA --account A\n"
    "  send       --db DATA --account A (--seed HEX | --extsk TEXT) --to ADDR --value V\n"
    "             [--memo TEXT] --spend-params FILE --output-params FILE\n"
    "  memo       --db DATA (--received N | --sent N)\n"
    "A secret given as - (--seed -, --extsk -) is read from standard input.\n";

}  // namespace

int main(int argc, char** argv) {
  using namespace kvolt::wallet_cli;
  try {
    if (argc < 2) throw UsageError("missing command");
    const Arguments args(argc, argv, 2, flag_options());
    Streams io{std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1};
    run_command(argv[1], args, io);
    std::cout << std::flush;
    return 0;
  } catch (const UsageError& e) {
    std::cerr << e.what() << "\n" << kUsage;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
  } catch (...) {
    std::cerr << "Unknown error occurred\n";
  }
  return 1;
}
