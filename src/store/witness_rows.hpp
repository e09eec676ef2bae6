// The witness rows a scan writes: every tracked note's witness at every
// block, inserted many rows per statement, and the rows more than 100 blocks
// old pruned by row-id range.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "store/sqlite.hpp"
#include "util/bytes.hpp"

namespace kvolt::store {

// The witness pruning "DELETE FROM quorvel_witnesses WHERE block < h - 100"
// has no index on block to use, so it reads every witness row (101 heights
// of every tracked note) at every block. Which rows it deletes is known
// without that: after the first block of a call has pruned below h - 100,
// the rows below (h + 1) - 100 at the next block are those of the single
// height h - 100, and the scan loop is the only writer of witnesses. Every
// row of a height lies between the least and the greatest row id of that
// height, known for the rows present at the start of the call (one grouped
// query) and recorded for those this call inserts. So from the second block
// on, the same statement restricted to that row-id range deletes the same
// rows, in the same (row id) order, and SQLite reads only that range.
class WitnessPruning {
 public:
  // The row-id range of every height present in the table now. A table
  // whose ranges cannot be read (values of another type) is always pruned
  // with the full statement.
  explicit WitnessPruning(Connection& db);

  // Records the row ids first..last of witness rows just inserted for block
  // height (all of that height).
  void inserted(std::int64_t height, std::int64_t first, std::int64_t last);

  // The ids of rows just inserted are not known: from now on every block is
  // pruned with the full statement.
  void lose_track();

  // Deletes the witness rows of blocks below height - 100.
  void prune(std::int64_t height);

 private:
  struct Range {
    std::int64_t first;
    std::int64_t last;
  };
  Statement prune_all_;
  Statement prune_range_;
  bool first_ = true;
  bool full_only_ = false;
  std::map<std::int64_t, Range> ranges_;  // by height
};

// Inserts a block's witness rows, up to kMaxRowsPerStatement per
// "INSERT ... VALUES (...), (...)" statement: a statement's fixed costs (its
// foreign-key bookkeeping and statement journal, its steps) are paid once
// per chunk rather than once per row. The rows, their order and their ids
// are those of one single-row INSERT each: every row of a multi-row INSERT
// takes, in order, the table's largest row id + 1. The ids of a chunk are
// told to the pruning when they follow the largest id known before it;
// otherwise (the table's largest row was deleted, or SQLite has to choose
// ids at random once the largest possible one is taken) the pruning is told
// it lost track.
class WitnessInserts {
 public:
  static constexpr std::size_t kMaxRowsPerStatement = 64;

  explicit WitnessInserts(Connection& db);

  // Inserts (notes[i], height, witnesses[i]) for every i < witnesses.size(),
  // in that order. Requires notes.size() >= witnesses.size().
  void insert(std::int32_t height, std::span<const std::int64_t> notes, std::span<const util::Bytes> witnesses,
              WitnessPruning& pruning);

 private:
  // The statement of rows rows (a power of two up to kMaxRowsPerStatement),
  // prepared when first needed.
  Statement& statement(std::size_t rows);

  Connection& db_;
  std::array<std::optional<Statement>, 7> statements_;  // by log2 of the rows
  std::optional<std::int64_t> largest_id_;              // empty once lost
  std::vector<Param> params_;
};

}  // namespace kvolt::store
