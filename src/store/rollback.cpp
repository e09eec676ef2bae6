#include "store/rollback.hpp"

#include <algorithm>
#include <string>

#include "store/schema_upgrade.hpp"
#include "store/sqlite.hpp"
#include "util/error.hpp"

namespace kvolt::store {
namespace {

// The writes of a rollback to height ?, in an order every foreign key allows:
// a row goes only after nothing refers to it any more. A note received above
// the height has witnesses only above it, so the first statement frees it.
constexpr const char* kRollbackStatements[] = {
    "DELETE FROM quorvel_witnesses WHERE block > ?",
    "DELETE FROM received_notes WHERE tx IN (SELECT id_tx FROM transactions WHERE block > ?)",
    // Spends the chain showed in a transaction of someone else (the same
    // keys used elsewhere): that transaction goes, so the note is unspent.
    "UPDATE received_notes SET spent = NULL WHERE spent IN "
    "(SELECT id_tx FROM transactions WHERE block > ? AND created IS NULL)",
    "DELETE FROM transactions WHERE block > ? AND created IS NULL",
    // The wallet's own sends keep their rows, raw bytes, spent marks and sent
    // notes: they wait to be mined again, or to expire.
    "UPDATE transactions SET block = NULL, tx_index = NULL WHERE block > ?",
    "DELETE FROM blocks WHERE height > ?",
    // The expiry rule as the scan of the block at the height applied it. A
    // transaction mined above the height expires above it too, so on a chain
    // that keeps the consensus rules this changes nothing.
    "UPDATE received_notes SET spent = NULL WHERE EXISTS ( SELECT id_tx FROM transactions "
    "WHERE id_tx = received_notes.spent AND block IS NULL AND expiry_height < ? )",
};

// Notes tracked at the last height that were mined at or below height and
// have no witness there: pruning took it, so the wallet cannot return there.
constexpr const char* kCountMissingWitnesses =
    "SELECT COUNT(*) FROM quorvel_witnesses AS last INNER JOIN received_notes ON received_notes.id_note = last.note "
    "INNER JOIN transactions ON transactions.id_tx = received_notes.tx WHERE last.block = ? AND "
    "transactions.block <= ? AND NOT EXISTS (SELECT 1 FROM quorvel_witnesses AS here WHERE here.note = last.note "
    "AND here.block = ?)";

std::string refusal(std::int32_t height, const std::string& why) {
  return "cannot roll back to height " + std::to_string(height) + ": " + why;
}

}  // namespace

void roll_back_to_height(const std::string& path, std::int32_t height) {
  Connection db(path);
  upgrade_schema(db);
  Transaction tx(db);

  std::int64_t lowest = 0;
  std::int64_t last = 0;
  {
    Statement stmt = db.prepare("SELECT MIN(height), MAX(height) FROM blocks");
    Rows rows = stmt.query();
    if (!rows.next()) throw DatabaseError(kNoRows, 0);  // aggregates always yield a row
    if (rows.is_null(0) || rows.is_null(1)) throw WalletError("Must scan blocks first");
    lowest = rows.get_int64(0);
    last = rows.get_int64(1);
  }
  if (height > last) throw WalletError(refusal(height, "the last scanned block is " + std::to_string(last)));
  if (height == last) return;
  const std::int64_t floor = std::max(lowest, last - kWitnessRetention);
  if (height < floor) {
    throw WalletError(refusal(height, "the lowest height the wallet can return to is " + std::to_string(floor) +
                                          " (witnesses are kept for the last " + std::to_string(kWitnessRetention) +
                                          " blocks, and scanning starts above the checkpoint)"));
  }
  {
    Statement count = db.prepare(kCountMissingWitnesses);
    Rows rows = count.query(last, height, height);
    if (!rows.next()) throw DatabaseError(kNoRows, 0);
    if (rows.get_int64(0) != 0) {
      throw WalletError(refusal(height, "the witnesses of that height were pruned by an earlier scan"));
    }
  }

  for (const char* sql : kRollbackStatements) db.execute(sql, height);
  tx.commit();
}

}  // namespace kvolt::store
