/*
 * Writes a caller's full buffers to an output handle, either inside the call or on one background
 * thread fed by a queue. Hand queues a full buffer and gives back a free one, Run writes from the
 * front and returns the buffer to the free list, and Drain waits for the queue to empty. The mutex
 * guards the queue, the free list, stop and the first failure, which sticks and ends further
 * writing.
 */
#include "runtime/write_behind.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/channel.h"

namespace pinscribe::rt {

struct WriteBehind::State {
  // With these three and the caller's own buffer four go round, so a fourth Hand waits until the
  // first buffer is written.
  static constexpr int kInFlight = 3;

  State(platform::FileApi* a, platform::Handle h, size_t s, bool t, uint64_t w)
      : api(a), handle(h), size(s), threaded(t), write_back(w) {}
  void Run();
  int32_t Write(const char* data, size_t bytes);

  platform::FileApi* const api;
  const platform::Handle handle;
  const size_t size;
  const bool threaded;
  const uint64_t write_back;
  uint64_t written = 0;  // by the writing thread alone
  uint64_t marked = 0;   // written back up to here

  std::mutex mutex;
  std::condition_variable work;  // something queued, or stop
  std::condition_variable done;  // a buffer written
  std::deque<std::pair<char*, size_t>> queue;  // the front one is being written
  std::vector<char*> free;
  std::vector<std::unique_ptr<char[]>> owned;
  int32_t failed = 0;
  bool stop = false;
  std::thread thread;
};

WriteBehind::WriteBehind(platform::FileApi* api, platform::Handle handle, size_t size,
                         bool threaded, uint64_t write_back)
    : state_(std::make_unique<State>(api, handle, size, threaded, write_back)) {}

WriteBehind::~WriteBehind() {
  State& s = *state_;
  {
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.stop = true;
  }
  s.work.notify_one();
  if (s.thread.joinable()) s.thread.join();
}

int32_t WriteBehind::Hand(char** buffer, size_t size) {
  State& s = *state_;
  if (!s.threaded) {
    if (s.failed == 0) s.failed = s.Write(*buffer, size);
    return s.failed;
  }
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.failed != 0) return s.failed;
  if (!s.thread.joinable()) {
    for (int i = 0; i < State::kInFlight; ++i) {
      s.owned.push_back(std::make_unique<char[]>(s.size));
      s.free.push_back(s.owned.back().get());
    }
    s.thread = std::thread([&s] { s.Run(); });
  }
  s.done.wait(lock, [&s] { return !s.free.empty() || s.failed != 0; });
  if (s.failed != 0) return s.failed;
  // The caller's own buffer joins the rotation, so it must hold s.size bytes like the rest and
  // outlive the thread.
  s.queue.emplace_back(*buffer, size);
  *buffer = s.free.back();
  s.free.pop_back();
  lock.unlock();
  s.work.notify_one();
  return 0;
}

int32_t WriteBehind::Drain() {
  State& s = *state_;
  std::unique_lock<std::mutex> lock(s.mutex);
  s.done.wait(lock, [&s] { return s.queue.empty(); });
  return s.failed;
}

int32_t WriteBehind::State::Write(const char* data, size_t bytes) {
  const int32_t code = WriteWhole(api, handle, data, bytes);
  written += bytes;
  if (code == 0 && write_back != 0 && written - marked >= write_back) {
    // With write_back 100 and buffers of 40, the third brings the gap to 120 and bytes 0 to 119
    // are started.
    api->StartWriteBack(handle, marked, written - marked);
    marked = written;
  }
  return code;
}

void WriteBehind::State::Run() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    work.wait(lock, [this] { return stop || !queue.empty(); });
    if (queue.empty()) return;  // stopped with nothing left
    // The entry stays queued while its bytes are written unlocked, so Drain can't return before
    // the write has ended.
    const auto [data, bytes] = queue.front();
    const bool skip = stop || failed != 0;
    lock.unlock();
    const int32_t code = skip ? 0 : Write(data, bytes);
    lock.lock();
    if (code != 0 && failed == 0) failed = code;
    queue.pop_front();
    free.push_back(data);
    done.notify_all();
  }
}

}  // namespace pinscribe::rt
