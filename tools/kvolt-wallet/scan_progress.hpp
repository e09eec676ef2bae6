// The progress bar kvolt-wallet draws on standard error while scanning.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace kvolt::wallet_cli {

// How many cached blocks a scan of data_path from cache_path will visit:
// those above the highest height in `blocks` (0 when empty). Absent when
// either file is missing or cannot be read as expected; the scan itself then
// reports the problem. Opens both read-only questions on connections of its
// own and never creates a file.
std::optional<std::int64_t> blocks_to_scan(const std::string& cache_path, const std::string& data_path);

// Draws "[#####.....] done/total blocks, height H". On a terminal the bar is
// redrawn in place; otherwise a line is written each time another tenth of
// the blocks is done, so logs stay short. Without a total only the count and
// height are shown.
class ScanProgressBar {
 public:
  ScanProgressBar(std::ostream& out, std::optional<std::int64_t> total, bool terminal);

  // Called once per committed block.
  void block_done(std::int32_t height);
  // Ends the bar's line (if anything was drawn).
  void finish();

  std::int64_t done() const { return done_; }

 private:
  std::string line(std::int32_t height) const;

  std::ostream& out_;
  std::optional<std::int64_t> total_;
  bool terminal_;
  std::int64_t done_ = 0;
  std::int64_t last_tenth_ = 0;
  bool drawn_ = false;
};

}  // namespace kvolt::wallet_cli
