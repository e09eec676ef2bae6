// Hostile input must not make a reader reserve memory out of proportion to
// the input: a few megabytes claiming millions of elements fail with the
// reader's error inside an address space of one gigabyte.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <new>

#include "transaction/serialize.hpp"
#include "util/hex.hpp"

namespace kvolt::reliability {
namespace {

// Runs f in a child whose address space is limited to `limit` bytes; the
// child's exit code: 0 when f threw WalletError, 1 when it returned, 2 for
// bad_alloc, 3 for anything else.
template <class F>
int exit_code_with_memory_limit(rlim_t limit, F f) {
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit r{limit, limit};
    setrlimit(RLIMIT_AS, &r);
    int code = 1;
    try {
      f();
    } catch (const WalletError&) {
      code = 0;
    } catch (const std::bad_alloc&) {
      code = 2;
    } catch (...) {
      code = 3;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InputMemory, ATransactionClaimingMillionsOfElementsFailsWithinAGigabyte) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit an address-space limit";
#else
  // Quorvel header, no transparent parts, then 2^25 shielded spends or
  // outputs followed by 4 MiB of zeros: 4 GiB of elements if reserved up front.
  for (const char* counts : {"fe00000002" "00", "00" "fe00000002"}) {
    util::Bytes tx = *util::from_hex(std::string("04000080" "85202f89" "00" "00" "00000000" "00000000"
                                                "0000000000000000") + counts);
    tx.resize(tx.size() + (4u << 20));
    EXPECT_EQ(exit_code_with_memory_limit(rlim_t{1} << 30, [&] { transaction::parse(tx); }), 0)
        << "counts " << counts;
  }
#endif
}

}  // namespace
}  // namespace kvolt::reliability
