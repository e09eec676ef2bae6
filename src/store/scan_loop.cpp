#include "store/scan_loop.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "compact/block_preparation.hpp"
#include "compact/block_read_ahead.hpp"
#include "compact/block_scanner.hpp"
#include "compact/compact_formats.hpp"
#include "parallel/worker_pool.hpp"
#include "keys/key_encoding.hpp"
#include "notes/commitment_tree.hpp"
#include "notes/incremental_witness.hpp"
#include "store/block_batch.hpp"
#include "store/chain_break.hpp"
#include "store/schema_upgrade.hpp"
#include "store/sqlite.hpp"
#include "store/tracked_witnesses.hpp"
#include "store/witness_rows.hpp"
#include "util/error.hpp"
#include "util/hex.hpp"

namespace kvolt::store {
namespace {

// Serialised witnesses and trees a batch may hold before it is written.
constexpr std::size_t kMaxPendingBytes = std::size_t{16} << 20;
// How far the witness thread may fall behind the scan: the blocks it has
// yet to take each hold their prepared block, bounded as the blocks read
// ahead are.
constexpr std::size_t kWitnessLagBlocks = compact::kMaxBlocksAhead;
constexpr std::size_t kWitnessLagBytes = compact::kMaxBytesAhead;

// The statements of the data database, prepared once per call.
struct DataStatements {
  Statement select_tree;
  Statement select_hash;
  Statement select_witnesses;
  Statement select_nullifiers;
  Statement insert_block;
  Statement update_tx;
  Statement insert_tx;
  Statement select_tx;
  Statement mark_spent;
  Statement insert_note;
  Statement unspend_expired;

  explicit DataStatements(Connection& db)
      : select_tree(db.prepare("SELECT quorvel_tree FROM blocks WHERE height = ?")),
        select_hash(db.prepare("SELECT hash FROM blocks WHERE height = ?")),
        select_witnesses(db.prepare("SELECT note, witness FROM quorvel_witnesses WHERE block = ?")),
        // Notes spent only by the wallet's own unmined transactions are tracked
        // too: otherwise the mined spend would go unseen, its change would not
        // count as change, and the expiry rule would later un-spend a note the
        // chain has spent.
        select_nullifiers(db.prepare(
            "SELECT id_note, nf, account FROM received_notes WHERE spent IS NULL OR spent IN "
            "(SELECT id_tx FROM transactions WHERE block IS NULL)")),
        insert_block(db.prepare("INSERT INTO blocks (height, time, quorvel_tree, hash) VALUES (?, ?, ?, ?)")),
        update_tx(db.prepare("UPDATE transactions SET block = ?, tx_index = ? WHERE txid = ?")),
        insert_tx(db.prepare("INSERT INTO transactions (txid, block, tx_index) VALUES (?, ?, ?)")),
        select_tx(db.prepare("SELECT id_tx FROM transactions WHERE txid = ?")),
        mark_spent(db.prepare("UPDATE received_notes SET spent = ? WHERE nf = ?")),
        insert_note(db.prepare(
            "INSERT INTO received_notes (tx, output_index, account, diversifier, value, rcm, nf, is_change) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)")),
        unspend_expired(db.prepare(
            "UPDATE received_notes SET spent = NULL WHERE EXISTS ( SELECT id_tx FROM transactions "
            "WHERE id_tx = received_notes.spent AND block IS NULL AND expiry_height < ? )")) {}
};

// MAX(height) of blocks; 0 when absent or not a 32-bit integer.
std::int32_t read_last_height(Connection& db) {
  Statement stmt = db.prepare("SELECT MAX(height) FROM blocks");
  Rows rows = stmt.query();
  if (!rows.next() || rows.is_null(0)) return 0;
  std::int64_t value = 0;
  try {
    value = rows.get_int64(0);
  } catch (const DatabaseError& e) {
    if (e.code() != 0) throw;  // a real SQLite error, not a type mismatch
    return 0;
  }
  if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
    return 0;
  }
  return static_cast<std::int32_t>(value);
}

std::vector<keys::ExtendedFullViewingKey> read_viewing_keys(Connection& db) {
  std::vector<keys::ExtendedFullViewingKey> keys_out;
  Statement stmt = db.prepare("SELECT extfvk FROM accounts ORDER BY account ASC");
  Rows rows = stmt.query();
  while (rows.next()) {
    keys_out.push_back(keys::decode_extended_full_viewing_key(keys::kExtendedFullViewingKeyHrp, rows.get_text(0)));
  }
  return keys_out;
}

// The tree stored for height; the empty tree when there is no such row (a
// wallet without a checkpoint starts from the beginning of the chain).
notes::CommitmentTree read_tree(Statement& select_tree, std::int32_t height) {
  Rows rows = select_tree.query(height);
  if (!rows.next()) return notes::CommitmentTree{};
  const util::Bytes bytes = rows.get_blob(0);
  util::ByteReader reader(bytes);
  return notes::CommitmentTree::read(reader);
}

// Witness rows as parallel lists: witnesses[i] belongs to note notes[i].
struct WitnessRows {
  std::vector<std::int64_t> notes;
  std::vector<notes::IncrementalWitness> witnesses;
};

WitnessRows read_witnesses(Statement& select_witnesses, std::int32_t height) {
  WitnessRows out;
  Rows rows = select_witnesses.query(height);
  while (rows.next()) {
    const std::int64_t note = rows.get_int64(0);
    const util::Bytes bytes = rows.get_blob(1);
    util::ByteReader reader(bytes);
    out.witnesses.push_back(notes::IncrementalWitness::read(reader));
    out.notes.push_back(note);
  }
  return out;
}

std::vector<compact::TrackedNullifier> read_nullifiers(Statement& select_nullifiers) {
  std::vector<compact::TrackedNullifier> out;
  Rows rows = select_nullifiers.query();
  while (rows.next()) {
    util::Bytes nf = rows.get_blob(1);
    const std::int64_t account = rows.get_int64(2);
    out.push_back(compact::TrackedNullifier{std::move(nf), static_cast<std::uint32_t>(account)});
  }
  return out;
}

// One cache row: its height and encoded block. A row of another shape is a
// violated expectation of the cache's writer.
compact::CacheRow read_cache_row(const Rows& rows) {
  std::int64_t height = 0;
  util::Bytes data;
  try {
    height = rows.get_int64(0);
    data = rows.get_blob(1);
  } catch (const DatabaseError& e) {
    internal_failure(std::string("cannot convert compactblocks row: ") + e.what());
  }
  if (height < std::numeric_limits<std::int32_t>::min() || height > std::numeric_limits<std::int32_t>::max()) {
    internal_failure("compactblocks height " + std::to_string(height) + " is not a 32-bit integer");
  }
  return compact::CacheRow{static_cast<std::int32_t>(height), std::move(data)};
}

// Txids are shown most significant byte first, as block explorers show them.
std::string display_txid(const std::array<std::uint8_t, 32>& txid) { return util::to_hex_reversed(txid); }

// Every witness must end the block with the tree's root: they have absorbed
// the same commitments. A mismatch means stored state disagrees with itself.
// The error text of the first witness whose root differs: a note's id for
// one tracked before the block (tracked_notes holds them once the blocks
// before are written), the output and its transaction for a new one.
std::string anchor_mismatch(const BlockWitnesses& w, std::span<const std::int64_t> tracked_notes,
                            std::size_t tracked_before, const std::vector<compact::ScannedTx>& scanned,
                            std::int32_t height) {
  const std::size_t k = *w.mismatch;
  if (k < tracked_before) {
    return "Witness for note " + std::to_string(tracked_notes[k]) + " has incorrect anchor after scanning block " +
           std::to_string(height);
  }
  std::size_t rest = k - tracked_before;
  for (const compact::ScannedTx& s : scanned) {
    if (rest < s.tx.shielded_outputs.size()) {
      return "New witness for output " + std::to_string(s.tx.shielded_outputs[rest].index) + " in tx " +
             display_txid(s.tx.txid) + " has incorrect anchor after scanning block " + std::to_string(height) +
             ": " + w.mismatch_root.to_string();
    }
    rest -= s.tx.shielded_outputs.size();
  }
  internal_failure("a mismatching witness is tracked or new");
}

// What scanning one block found, computed without the write lock and
// written later with the other blocks of its batch.
struct PendingBlock {
  std::int32_t height = 0;
  std::uint32_t time = 0;
  util::Bytes tree;
  util::Bytes hash;  // empty: stored as NULL
  std::vector<compact::ScannedTx> scanned;              // new_witnesses moved to the tracked ones
  std::vector<std::vector<notes::Nullifier>> nullifiers;  // of each scanned tx's outputs
  // Every witness row at this block, in row order, once made; none when the
  // wallet tracks no note.
  std::optional<PendingWitnesses> witnesses;
  std::size_t tracked_before = 0;  // witnesses tracked before this block
  std::size_t witness_bytes = 0;   // their stored size, estimated while they are being made
  std::size_t prepared_bytes = 0;  // what the prepared block held by the witness thread's task holds
};

std::int64_t record_transaction(Connection& db, DataStatements& st, const compact::WalletTx& tx,
                                std::int32_t height) {
  const auto index = static_cast<std::int64_t>(tx.index);
  if (st.update_tx.execute(height, index, tx.txid) == 0) {
    st.insert_tx.execute(tx.txid, height, index);
    return db.last_insert_rowid();
  }
  Rows rows = st.select_tx.query(tx.txid);
  if (!rows.next()) throw DatabaseError(kNoRows, 0);
  return rows.get_int64(0);
}

// Adds the time since the previous lap to one of the timings, when they are
// measured.
class Laps {
 public:
  using Field = std::chrono::nanoseconds ScanTimings::*;
  explicit Laps(ScanTimings* timings) : timings_(timings) {}
  void lap(Field field) {
    if (timings_ == nullptr) return;
    const auto now = std::chrono::steady_clock::now();
    timings_->*field += now - last_;
    last_ = now;
  }
  // Starts the next lap now, counting the time since the last one nowhere.
  void skip() {
    if (timings_ != nullptr) last_ = std::chrono::steady_clock::now();
  }

 private:
  ScanTimings* timings_;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

unsigned default_scan_threads() {
  if (const char* text = std::getenv("KVOLT_SCAN_THREADS")) {
    unsigned value = 0;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec == std::errc() && ptr == end && value > 0) return value;
  }
  return parallel::online_processors();
}

void scan_cached_blocks(const std::string& cache_path, const std::string& data_path, const ScanProgress& progress) {
  scan_cached_blocks(cache_path, data_path, progress, ScanOptions{});
}

void scan_cached_blocks(const std::string& cache_path, const std::string& data_path, const ScanProgress& progress,
                        const ScanOptions& options) {
  Connection cache(cache_path);
  Connection data(data_path);
  upgrade_schema(data);
  // Each block's savepoint keeps, until it is released, the pages its block
  // changes: in memory, not in a temporary file written page by page. That
  // journal only undoes a failing block inside its batch; crash recovery
  // rests on the rollback journal alone, so durability is unchanged.
  data.execute("PRAGMA temp_store = MEMORY");
  // A batch changes every page of the witness index and some 80 table pages
  // per block. A page cache that holds a batch's pages (16 MiB, beside the
  // batch's 16 MiB bound on serialised witnesses) neither reads them again
  // nor spills them to the file before the COMMIT, which would sync the
  // journal on this thread mid-batch.
  data.execute("PRAGMA cache_size = -16384");

  std::int32_t last_height = read_last_height(data);

  Statement select_blocks = cache.prepare("SELECT height, data FROM compactblocks WHERE height > ? ORDER BY height ASC");
  DataStatements st(data);

  Rows cache_rows = select_blocks.query(last_height);

  const std::vector<keys::ExtendedFullViewingKey> extfvks = read_viewing_keys(data);
  notes::CommitmentTree tree = read_tree(st.select_tree, last_height);
  WitnessRows witness_rows = read_witnesses(st.select_witnesses, last_height);
  // The note of each tracked witness, in the same order; a new note's id is
  // added once its row is written.
  std::vector<std::int64_t> tracked_notes = std::move(witness_rows.notes);
  std::vector<compact::TrackedNullifier> nullifiers = read_nullifiers(st.select_nullifiers);
  // The hash of the block below the next one, when known.
  std::optional<util::Bytes> below_hash = stored_block_hash(st.select_hash, last_height);

  // The ivks do not change during a call: derived once, not once per block.
  std::vector<fields::Fs> ivks;
  ivks.reserve(extfvks.size());
  for (const auto& extfvk : extfvks) ivks.push_back(extfvk.fvk.vk.ivk());

  const unsigned threads = options.threads != 0 ? options.threads : default_scan_threads();
  notes::CombineMemo memo;
  // With one thread everything runs on this one.
  TrackedWitnesses tracked(std::move(witness_rows.witnesses), threads > 1, memo);
  WitnessPruning pruning(data);
  WitnessInserts witness_inserts(data);
  compact::BlockReadAhead ahead(
      [&cache_rows]() -> std::optional<compact::CacheRow> {
        if (!cache_rows.next()) return std::nullopt;
        return read_cache_row(cache_rows);
      },
      ivks, threads, tree);
  if (tracked.size() != 0) ahead.want_roots();

  // Blocks are scanned into `pending` without the write lock, then written
  // together, each in its own savepoint, in one transaction (see BlockBatch).
  // The lock is held only while a batch is written, and left free while the
  // next one is computed: a writer on another connection gets it in between.
  std::vector<PendingBlock> pending;
  std::size_t pending_bytes = 0;
  // pending[lag_start..] may still wait for the witness thread; their
  // prepared blocks hold lag_bytes.
  std::size_t lag_start = 0;
  std::size_t lag_bytes = 0;
  Laps laps(options.timings);
  BlockBatch::Clock::time_point batch_started{};
  BlockBatch batch(data);
  const auto write = [&](const PendingBlock& p, const std::vector<util::Bytes>& witnesses) {
    const Param hash = p.hash.empty() ? Param(nullptr) : Param(util::ByteSpan(p.hash));
    st.insert_block.execute(p.height, p.time, p.tree, hash);
    for (std::size_t t = 0; t < p.scanned.size(); ++t) {
      const compact::WalletTx& tx = p.scanned[t].tx;
      const std::int64_t tx_row = record_transaction(data, st, tx, p.height);
      for (const compact::WalletShieldedSpend& spend : tx.shielded_spends) st.mark_spent.execute(tx_row, spend.nf);
      for (std::size_t i = 0; i < tx.shielded_outputs.size(); ++i) {
        const compact::WalletShieldedOutput& output = tx.shielded_outputs[i];
        st.insert_note.execute(tx_row, static_cast<std::int64_t>(output.index), output.account,
                               output.to.diversifier.bytes, static_cast<std::int64_t>(output.note.value),
                               output.note.rcm.to_bytes(), p.nullifiers[t][i], output.is_change);
        tracked_notes.push_back(data.last_insert_rowid());
      }
    }
    // The notes inserted so far are exactly those with a witness at this block.
    witness_inserts.insert(p.height, tracked_notes, witnesses, pruning);
    pruning.prune(p.height);
    st.unspend_expired.execute(p.height);
  };
  // Waits for the commit in flight, then reports the blocks it made durable.
  // Its failure ends the scan: it came before anything met since. So does an
  // exception of progress. Either way nothing more is written (stopped).
  bool stopped = false;
  const auto await_commit = [&] {
    try {
      const std::vector<std::int32_t> committed = batch.wait();
      laps.lap(&ScanTimings::writing);
      if (progress) {
        for (const std::int32_t h : committed) progress(h);
      }
    } catch (...) {
      stopped = true;
      throw;
    }
    laps.skip();
  };
  // Writes the pending blocks and starts their commit, which waits for the
  // disk on the batch's thread while this one scans the next batch (the
  // connection is the commit's until await_commit). A failure at one of them
  // leaves the blocks before it committed and nothing of it.
  // Set once flush meets a block whose witnesses failed. That block comes
  // before any the scan has reached since, so its failure is the scan's.
  bool witness_failed = false;
  const std::vector<util::Bytes> no_witnesses;
  const auto flush = [&] {
    laps.lap(&ScanTimings::scanning);
    await_commit();
    if (pending.empty()) return;
    std::vector<PendingBlock> blocks = std::exchange(pending, {});
    pending_bytes = 0;
    lag_start = 0;
    lag_bytes = 0;
    std::optional<std::string> mismatch;
    try {
      for (const PendingBlock& p : blocks) {
        std::shared_ptr<const BlockWitnesses> witnesses;
        if (p.witnesses) {
          laps.lap(&ScanTimings::writing);
          try {
            witnesses = p.witnesses->wait();
          } catch (...) {
            witness_failed = true;
            throw;
          }
          laps.lap(&ScanTimings::witnesses);
          if (witnesses->mismatch) {
            // The blocks before this one are committed, then the mismatch is reported.
            witness_failed = true;
            mismatch = anchor_mismatch(*witnesses, tracked_notes, p.tracked_before, p.scanned, p.height);
            break;
          }
        }
        // A second scan of this wallet committed blocks since this one read its state: writing from
        // that stale state is refused with SQLite's busy error, as for a stale snapshot. Within a
        // batch the write lock keeps every other writer out.
        if (batch.begin_block() && read_last_height(data) != p.height - 1) {
          throw DatabaseError("database is locked", SQLITE_BUSY);
        }
        write(p, witnesses ? witnesses->stored : no_witnesses);
        batch.end_block(p.height);
      }
    } catch (...) {
      batch.commit_after_failure();
      throw;
    }
    batch.commit_in_background();
    laps.lap(&ScanTimings::writing);
    if (mismatch) {
      await_commit();
      throw WalletError(*mismatch);
    }
  };
  // Commits what a failed scan computed before the failing block. A failure
  // of that commit is not reported: the first failure is (and the database is
  // left at a block boundary either way). A failure of an earlier block's
  // witnesses, or of the commit in flight, is that first failure.
  const auto flush_after_failure = [&] {
    if (stopped) return;
    await_commit();
    try {
      flush();
      batch.wait();
    } catch (...) {
      if (witness_failed) throw;
    }
  };

  try {
    while (std::optional<compact::AheadRow> row = ahead.next()) {
      if (row->read_failure) std::rethrow_exception(row->read_failure);

      // Overflow of last_height + 1 is impossible to satisfy, so it is a gap too.
      const std::int64_t expected = static_cast<std::int64_t>(last_height) + 1;
      if (row->height != expected) {
        throw WalletError("Expected height of next CompactBlock to be " + std::to_string(expected) + ", but was " +
                          std::to_string(row->height));
      }
      last_height = row->height;
      if (pending.empty()) batch_started = BlockBatch::Clock::now();

      // Throws the block's decode error, if it had one.
      const std::shared_ptr<const compact::PreparedBlock> prepared = row->prepared->wait();
      laps.lap(&ScanTimings::waiting);
      const compact::PreparedBlock& block = *prepared;
      if (!connects(below_hash, block.prevHash)) {
        // The walk down compares with every block below this one.
        flush();
        await_commit();
        throw_chain_break(cache, data, last_height);
      }
      memo.next_generation();
      for (const notes::CombineEntry& e : prepared->tree_hashes) memo.insert(e);
      PendingBlock p;
      p.height = last_height;
      p.time = block.time;
      p.hash = block.hash;
      // The tree and the block's new witnesses here; the tracked witnesses
      // absorb the same leaves on their own thread (TrackedWitnesses).
      p.scanned = compact::scan_prepared_block(block, nullifiers, tree, {}, &memo);
      // Without a witness there is nothing to compare, and the root (32
      // hashes) is not needed.
      std::optional<notes::Node> root;
      if (tracked.size() != 0 || !p.scanned.empty()) root = tree.root(&memo);
      p.tree = tree.to_bytes();

      std::vector<notes::IncrementalWitness> added;
      for (compact::ScannedTx& s : p.scanned) {
        std::erase_if(nullifiers, [&](const compact::TrackedNullifier& t) {
          return std::any_of(s.tx.shielded_spends.begin(), s.tx.shielded_spends.end(),
                             [&](const compact::WalletShieldedSpend& spend) { return spend.nf == t.nf; });
        });
        std::vector<notes::Nullifier>& nfs = p.nullifiers.emplace_back();
        for (std::size_t i = 0; i < s.tx.shielded_outputs.size(); ++i) {
          const compact::WalletShieldedOutput& output = s.tx.shielded_outputs[i];
          notes::IncrementalWitness& witness = s.new_witnesses[i];
          const notes::Nullifier nf = output.note.nf(extfvks[output.account].fvk.vk, witness.position());
          nfs.push_back(nf);
          added.push_back(std::move(witness));
          ahead.want_roots();
          nullifiers.push_back(compact::TrackedNullifier{util::Bytes(nf.begin(), nf.end()), output.account});
        }
        s.new_witnesses.clear();
      }
      p.tracked_before = tracked.size();
      if (root) {
        const std::size_t rows = p.tracked_before + added.size();
        laps.lap(&ScanTimings::scanning);
        p.witnesses = tracked.advance(prepared, *root, std::move(added));
        p.prepared_bytes = prepared->bytes();
        laps.lap(&ScanTimings::witnesses);
        const std::size_t average = tracked.average_stored_bytes();
        p.witness_bytes = rows * (average != 0 ? average : p.tree.size());
      }
      below_hash = block.hash.empty() ? std::nullopt : std::optional<util::Bytes>(block.hash);

      pending_bytes += p.tree.size() + p.witness_bytes;
      pending.push_back(std::move(p));
      lag_bytes += pending.back().prepared_bytes;
      // Waits for the oldest blocks of the witness thread while it is too far behind.
      while (lag_start < pending.size() &&
             (pending.size() - lag_start > kWitnessLagBlocks || lag_bytes > kWitnessLagBytes)) {
        const PendingBlock& oldest = pending[lag_start++];
        if (!oldest.witnesses) continue;
        laps.lap(&ScanTimings::scanning);
        try {
          oldest.witnesses->wait();
        } catch (...) {
          // Reported when that block is written.
        }
        laps.lap(&ScanTimings::witnesses);
        lag_bytes -= oldest.prepared_bytes;
      }
      // The interval counts from the end of the last commit too: however long
      // the disk takes, the write lock stays free for at least that long
      // between two batches, for writers on other connections.
      const std::optional<BlockBatch::Clock::time_point> lock_free = batch.lock_free_since();
      if (pending.size() >= options.commit_blocks || pending_bytes >= kMaxPendingBytes ||
          (lock_free && BlockBatch::Clock::now() - std::max(batch_started, *lock_free) >= options.commit_interval)) {
        flush();
      }
    }
    flush();
    await_commit();
  } catch (const InternalFailure& e) {
    flush_after_failure();
    // Found ahead, it was not logged then: this block is where the scan meets it.
    log_failure(e);
    throw;
  } catch (...) {
    // The block in progress leaves nothing; every block before it stays.
    flush_after_failure();
    throw;
  }
}

}  // namespace kvolt::store
