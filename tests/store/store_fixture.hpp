// Temporary databases for the store tests, read and written with the plain
// SQLite C API so that checks do not depend on the layer under test.
#pragma once

#include <sqlite3.h>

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

}  // namespace kvolt::store::test
