// When to kill a child that runs one operation: a uniformly random moment in
// a window that adapts to how long the child really takes. A fixed window,
// sized from one timed run, lets a loaded machine finish every child before
// its kill (or kill every child at start); this one widens after each kill
// and narrows after each completion, settling where about 70% of the children
// are killed (ln(4/3) / (ln(4/3) + ln(9/8))), wherever in the run that is.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>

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

}  // namespace kvolt::reliability
