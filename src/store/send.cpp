/*
 * Turns a payment request into a proven transaction recorded in the wallet database, in three
 * stages. send_to_address first checks the key against the account row, keeps a copy of the anchor
 * block's tree, and has kSelectNotes pick notes that read_spendable decodes. It then builds and
 * proves with no database transaction open, so other connections can still write during the slow
 * part. Last, it takes the write lock, compares the tree with the earlier copy, marks the notes
 * spent by nullifier and commits.
 */
#include "store/send.hpp"

#include <time.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "keys/key_encoding.hpp"
#include "notes/incremental_witness.hpp"
#include "notes/note.hpp"
#include "store/heights.hpp"
#include "store/schema_upgrade.hpp"
#include "store/sqlite.hpp"
#include "transaction/builder.hpp"
#include "util/log.hpp"

namespace kvolt::store {
namespace {

// so_far is a running total in id_note order. With notes of 5, 7 and 9 and a target of 10 the
// totals are 5, 12 and 21: the row below 10 is taken, plus one row at or above it. Unmined
// transactions have a NULL block, which fails the <= test, so their notes are not eligible. The
// witness join comes after the total, so a note without a witness at the anchor drops out and the
// caller has to add up the values again.
constexpr const char* kSelectNotes =
    "WITH selected AS ( WITH eligible AS ( SELECT id_note, diversifier, value, rcm, SUM(value) OVER "
    "(PARTITION BY account, spent ORDER BY id_note) AS so_far FROM received_notes INNER JOIN transactions ON "
    "transactions.id_tx = received_notes.tx WHERE account = ? AND spent IS NULL AND transactions.block <= ? ) "
    "SELECT * FROM eligible WHERE so_far < ? UNION SELECT * FROM (SELECT * FROM eligible WHERE so_far >= ? "
    "LIMIT 1) ), witnesses AS ( SELECT note, witness FROM quorvel_witnesses WHERE block = ? ) SELECT "
    "selected.diversifier, selected.value, selected.rcm, witnesses.witness FROM selected INNER JOIN witnesses ON "
    "selected.id_note = witnesses.note";

struct SpendableNote {
  keys::Diversifier diversifier;
  notes::Note note;
  notes::IncrementalWitness witness;
};

// A function-local static, shared by all sends in the process. It starts empty, and calling an
// empty std::function throws, so the caller tests it first.
std::function<void()>& before_store_hook() {
  static std::function<void()> hook;
  return hook;
}

// The stored tree of the anchor block: the selected witnesses are valid
// exactly while this row is unchanged. Absent when the block is not stored.
std::optional<util::Bytes> anchor_tree(Connection& db, std::int64_t anchor) {
  Statement select = db.prepare("SELECT quorvel_tree FROM blocks WHERE height = ?");
  Rows rows = select.query(anchor);
  if (!rows.next()) return std::nullopt;
  // get_blob copies the bytes, so the result outlives the cursor and can be compared with a later
  // read.
  return rows.get_blob(0);
}

void debug(const std::string& message) { util::log(util::LogLevel::debug, util::kLogTargetSql, message); }

// Column numbers follow the final SELECT of kSelectNotes: diversifier, value, rcm, witness. Change
// both together.
SpendableNote read_spendable(Rows& rows, const keys::FullViewingKey& fvk) {
  SpendableNote s;
  const util::Bytes d = rows.get_blob(0);
  // std::copy does not check the destination's size, so the length must be checked before it.
  if (d.size() != keys::kDiversifierBytes) internal_failure("Invalid diversifier length");
  std::copy(d.begin(), d.end(), s.diversifier.bytes.begin());

  const std::int64_t value = rows.get_int64(1);
  debug("Selected note with value " + std::to_string(value));
  // Must precede the cast to unsigned below, which would turn -1 into 2^64 - 1.
  if (value < 0) internal_failure("Received note has a negative value");

  const util::Bytes rcm_bytes = rows.get_blob(2);
  util::ByteReader rcm_reader(rcm_bytes);
  const fields::Fs rcm = fields::Fs::read(rcm_reader);

  // received_notes stores no address, so it is derived again from the viewing key and the
  // diversifier.
  const std::optional<keys::PaymentAddress> address = fvk.vk.to_payment_address(s.diversifier);
  if (!address) internal_failure("Diversifier of a received note has no payment address");
  const std::optional<notes::Note> note = notes::create_note(*address, static_cast<std::uint64_t>(value), rcm);
  if (!note) internal_failure("Diversifier of a received note has no payment address");
  s.note = *note;

  const util::Bytes witness_bytes = rows.get_blob(3);
  util::ByteReader witness_reader(witness_bytes);
  s.witness = notes::IncrementalWitness::read(witness_reader);
  return s;
}

}  // namespace

void set_before_store_hook_for_testing(std::function<void()> hook) { before_store_hook() = std::move(hook); }

std::string format_creation_time(std::int64_t seconds, std::int64_t nanoseconds) {
  const time_t t = static_cast<time_t>(seconds);
  struct tm utc;
  gmtime_r(&t, &utc);
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0. The fraction is padded to nine digits: 0 seconds
  // and 5 nanoseconds give 1970-01-01T00:00:00.000000005Z.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<long long>(nanoseconds));
  return text;
}

std::int64_t send_to_address(const std::string& db_data, std::uint32_t consensus_branch_id,
                             transaction::TxProver& prover, std::uint32_t account,
                             const keys::ExtendedSpendingKey& extsk, const keys::PaymentAddress& to,
                             std::int64_t value, const std::optional<notes::Memo>& memo,
                             primitives::RandomSource& rng) {
  Connection db(db_data);
  upgrade_schema(db);

  const keys::ExtendedFullViewingKey xfvk = keys::ExtendedFullViewingKey::from_spending_key(extsk);
  const std::string extfvk = keys::encode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, xfvk);
  {
    // The block ends the cursor at once; one left on a row would hold its read lock through the
    // proving.
    Statement find = db.prepare("SELECT * FROM accounts WHERE account = ? AND extfvk = ?");
    Rows rows = find.query(static_cast<std::int64_t>(account), extfvk);
    if (!rows.next()) throw WalletError("Incorrect ExtendedSpendingKey for account " + std::to_string(account));
  }

  const ChainHeights heights = get_target_and_anchor_heights(db);

  std::int64_t target_value;
  if (__builtin_add_overflow(value, transaction::kDefaultFee, &target_value))
    throw WalletError("Amount out of range");

  debug("Selecting notes from account " + std::to_string(account) + " targeting " + std::to_string(target_value) +
        " pebbits and anchor height " + std::to_string(heights.anchor));

  // Read before the notes: a rollback between the two reads then shows up as a difference in the
  // check under the write lock. In the opposite order it would go unnoticed.
  const std::optional<util::Bytes> anchor_at_selection = anchor_tree(db, heights.anchor);
  std::vector<SpendableNote> selected;
  {
    Statement select = db.prepare(kSelectNotes);
    const std::int64_t anchor = heights.anchor;
    // Arguments follow the placeholders: account, anchor for the block limit, the target twice,
    // then anchor for the witness height.
    Rows rows = select.query(static_cast<std::int64_t>(account), anchor, target_value, target_value, anchor);
    while (rows.next()) selected.push_back(read_spendable(rows, xfvk.fvk));
  }

  // Values are non-negative 64-bit integers; a sum past 2^64 - 1 (impossible
  // for real notes) saturates rather than wrapping below the target.
  std::uint64_t have = 0;
  for (const SpendableNote& s : selected)
    if (__builtin_add_overflow(have, s.note.value, &have)) have = UINT64_MAX;
  // The sign is tested first because a negative target cast to unsigned would become a huge
  // amount.
  if (target_value > 0 && have < static_cast<std::uint64_t>(target_value))
    throw WalletError("Insufficient balance (have " + std::to_string(have) + ", need " +
                      std::to_string(target_value) + " including fee)");

  transaction::Builder builder(heights.target, rng);
  for (const SpendableNote& s : selected) builder.add_spend(extsk, s.diversifier, s.note, s.witness);
  builder.add_output(xfvk.fvk.ovk, to, value, memo);
  const transaction::BuiltTransaction built = builder.build(consensus_branch_id, prover);
  // 0 is the payment, the first output added; sent_notes records the position that the build
  // metadata gives for it.
  const std::optional<std::size_t> output_index = built.metadata.output_index(0);
  if (!output_index) internal_failure("Output 0 should exist in the transaction");

  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  const std::string created = format_creation_time(now.tv_sec, now.tv_nsec);

  // Runs before the write lock is taken, so a hook can still change the database through another
  // connection.
  if (before_store_hook()) before_store_hook()();

  // Selection ran outside any transaction and proving takes a while: a scan
  // or another send may have spent a selected note meanwhile, or the anchor
  // block may have been rolled back. Both are re-checked under the write
  // lock; a note is marked only while still unspent, so a spent mark that a
  // scan recorded from the chain is never replaced by this unmined
  // transaction's.
  const transaction::Transaction& tx = built.transaction;
  Transaction dbtx(db);
  if (anchor_tree(db, heights.anchor) != anchor_at_selection) throw WalletError(kSendRaced);
  // block stays NULL, which the foreign key permits. A txid already stored violates its UNIQUE
  // constraint and ends the send.
  db.execute("INSERT INTO transactions (txid, created, expiry_height, raw) VALUES (?, ?, ?, ?)", tx.txid(), created,
             static_cast<std::int64_t>(tx.data().expiry_height), tx.bytes());
  // Read before the sent_notes insert, which would replace the connection's last row id.
  const std::int64_t id_tx = db.last_insert_rowid();
  Statement mark_spent = db.prepare("UPDATE received_notes SET spent = ? WHERE nf = ? AND spent IS NULL");
  // nf is unique, so an update changes one row or none. If the second of three notes is already
  // spent, its update returns 0 and the throw also undoes the first mark and the transactions row.
  for (const transaction::SpendDescription& spend : tx.data().shielded_spends)
    if (mark_spent.execute(id_tx, spend.nullifier) != 1) throw WalletError(kSendRaced);
  const std::string address = keys::encode_payment_address(keys::kPaymentAddressHrp, to);
  if (memo) {
    db.execute("INSERT INTO sent_notes (tx, output_index, from_account, address, value, memo) VALUES (?, ?, ?, ?, ?, ?)",
               id_tx, static_cast<std::int64_t>(*output_index), static_cast<std::int64_t>(account), address, value,
               memo->bytes);
  } else {
    // With memo left out of the column list, the row stores NULL there.
    db.execute("INSERT INTO sent_notes (tx, output_index, from_account, address, value) VALUES (?, ?, ?, ?, ?)", id_tx,
               static_cast<std::int64_t>(*output_index), static_cast<std::int64_t>(account), address, value);
  }
  dbtx.commit();
  return id_tx;
}

}  // namespace kvolt::store
