// Arms the store's statement failure seam for one scope: the seam is
// process-wide, so a test that ends early (a failed ASSERT, an exception)
// must not leave it armed for the tests after it.
#pragma once

#include <string>

#include "store/sqlite.hpp"

namespace kvolt::test {

class StatementFailure {
 public:
  StatementFailure(std::string sql, int code, int after = 0) {
    store::fail_statement_for_testing(std::move(sql), code, after);
  }
  ~StatementFailure() { store::clear_statement_failure_for_testing(); }
  StatementFailure(const StatementFailure&) = delete;
  StatementFailure& operator=(const StatementFailure&) = delete;
};

}  // namespace kvolt::test
