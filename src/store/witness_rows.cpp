/*
 * Writes witness rows in multi-row inserts and deletes old ones through row-id ranges instead of
 * full table reads. WitnessInserts predicts the ids each statement takes and reports them to
 * WitnessPruning, which keeps one range per height. Once a prediction fails, or the ids cannot be
 * read at the start, the range bookkeeping is given up and does not come back; pruning then uses
 * the unrestricted delete.
 */
#include "store/witness_rows.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>

#include "store/heights.hpp"
#include "util/error.hpp"

namespace kvolt::store {

WitnessPruning::WitnessPruning(Connection& db)
    : prune_all_(db.prepare("DELETE FROM quorvel_witnesses WHERE block < ?")),
      prune_range_(db.prepare("DELETE FROM quorvel_witnesses WHERE id_witness BETWEEN ? AND ? AND block < ?")) {
  try {
    Statement ranges =
        db.prepare("SELECT block, MIN(id_witness), MAX(id_witness) FROM quorvel_witnesses GROUP BY block");
    Rows rows = ranges.query();
    while (rows.next()) ranges_[rows.get_int64(0)] = Range{rows.get_int64(1), rows.get_int64(2)};
  } catch (const DatabaseError&) {
    lose_track();
  }
}

void WitnessPruning::inserted(std::int64_t height, std::int64_t first, std::int64_t last) {
  if (full_only_) return;
  auto [it, fresh] = ranges_.try_emplace(height, Range{first, last});
  if (!fresh) {
    // A height written in several chunks grows one range: ids 101 to 164, then 165 to 168, become
    // 101 to 168.
    it->second.first = std::min(it->second.first, first);
    it->second.last = std::max(it->second.last, last);
  }
}

void WitnessPruning::lose_track() {
  full_only_ = true;
  ranges_.clear();
}

void WitnessPruning::prune(std::int64_t height) {
  const std::int64_t below = height - kWitnessRetention;
  // The first call may face rows of many old heights, so it uses the full delete. After that only
  // height below - 1 has newly expired: at height 500 with 100 blocks kept, below is 400 and the
  // rows to go are those of 399.
  if (first_ || full_only_) {
    prune_all_.execute(below);
    first_ = false;
  } else if (auto it = ranges_.find(below - 1); it != ranges_.end()) {
    // The block test stays because the id range may also hold rows of other heights.
    prune_range_.execute(it->second.first, it->second.last, below);
  }
  ranges_.erase(ranges_.begin(), ranges_.lower_bound(below));
}

WitnessInserts::WitnessInserts(Connection& db) : db_(db) {
  try {
    Statement largest = db.prepare("SELECT MAX(id_witness) FROM quorvel_witnesses");
    Rows rows = largest.query();
    // An empty table gives NULL: its first row gets id 1.
    largest_id_ = rows.next() && !rows.is_null(0) ? rows.get_int64(0) : 0;
  } catch (const DatabaseError&) {
    largest_id_.reset();
  }
}

Statement& WitnessInserts::statement(std::size_t rows) {
  const auto log = static_cast<std::size_t>(std::countr_zero(rows));
  ensure(rows == (std::size_t{1} << log) && log < statements_.size(), "a chunk is a power of two up to 64 rows");
  if (!statements_[log]) {
    std::string sql = "INSERT INTO quorvel_witnesses (note, block, witness) VALUES (?, ?, ?)";
    for (std::size_t i = 1; i < rows; ++i) sql += ", (?, ?, ?)";
    statements_[log].emplace(db_.prepare(sql));
  }
  return *statements_[log];
}

void WitnessInserts::insert(std::int32_t height, std::span<const std::int64_t> notes,
                            std::span<const util::Bytes> witnesses, WitnessPruning& pruning) {
  ensure(notes.size() >= witnesses.size(), "every witness has its note");
  std::size_t done = 0;
  // 70 witnesses go out as chunks of 64, 4 and 2, so at most seven distinct statements are ever
  // prepared.
  while (done < witnesses.size()) {
    // The largest power of two not above what is left, at most 64 rows.
    const std::size_t rows = std::min(kMaxRowsPerStatement, std::bit_floor(witnesses.size() - done));
    params_.clear();
    for (std::size_t i = done; i < done + rows; ++i) {
      params_.push_back(param(notes[i]));
      params_.push_back(param(height));
      params_.push_back(param(witnesses[i]));
    }
    statement(rows).execute_params(params_);
    const std::int64_t last = db_.last_insert_rowid();
    const auto count = static_cast<std::int64_t>(rows);
    // The ids are reported only if last is exactly count past the known largest: from 100, four
    // rows must end at 104, giving 101 to 104. Subtracting count from the maximum first keeps the
    // sum from overflowing.
    if (largest_id_ && *largest_id_ <= std::numeric_limits<std::int64_t>::max() - count &&
        last == *largest_id_ + count) {
      pruning.inserted(height, last - count + 1, last);
      largest_id_ = last;
    } else {
      largest_id_.reset();
      pruning.lose_track();
    }
    done += rows;
  }
}

}  // namespace kvolt::store
