// kvolt-wallet: the library's wallet steps from the command line, for host
// developers. Errors carry the texts the native methods would throw.
#include <unistd.h>

#include <iostream>

#include "arguments.hpp"
#include "commands.hpp"
#include "tool_main.hpp"

namespace {

// Adjacent literals join into three values: the program's name, the synopsis and the longer notes.
// The text is not derived from option_kinds or run_command, so a new command or option has to be
// added here by hand.
const kvolt::tools::ToolText kText{
    "kvolt-wallet",
    "usage: kvolt-wallet COMMAND OPTIONS\n"
    "  init       --db DATA --seed HEX --accounts N [--show-spending-keys]\n"
    "  checkpoint --db DATA --height H --time T [--tree HEX]\n"
    "  scan       --cache CACHE --db DATA\n"
    "  rewind     --db DATA --height H\n"
    "  balance    --db DATA --account A\n"
    "  address    --db DATA --account A\n"
    "  keys       --db DATA --account A [--show-spending-key --seed HEX]\n"
    "  send       --db DATA --account A (--seed HEX | --extsk TEXT) --to ADDR --value V\n"
    "             [--memo TEXT] --spend-params FILE --output-params FILE\n"
    "  memo       --db DATA (--received N | --sent N)\n"
    "  memos      --cache CACHE --db DATA\n",
    "\n"
    "A secret given as - (--seed -, --extsk -) is read from standard input (on a\n"
    "terminal: prompted for and typed without echo).\n"
    "send prints the new transaction's id_tx, its txid (display order) and the\n"
    "sent note's id, which memo --sent takes. Spends and outputs are numbered from\n"
    "0 in transaction order, as kvolt-check numbers them.\n"
    "rewind puts the wallet back where it was after scanning block H (after a\n"
    "reorganisation of the chain above H); scan says when that is needed.\n"
    "Scanned notes have no memo (compact blocks carry none): memos fetches the full\n"
    "transactions of such notes from a kvolt-chain cache (its table transactions,\n"
    "standing in for a server) and stores their memos, one line per txid.\n"
    "Exit status: 0 done, 1 the step failed (the native method's error text is\n"
    "shown), 2 the command line is wrong.\n"};

}  // namespace

int main(int argc, char** argv) {
  using namespace kvolt::wallet_cli;
  // The whole run happens inside the lambda, so errors from parsing and from the command alike
  // leave it as exceptions for run_tool to turn into a message and an exit status.
  return kvolt::tools::run_tool(kText, [&] {
    kvolt::tools::ArgumentCursor command(argc, argv);
    if (command.done()) throw UsageError("missing command");
    const std::string name(command.next());
    // Index 2 skips the program's name and the command. option_kinds names the options without a
    // value, so in "--show-spending-key --seed HEX" the parser does not take "--seed" as a value.
    const Arguments args(argc, argv, 2, option_kinds());
    // The two flags are positional and both bool: standard error's comes first, as Streams
    // declares them, and a swap would still compile.
    Streams io{std::cin, std::cout, std::cerr, isatty(STDERR_FILENO) == 1, isatty(STDIN_FILENO) == 1};
    run_command(name, args, io);
    // Reached only when run_command returns, since a failed step throws.
    return kvolt::tools::kExitOk;
  });
}
