// A fixed set of worker threads taking tasks in the order given. Tasks own nothing of the
// pool and report back through their own state; the pool only runs them. The workers
// take no asynchronous signal: the host's stay with the host's threads.
#ifndef PINSCRIBE_IO_THREAD_POOL_H
#define PINSCRIBE_IO_THREAD_POOL_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pinscribe::rt {

// The most workers a caller may ask for: beyond it threads only cost memory.
constexpr unsigned kMaxThreads = 64;

// The workers a count of threads asks for: 0 means the machine's cores less
// the caller's, from 2 to 16 (1 on a machine of one core).
unsigned ResolveThreads(unsigned asked);

class ThreadPool {
 public:
  // Starts threads workers; throws std::system_error when the OS refuses one.
  explicit ThreadPool(unsigned threads);
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // Lets running tasks end, drops those not yet started, and joins the workers.
  ~ThreadPool();

  // Queues task for the next free worker; task must not throw.
  void Submit(std::function<void()> task);

  unsigned size() const { return static_cast<unsigned>(workers_.size()); }

 private:
  void Work();
  void Stop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace pinscribe::rt

#endif
