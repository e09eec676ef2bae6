/*
 * Counts the blocks a scan has ahead of it and shows how far it has come. blocks_to_scan supplies
 * the total, which may be absent, and the bar adds one to its own count for each block_done. Both
 * output modes share line(); they differ in when it is written and how it ends.
 */
#include "scan_progress.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "store/sqlite.hpp"

namespace kvolt::wallet_cli {

namespace {

bool is_file(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::optional<std::int64_t> blocks_to_scan(const std::string& cache_path, const std::string& data_path) {
  if (!is_file(cache_path) || !is_file(data_path)) return std::nullopt;
  try {
    // The inner scope closes the wallet database before the cache is opened. MAX over an empty
    // table yields one row holding NULL, which becomes 0, so then every cached block above height
    // 0 counts.
    std::int64_t last = 0;
    {
      store::Connection data(data_path);
      store::Statement q = data.prepare("SELECT MAX(height) FROM blocks");
      store::Rows rows = q.query();
      if (rows.next()) last = rows.get_optional_int64(0).value_or(0);
    }
    store::Connection cache(cache_path);
    store::Statement q = cache.prepare("SELECT COUNT(*) FROM compactblocks WHERE height > ?");
    store::Rows rows = q.query(last);
    if (!rows.next()) return std::nullopt;
    return rows.get_int64(0);
  } catch (const WalletError&) {
    return std::nullopt;
  }
}

ScanProgressBar::ScanProgressBar(std::ostream& out, std::optional<std::int64_t> total, bool terminal)
    : out_(out), total_(total), terminal_(terminal) {}

std::string ScanProgressBar::line(std::int32_t height) const {
  std::string s;
  if (total_ && *total_ > 0) {
    constexpr std::int64_t kWidth = 30;
    // Integer division rounds down: 12 of 25 blocks fill 12 * 30 / 25 = 14 cells. The cap matters
    // if more blocks arrive than were counted, as kWidth - filled would turn negative and become a
    // huge count in append.
    const std::int64_t filled = std::min(kWidth, done_ * kWidth / *total_);
    s.append("[").append(filled, '#').append(kWidth - filled, '.').append("] ");
    s.append(std::to_string(done_)).append("/").append(std::to_string(*total_));
  } else {
    s = std::to_string(done_);
  }
  s.append(" blocks, height ").append(std::to_string(height));
  return s;
}

void ScanProgressBar::block_done(std::int32_t height) {
  ++done_;
  if (terminal_) {
    // The carriage return overwrites the previous line without erasing it, which works because the
    // text does not shrink while count and height grow.
    out_ << "\r" << line(height) << std::flush;
    drawn_ = true;
    return;
  }
  // One line per tenth of the total (or per 1000 blocks without a total),
  // and for the last block.
  const std::int64_t tenth = total_ && *total_ > 0 ? done_ * 10 / *total_ : done_ / 1000;
  // With 25 blocks the tenth first changes at block 3 (30 / 25 = 1), then at 5, 8, 10 and so on.
  if (tenth != last_tenth_ || (total_ && done_ == *total_)) {
    last_tenth_ = tenth;
    out_ << line(height) << "\n" << std::flush;
  }
}

void ScanProgressBar::finish() {
  // Lines written off a terminal already end in a newline. Clearing drawn_ makes a second call do
  // nothing.
  if (terminal_ && drawn_) out_ << "\n" << std::flush;
  drawn_ = false;
}

}  // namespace kvolt::wallet_cli
