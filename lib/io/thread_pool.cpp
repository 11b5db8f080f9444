/*
 * Runs tasks on a fixed set of threads. Submit and the workers' loop share one queue under a
 * mutex, and each task wakes one sleeper. Stop empties the queue, wakes all workers and joins
 * them.
 */
#include "io/thread_pool.h"

#include <algorithm>

#include "platform/thread.h"

namespace pinscribe::rt {

unsigned ResolveThreads(unsigned asked) {
  if (asked != 0) return std::min(asked, kMaxThreads);
  // The calling thread feeds the workers, so it keeps a core of its own; past 16 they
  // would only wait on it.
  const unsigned cores = platform::UsableCores();
  // 2 cores give 2 workers, 8 give 7, and 32 give 16.
  return cores <= 1 ? 1u : std::clamp(cores - 1, 2u, 16u);
}

ThreadPool::ThreadPool(unsigned threads) {
  workers_.reserve(threads);
  try {
    for (unsigned i = 0; i < threads; ++i) workers_.push_back(platform::StartThread([this] { Work(); }));
  } catch (...) {
    // A constructor that throws gets no destructor call, and destroying a joinable thread ends the
    // process.
    Stop();
    throw;
  }
}

ThreadPool::~ThreadPool() { Stop(); }

void ThreadPool::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    tasks_.clear();
  }
  wake_.notify_all();
  for (std::thread& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
}

void ThreadPool::Submit(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void ThreadPool::Work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (stopping_) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace pinscribe::rt
