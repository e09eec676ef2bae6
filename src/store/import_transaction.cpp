/*
 * Adds memos to notes that were scanned earlier, using a full transaction supplied by the host.
 * The bytes are parsed and hashed before the database is opened; the txid then finds the
 * transaction's row, and its notes without a memo are loaded, checked against their outputs by
 * mismatch and updated. A throw at any note leaves dbtx uncommitted, so memos written earlier in
 * the same call are undone too. transactions_without_memos lists what remains to be fetched.
 */
#include "store/import_transaction.hpp"

#include <optional>
#include <vector>

#include "keys/key_encoding.hpp"
#include "notes/note_encryption.hpp"
#include "primitives/sha256.hpp"
#include "store/schema_upgrade.hpp"
#include "store/sqlite.hpp"
#include "transaction/serialize.hpp"
#include "util/hex.hpp"

namespace kvolt::store {
namespace {

// One received_notes row that lacks a memo, together with the encoded viewing key of its account.
struct StoredNote {
  std::int64_t id_note = 0;
  std::int64_t output_index = 0;
  std::int64_t value = 0;
  util::Bytes diversifier;
  util::Bytes rcm;
  std::string extfvk;
};

// Why the output does not hold the stored note, or nothing when it does.
std::optional<std::string> mismatch(const StoredNote& stored, const transaction::OutputDescription& output,
                                    const fields::Fs& ivk, notes::Memo& memo) {
  const notes::FullDecryption opened =
      notes::try_note_decryption(ivk, output.ephemeral_key, output.cmu, output.enc_ciphertext);
  if (const auto* rejected = std::get_if<notes::DecryptionRejection>(&opened)) {
    return "it does not decrypt with the account's viewing key (" + rejected->reason + ")";
  }
  const notes::DecryptedFullNote& note = std::get<notes::DecryptedFullNote>(opened);
  const auto d = note.address.diversifier.bytes;
  const auto rcm = note.note.rcm.to_bytes();
  // The sign is tested before the cast, which would turn a stored -1 into 2^64 - 1. The byte
  // fields are compared as whole vectors, so a stored blob of another length is a mismatch as
  // well.
  if (stored.diversifier != util::Bytes(d.begin(), d.end()) ||
      stored.value < 0 || static_cast<std::uint64_t>(stored.value) != note.note.value ||
      stored.rcm != util::Bytes(rcm.begin(), rcm.end())) {
    return std::string("it decrypts to another note");
  }
  // Written after every comparison has passed; on a mismatch the caller's memo is left as it was.
  memo = note.memo;
  return std::nullopt;
}

}  // namespace

std::size_t import_full_transaction(const std::string& db_data, util::ByteSpan raw) {
  const transaction::TransactionData tx = transaction::parse(raw);
  if (!tx.is_quorvel_format()) throw WalletError("transaction is not in the version 4 format");
  // parse accepts exactly the bytes write() produces, so the id is that of
  // the bytes as given.
  const transaction::Hash256 txid = primitives::double_sha256(raw);

  Connection db(db_data);
  upgrade_schema(db);
  Transaction dbtx(db);
  std::int64_t id_tx = 0;
  {
    Statement find = db.prepare("SELECT id_tx FROM transactions WHERE txid = ?");
    Rows rows = find.query(txid);
    if (!rows.next()) return 0;  // not the wallet's: rolled back, nothing written
    id_tx = rows.get_int64(0);
  }

  // The rows are copied out and the SELECT is closed at the end of the inner block, so the UPDATEs
  // below do not change memo under a query that filters on it.
  std::vector<StoredNote> pending;
  {
    Statement select = db.prepare(
        "SELECT id_note, output_index, value, diversifier, rcm, extfvk FROM received_notes "
        "INNER JOIN accounts ON accounts.account = received_notes.account "
        "WHERE tx = ? AND memo IS NULL ORDER BY id_note");
    Rows rows = select.query(id_tx);
    while (rows.next()) {
      pending.push_back(StoredNote{rows.get_int64(0), rows.get_int64(1), rows.get_int64(2), rows.get_blob(3),
                                   rows.get_blob(4), rows.get_text(5)});
    }
  }

  Statement store_memo = db.prepare("UPDATE received_notes SET memo = ? WHERE id_note = ? AND memo IS NULL");
  for (const StoredNote& note : pending) {
    const std::string where = "received note " + std::to_string(note.id_note) + " does not match output " +
                              std::to_string(note.output_index) + " of transaction " +
                              util::to_hex_reversed(txid) + ": ";
    // The index comes from the database, so its range is checked before it is used as a subscript:
    // with 2 outputs, both -1 and 2 end in this error.
    if (note.output_index < 0 || static_cast<std::uint64_t>(note.output_index) >= tx.shielded_outputs.size()) {
      throw WalletError(where + "the transaction has " + std::to_string(tx.shielded_outputs.size()) + " outputs");
    }
    const keys::ExtendedFullViewingKey xfvk =
        keys::decode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, note.extfvk);
    notes::Memo memo;
    const transaction::OutputDescription& output = tx.shielded_outputs[static_cast<std::size_t>(note.output_index)];
    if (const std::optional<std::string> why = mismatch(note, output, xfvk.fvk.vk.ivk(), memo)) {
      throw WalletError(where + *why);
    }
    store_memo.execute(memo.bytes, note.id_note);
  }
  // Runs even when pending is empty, so a known transaction whose memos are all stored still gets
  // its raw bytes. Bytes already present are kept.
  db.execute("UPDATE transactions SET raw = ? WHERE id_tx = ? AND raw IS NULL", raw, id_tx);
  dbtx.commit();
  // Each pending row had a NULL memo when read under the write lock this transaction holds, so the
  // count equals the memos written.
  return pending.size();
}

std::vector<std::string> transactions_without_memos(const std::string& db_data) {
  Connection db(db_data);
  // The query reverses the txid itself by putting each next hex pair in front: bytes 01 02 03 grow
  // as 01, 0201, 030201, and the row where n reaches the length is the finished one.
  Statement select = db.prepare(kTransactionsWithoutMemos);
  Rows rows = select.query();
  std::vector<std::string> txids;
  while (rows.next()) txids.push_back(rows.get_text(0));
  return txids;
}

}  // namespace kvolt::store
