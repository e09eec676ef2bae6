// Bringing a data database made by an earlier version of the library up to
// the current schema.
//
// A database's schema version is its `PRAGMA user_version`:
//   0  the six original tables;
//   1  `blocks` gains `hash BLOB`: the block's hash as the compact block
//      carried it, NULL when unknown (the checkpoint, or a block whose compact
//      form had no hash).
// Every statement that reads or writes the original columns means the same on
// both versions, so read-only queries work on either; every operation that
// writes the data database upgrades it first.
#pragma once

#include "store/sqlite.hpp"

namespace kvolt::store {

inline constexpr int kSchemaVersion = 1;

// Brings db to kSchemaVersion inside one "BEGIN IMMEDIATE" transaction: all
// of an upgrade or nothing of it. Idempotent, and cheap on a current database
// (one pragma read, no write lock). A database without a `blocks` table (one
// whose tables were never created) is left untouched, so the operation that
// called this fails as it would have without it. Throws DatabaseError.
void upgrade_schema(Connection& db);

}  // namespace kvolt::store
