#include "parallel/worker_pool.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kvolt::parallel {
namespace {

TEST(WorkerPool, LogAndChunkSizes) {
  struct Case {
    unsigned threads;
    unsigned log;
    std::size_t elements;
    std::size_t chunk;
  };
  const Case cases[] = {
      {1, 0, 10, 10}, {1, 0, 0, 1},  {2, 1, 7, 3},  {4, 2, 10, 2},
      {4, 2, 3, 1},   {4, 2, 5, 1},  {4, 2, 0, 1},  {6, 2, 12, 2},
      {8, 3, 8, 1},   {15, 3, 16, 1},
  };
  for (const Case& c : cases) {
    WorkerPool pool(c.threads);
    EXPECT_EQ(pool.processor_count(), c.threads);
    EXPECT_EQ(pool.log_processors(), c.log) << c.threads;
    EXPECT_EQ(pool.chunk_size(c.elements), c.chunk) << c.threads << " " << c.elements;
  }
  EXPECT_GE(WorkerPool::create().processor_count(), 1u);
}

// The count follows the calling thread's affinity mask: a thread confined to
// one processor gets a one-thread pool, whatever the machine has online.
TEST(WorkerPool, CountsOnlyTheProcessorsTheCallerMayUse) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  EXPECT_EQ(online_processors(), static_cast<unsigned>(CPU_COUNT(&mine)));
  int first = 0;
  while (!CPU_ISSET(first, &mine)) ++first;
  unsigned confined = 0;
  std::thread([&] {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) confined = WorkerPool::create().processor_count();
  }).join();
  EXPECT_EQ(confined, 1u);
}

// A scope cuts the array into ceil(n / chunk) tasks on distinct threads and
// returns only once every task has written its chunk.
TEST(WorkerPool, ScopeChunksAndJoins) {
  struct Case {
    unsigned threads;
    std::size_t elements;
    std::size_t tasks;
  };
  for (const Case& c : {Case{4, 10, 5}, Case{4, 3, 3}, Case{4, 5, 5}, Case{1, 9, 1}, Case{3, 0, 0}}) {
    WorkerPool pool(c.threads);
    std::vector<int> data(c.elements, 0);
    std::mutex m;
    std::set<std::thread::id> ids;
    std::atomic<std::size_t> tasks{0};
    for_each_chunk(pool, std::span<int>(data), [&](std::span<int> chunk, std::size_t start) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      for (std::size_t k = 0; k < chunk.size(); ++k) chunk[k] = static_cast<int>(start + k) + 1;
      ++tasks;
      std::lock_guard<std::mutex> lock(m);
      ids.insert(std::this_thread::get_id());
    });
    EXPECT_EQ(tasks.load(), c.tasks);
    EXPECT_EQ(ids.size(), c.tasks);
    EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
    for (std::size_t k = 0; k < data.size(); ++k) EXPECT_EQ(data[k], static_cast<int>(k) + 1);
  }
}

TEST(WorkerPool, ScopeRethrowsAfterAllTasksFinish) {
  WorkerPool pool(4);
  std::atomic<int> finished{0};
  EXPECT_THROW(pool.scope(0,
                          [&](Scope& s, std::size_t) {
                            s.spawn([] { throw std::runtime_error("task failed"); });
                            for (int i = 0; i < 3; ++i) {
                              s.spawn([&] {
                                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                ++finished;
                              });
                            }
                          }),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 3);

  const int r = pool.scope(8, [](Scope&, std::size_t chunk) { return static_cast<int>(chunk) * 10; });
  EXPECT_EQ(r, 20);
}

// Every index runs exactly once, on the pool's threads and the caller's; the
// call completes even when every pool thread is held by earlier work (the
// caller then runs every index itself); a failure is rethrown after every
// claimed index has finished.
TEST(WorkerPool, ParallelForRunsEveryIndexOnce) {
  WorkerPool pool(3);
  std::vector<std::atomic<int>> runs(1000);
  pool.parallel_for(runs.size(), [&](std::size_t i) { ++runs[i]; });
  for (std::size_t i = 0; i < runs.size(); ++i) ASSERT_EQ(runs[i].load(), 1) << i;
  pool.parallel_for(0, [](std::size_t) { FAIL() << "no index to run"; });

  // Every pool thread held by a task of its own before parallel_for starts:
  // a thread still idle would take one of its indices first.
  std::atomic<bool> release{false};
  std::atomic<int> holding{0};
  std::vector<Pending<int>> held;
  for (int k = 0; k < 3; ++k) {
    held.push_back(pool.compute([&] {
      ++holding;
      while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return 0;
    }));
  }
  while (holding.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> on_caller{0};
  pool.parallel_for(8, [&](std::size_t) { on_caller += std::this_thread::get_id() == caller; });
  EXPECT_EQ(on_caller.load(), 8);
  release = true;
  for (const auto& h : held) h.wait();

  std::atomic<int> finished{0};
  EXPECT_THROW(pool.parallel_for(16,
                                 [&](std::size_t i) {
                                   if (i == 0) throw std::runtime_error("task failed");
                                   std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                   ++finished;
                                 }),
               std::runtime_error);
  const int seen = finished.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(finished.load(), seen) << "a task ran after parallel_for returned";
}

// A busy thread that comes free helps a waiting parallel_for before it
// starts a compute() task queued earlier.
TEST(WorkerPool, ParallelForHelpersGoAheadOfQueuedTasks) {
  WorkerPool pool(1);
  std::atomic<bool> release{false}, queued_ran{false}, helped{false}, queued_ran_first{false};
  Pending<int> busy = pool.compute([&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  });
  Pending<int> queued = pool.compute([&] {
    queued_ran = true;
    return 0;
  });
  const std::thread::id caller = std::this_thread::get_id();
  pool.parallel_for(2, [&](std::size_t i) {
    if (std::this_thread::get_id() != caller) {
      queued_ran_first = queued_ran.load();
      helped = true;
      return;
    }
    if (i != 0) return;
    // Index 0, on the caller: free the pool thread and give it time to claim index 1.
    release = true;
    for (int k = 0; k < 5000 && !helped.load(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  busy.wait();
  queued.wait();
  EXPECT_TRUE(helped.load()) << "the pool thread never helped";
  EXPECT_FALSE(queued_ran_first.load()) << "the queued task ran before the helper";
}

// A task queued ahead runs before the tasks queued earlier behind a busy
// thread; tasks queued last keep their order.
TEST(WorkerPool, ComputeAheadGoesBeforeQueuedTasks) {
  WorkerPool pool(1);
  std::atomic<bool> release{false};
  std::mutex order_mutex;
  std::vector<int> order;
  auto record = [&](int k) {
    std::lock_guard<std::mutex> lock(order_mutex);
    order.push_back(k);
    return k;
  };
  Pending<int> busy = pool.compute([&] {
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 0;
  });
  Pending<int> first = pool.compute([&] { return record(1); });
  Pending<int> second = pool.compute([&] { return record(2); });
  Pending<int> ahead = pool.compute([&] { return record(3); }, WorkerPool::Place::Ahead);
  release = true;
  busy.wait();
  first.wait();
  second.wait();
  ahead.wait();
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2}));
}

// While the queue is held, the threads take the tasks queued ahead and help
// parallel_for, but leave the tasks queued last until the hold is released.
TEST(WorkerPool, HeldQueueRunsOnlyTasksQueuedAhead) {
  WorkerPool pool(3);
  std::atomic<bool> last_ran{false};
  std::optional<WorkerPool::Hold> hold(pool.hold_queue());
  Pending<int> last = pool.compute([&] {
    last_ran = true;
    return 1;
  });
  Pending<int> ahead = pool.compute([] { return 2; }, WorkerPool::Place::Ahead);
  EXPECT_EQ(ahead.wait(), 2);
  std::atomic<int> helped{0};
  const std::thread::id caller = std::this_thread::get_id();
  pool.parallel_for(64, [&](std::size_t) {
    if (std::this_thread::get_id() != caller) ++helped;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  });
  EXPECT_GT(helped.load(), 0) << "no pool thread helped while the queue was held";
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(last_ran.load()) << "a task queued last ran while the queue was held";
  {
    WorkerPool::Hold nested = pool.hold_queue();
    hold.reset();  // the nested hold still holds
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(last_ran.load());
  }
  EXPECT_EQ(last.wait(), 1);
}

TEST(WorkerPool, PendingResults) {
  WorkerPool pool(2);
  auto a = pool.compute([] { return 6; });
  auto b = pool.compute([] { return std::string("x"); });
  auto failing = pool.compute([]() -> int { throw std::runtime_error("boom"); });

  EXPECT_EQ(a.map([](int v) { return v * 7; }).wait(), 42);
  auto both = a.join(b).wait();
  EXPECT_EQ(both.first, 6);
  EXPECT_EQ(both.second, "x");
  EXPECT_EQ(a.wait(), 6);  // waiting twice is allowed
  EXPECT_THROW(failing.wait(), std::runtime_error);
  EXPECT_THROW(failing.join(a).wait(), std::runtime_error);
}

// Tasks outrunning the pool's threads queue up; dropping the pool with work
// still queued neither hangs nor crashes.
TEST(WorkerPool, ManyTasksAndEarlyDrop) {
  std::vector<Pending<int>> results;
  {
    WorkerPool pool(3);
    for (int i = 0; i < 200; ++i) results.push_back(pool.compute([i] { return i * i; }));
    for (int i = 0; i < 200; ++i) EXPECT_EQ(results[i].wait(), i * i);

    for (int i = 0; i < 50; ++i) {
      pool.compute([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return 0;
      });
    }
  }
  SUCCEED();
}

}  // namespace
}  // namespace kvolt::parallel
