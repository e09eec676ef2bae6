// When to kill a child that runs one operation: a uniformly random moment in
// a window that adapts to how long the child really takes. A fixed window,
// sized from one timed run, lets a loaded machine finish every child before
// its kill (or kill every child at start); this one widens after each kill
// and narrows after each completion, settling where about 70% of the children
// are killed (ln(4/3) / (ln(4/3) + ln(9/8))), wherever in the run that is.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "scan_process.hpp"

namespace kvolt::reliability {

class KillWindow {
 public:
  // `run_us`: one timed run of the operation, in microseconds.
  explicit KillWindow(std::int64_t run_us) : max_us_(std::max<std::int64_t>(2 * run_us, 1000)) {}

  std::int64_t draw(std::mt19937_64& rng) const {
    return std::uniform_int_distribution<std::int64_t>(0, max_us_)(rng);
  }

  // Records whether the child drawn for was killed before it finished.
  void record(bool killed) { max_us_ = killed ? max_us_ * 9 / 8 + 1 : std::max<std::int64_t>(max_us_ * 3 / 4, 100); }

 private:
  std::int64_t max_us_;
};

// One round of a kill test: `data` becomes a fresh copy of `original` (no
// journal left from the last round), `operation(data)` runs in a child that
// is killed at a moment drawn from `window`, and the window learns whether
// the kill landed.
template <class Operation>
ScanOutcome run_killed_once(const std::string& original, const std::string& data, KillWindow& window,
                            std::mt19937_64& rng, Operation operation) {
  std::filesystem::remove(data + "-journal");
  std::filesystem::copy_file(original, data, std::filesystem::copy_options::overwrite_existing);
  ChildProcess child([&] { operation(data); });
  std::this_thread::sleep_for(std::chrono::microseconds(window.draw(rng)));
  child.kill_now();
  const ScanOutcome outcome = child.wait();
  window.record(outcome.killed);
  return outcome;
}

}  // namespace kvolt::reliability
