// The worker pool of proof creation and block preparation: the one place
// that decides how many threads there are and how work is cut into pieces.
//
// Two kinds of parallelism:
//  - compute(): a task on the fixed pool (one thread per online processor)
//    whose result is awaited later through a Pending (multi-exponentiation
//    regions);
//  - scope(): a parallel section whose tasks each run on a freshly started
//    thread and are all joined before the section returns (FFTs and
//    element-wise domain work).
//
// A task reports failure by throwing; the exception travels through its
// Pending (pool tasks) or is rethrown by scope() after every task has been
// joined (scoped tasks). Tasks share only immutable data or disjoint slices.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace kvolt::parallel {

// The result of a pool task, to be waited for later. Copyable; every copy
// refers to the same result.
template <class T>
class Pending {
 public:
  explicit Pending(std::shared_future<T> future) : future_(std::move(future)) {}

  // Blocks until the task has finished; returns its value or rethrows its
  // exception. May be called more than once.
  T wait() const { return future_.get(); }

  // A Pending whose value is f(), computed in the first thread that waits.
  template <class F>
  static Pending deferred(F f) {
    return Pending(std::async(std::launch::deferred, std::move(f)).share());
  }

  // A Pending that yields f(value of this). f runs in the thread that waits.
  template <class F>
  auto map(F f) const -> Pending<std::invoke_result_t<F, T>> {
    using U = std::invoke_result_t<F, T>;
    auto self = future_;
    return Pending<U>(std::async(std::launch::deferred,
                                 [self, f = std::move(f)]() mutable { return f(self.get()); })
                          .share());
  }

  // A Pending that yields both values, this one first. Waits for this one
  // first, so its error wins when both fail.
  template <class U>
  Pending<std::pair<T, U>> join(const Pending<U>& other) const {
    auto a = future_;
    auto b = other.future_;
    return Pending<std::pair<T, U>>(
        std::async(std::launch::deferred, [a, b]() { return std::pair<T, U>(a.get(), b.get()); })
            .share());
  }

 private:
  template <class>
  friend class Pending;
  std::shared_future<T> future_;
};

class WorkerPool;

// Handle through which a scope() body starts its tasks.
class Scope {
 public:
  // Starts task() on a new operating-system thread. Failure to start a thread
  // is an internal failure (after the tasks already started are joined).
  void spawn(std::function<void()> task);

  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  friend class WorkerPool;
  Scope() = default;
  ~Scope();
  void join_all();  // joins every thread; keeps the first task exception
  std::vector<std::thread> threads_;
  std::mutex error_mutex_;
  std::exception_ptr first_error_;
};

class WorkerPool {
  struct Queue;

 public:
  // A pool with one thread per processor online now (sysconf), at most as
  // many as the calling thread may run on (its affinity mask); a failed or
  // non-positive answer counts as 1.
  static WorkerPool create();

  // A pool of exactly `threads` threads (tests and tools pin the count this
  // way). Requires threads >= 1 (internal failure otherwise).
  explicit WorkerPool(unsigned threads);

  WorkerPool(WorkerPool&&) noexcept;
  WorkerPool& operator=(WorkerPool&&) noexcept;
  // Stops the pool: tasks still queued are dropped (their Pending reports a
  // broken promise), running tasks finish, then every thread is joined.
  ~WorkerPool();

  // The number of online processors this pool was made for (>= 1).
  unsigned processor_count() const { return count_; }

  // floor(log2(processor_count())).
  unsigned log_processors() const;

  // Where compute() queues a task: behind every queued job, or ahead of them
  // (the next thread that comes free takes it).
  enum class Place : bool { Last, Ahead };

  // Queues task() on the pool and returns at once.
  template <class F>
  auto compute(F task, Place place = Place::Last) const -> Pending<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto packaged = std::make_shared<std::packaged_task<T()>>(std::move(task));
    Pending<T> result(packaged->get_future().share());
    submit([packaged]() { (*packaged)(); }, place == Place::Ahead);
    return result;
  }

  // While a Hold lives, the pool's threads take only the tasks queued Ahead
  // (parallel_for's helpers among them): the tasks queued Last stay queued,
  // so that a section on a computation's critical path, cut into parallel
  // passes, keeps every thread between its passes instead of losing them to
  // long queued tasks. Holds nest; the queue moves again when the last one is
  // released (or destroyed). Whoever holds the queue must not wait for a task
  // queued Last, and a Hold must not outlive its pool.
  class Hold {
   public:
    Hold(Hold&& o) noexcept : queue_(std::exchange(o.queue_, nullptr)) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold() { release(); }
    void release();

   private:
    friend class WorkerPool;
    explicit Hold(Queue* q) : queue_(q) {}
    Queue* queue_;
  };
  Hold hold_queue() const;

  // Runs task(i) for every i < count on the pool's threads and on the calling
  // thread, which claims indices like the others: the call completes even
  // when every pool thread is busy with earlier work, and it starts no
  // thread. Returns when every claimed task has finished; the first exception
  // a task threw is rethrown then (indices claimed after it are skipped).
  // Its helpers go ahead of the compute() tasks still queued, so a busy pool
  // joins in as each thread finishes its current task.
  void parallel_for(std::size_t count, const std::function<void(std::size_t)>& task) const;

  // Calls body(scope, chunk) with chunk = 1 when elements < processor_count(),
  // else elements / processor_count(); returns body's result only after every
  // task spawned through `scope` has finished. The first exception of a task
  // (or of body) is rethrown after the join.
  template <class Body>
  auto scope(std::size_t elements, Body body) const
      -> std::invoke_result_t<Body, Scope&, std::size_t> {
    using R = std::invoke_result_t<Body, Scope&, std::size_t>;
    Scope s;
    const std::size_t chunk = chunk_size(elements);
    if constexpr (std::is_void_v<R>) {
      try {
        body(s, chunk);
      } catch (...) {
        s.join_all();
        throw;
      }
      s.join_all();
      if (s.first_error_) std::rethrow_exception(s.first_error_);
    } else {
      std::optional<R> out;
      try {
        out.emplace(body(s, chunk));
      } catch (...) {
        s.join_all();
        throw;
      }
      s.join_all();
      if (s.first_error_) std::rethrow_exception(s.first_error_);
      return std::move(*out);
    }
  }

  // The chunk size scope() would pass for `elements`.
  std::size_t chunk_size(std::size_t elements) const {
    return elements < count_ ? 1 : elements / count_;
  }

 private:
  // Queues job last, or first (ahead of every queued job) when `first`.
  void submit(std::function<void()> job, bool first) const;
  unsigned count_;
  std::unique_ptr<Queue> queue_;
};

// Cuts `data` into consecutive chunks of pool.chunk_size(data.size())
// elements (the last may be shorter) and runs f(chunk, index of its first
// element) for each on its own scoped thread; returns when all are done.
template <class T, class F>
void for_each_chunk(const WorkerPool& pool, std::span<T> data, F f) {
  pool.scope(data.size(), [&](Scope& scope, std::size_t chunk) {
    for (std::size_t start = 0; start < data.size(); start += chunk) {
      const std::size_t len = std::min(chunk, data.size() - start);
      std::span<T> piece = data.subspan(start, len);
      scope.spawn([&f, piece, start] { f(piece, start); });
    }
  });
}

// The number of processors online, as create() counts them.
unsigned online_processors();

}  // namespace kvolt::parallel
