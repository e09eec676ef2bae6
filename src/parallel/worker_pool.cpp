#include "parallel/worker_pool.hpp"

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <system_error>

#include "util/error.hpp"

namespace kvolt::parallel {

unsigned online_processors() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n <= 0) n = 1;
  // A thread confined to fewer processors (an affinity mask, a CPU set)
  // would only time-share the extra workers, which still cost their stacks
  // and buffers; the pool's threads inherit the caller's mask.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0 && count < n) n = count;
  }
  return static_cast<unsigned>(n);
}

// ---- Scope ----------------------------------------------------------------

void Scope::spawn(std::function<void()> task) {
  auto run = [this, task = std::move(task)]() {
    try {
      task();
    } catch (...) {
      std::lock_guard<std::mutex> lock(error_mutex_);
      if (!first_error_) first_error_ = std::current_exception();
    }
  };
  try {
    threads_.emplace_back(std::move(run));
  } catch (const std::system_error& e) {
    join_all();
    internal_failure(std::string("failed to start a scoped thread: ") + e.what());
  }
}

void Scope::join_all() {
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
  threads_.clear();
}

Scope::~Scope() { join_all(); }

// ---- WorkerPool -----------------------------------------------------------

// Jobs queued ahead wait in `ahead` (the latest first), the others in `last`
// (in queue order); a thread takes from `ahead` first, so every job queued
// ahead goes before every job queued last. While a hold lives, `last` waits.
struct WorkerPool::Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> ahead, last;
  unsigned holds = 0;
  bool stopping = false;
  std::vector<std::thread> threads;

  bool has_job() const { return !ahead.empty() || (holds == 0 && !last.empty()); }

  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ready.wait(lock, [this] { return stopping || has_job(); });
        if (stopping) return;
        std::deque<std::function<void()>>& from = ahead.empty() ? last : ahead;
        job = std::move(from.front());
        from.pop_front();
      }
      job();  // a packaged_task: exceptions land in its future
    }
  }

  void stop() {
    std::deque<std::function<void()>> dropped_ahead, dropped_last;
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
      dropped_ahead.swap(ahead);
      dropped_last.swap(last);
    }
    ready.notify_all();
    for (auto& t : threads) {
      if (t.joinable()) t.join();
    }
    threads.clear();
    // The dropped jobs die here, outside the lock: each packaged_task reports
    // a broken promise to whoever still holds its Pending.
  }
};

WorkerPool WorkerPool::create() { return WorkerPool(online_processors()); }

WorkerPool::WorkerPool(unsigned threads) : count_(threads), queue_(std::make_unique<Queue>()) {
  ensure(threads >= 1, "worker pool needs at least one thread");
  try {
    for (unsigned i = 0; i < threads; ++i) {
      queue_->threads.emplace_back([q = queue_.get()] { q->run(); });
    }
  } catch (const std::system_error& e) {
    queue_->stop();
    internal_failure(std::string("failed to start a pool thread: ") + e.what());
  }
}

WorkerPool::WorkerPool(WorkerPool&&) noexcept = default;
WorkerPool& WorkerPool::operator=(WorkerPool&& other) noexcept {
  if (this != &other) {
    if (queue_) queue_->stop();
    count_ = other.count_;
    queue_ = std::move(other.queue_);
  }
  return *this;
}

WorkerPool::~WorkerPool() {
  if (queue_) queue_->stop();
}

unsigned WorkerPool::log_processors() const {
  ensure(count_ != 0, "processor count is non-zero");
  unsigned k = 0;
  while ((count_ >> (k + 1)) != 0) ++k;
  return k;
}

namespace {

// The shared state of one parallel_for: the next index to claim, how many
// claimed tasks have finished, and the first failure.
struct IndexedTasks {
  IndexedTasks(std::size_t n, const std::function<void(std::size_t)>& f) : count(n), task(f) {}

  // Claims and runs indices until none are left. `task` is touched only for
  // a claimed index, and the caller does not return before every claimed
  // index has finished, so the reference stays valid while it is used.
  void work() {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      if (!failed.load()) {
        try {
          task(i);
        } catch (...) {
          std::lock_guard<std::mutex> lock(mutex);
          if (!error) error = std::current_exception();
          failed.store(true);
        }
      }
      std::lock_guard<std::mutex> lock(mutex);
      if (++finished == count) all_finished.notify_all();
    }
  }

  const std::size_t count;
  const std::function<void(std::size_t)>& task;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::condition_variable all_finished;
  std::size_t finished = 0;
  std::exception_ptr error;
};

}  // namespace

void WorkerPool::parallel_for(std::size_t count, const std::function<void(std::size_t)>& task) const {
  if (count == 0) return;
  auto state = std::make_shared<IndexedTasks>(count, task);
  const std::size_t helpers = std::min<std::size_t>(count - 1, count_);
  // Ahead of queued tasks: the caller is blocked on these indices, so a
  // thread that finishes its task helps here before starting another.
  for (std::size_t k = 0; k < helpers; ++k) submit([state] { state->work(); }, true);
  state->work();
  std::unique_lock<std::mutex> lock(state->mutex);
  state->all_finished.wait(lock, [&] { return state->finished == count; });
  if (state->error) std::rethrow_exception(state->error);
}

void WorkerPool::submit(std::function<void()> job, bool first) const {
  ensure(queue_ != nullptr, "worker pool is alive");
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    if (first) {
      queue_->ahead.push_front(std::move(job));
    } else {
      queue_->last.push_back(std::move(job));
    }
  }
  queue_->ready.notify_one();
}

WorkerPool::Hold WorkerPool::hold_queue() const {
  ensure(queue_ != nullptr, "worker pool is alive");
  std::lock_guard<std::mutex> lock(queue_->mutex);
  ++queue_->holds;
  return Hold(queue_.get());
}

void WorkerPool::Hold::release() {
  if (queue_ == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    --queue_->holds;
  }
  queue_->ready.notify_all();
  queue_ = nullptr;
}

}  // namespace kvolt::parallel
