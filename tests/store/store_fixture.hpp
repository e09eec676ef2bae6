// Temporary databases for the store tests, read and written with the plain
// SQLite C API so that checks do not depend on the layer under test.
#pragma once

#include <sqlite3.h>

#include "store/scan_loop.hpp"
#include "support/sqlite_rows.hpp"
#include "support/statement_failure.hpp"
#include "support/temp_dir.hpp"
#include "support/test_support.hpp"

namespace kvolt::store::test {

using kvolt::test::dump;
using kvolt::test::error_of;
using kvolt::test::raw_sql;
using kvolt::test::raw_value;
using kvolt::test::StatementFailure;
using kvolt::test::TempDir;

// Scan options under which every block is committed on its own, for tests
// that look at the database after each block (from the progress callback).
inline ScanOptions each_block_committed() {
  ScanOptions options;
  options.commit_blocks = 1;
  return options;
}

}  // namespace kvolt::store::test
