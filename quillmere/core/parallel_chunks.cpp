#include "quillmere/core/parallel_chunks.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace qm {
namespace {

struct Job {
  void (*call)(const void*, unsigned);
  const void* context;
  unsigned parts;
  unsigned next = 1;  // part 0 is the caller's
  unsigned ended = 0;
};

// One thread per core but the caller's. Parts are claimed and counted under one lock, so a
// job is touched by no thread once its caller has seen every part end.
class WorkerPool {
 public:
  WorkerPool() {
    const unsigned threads = std::max(2u, std::thread::hardware_concurrency()) - 1;
    for (unsigned i = 0; i < threads; ++i) std::thread([this] { Serve(); }).detach();
  }

  void Run(Job& job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(&job);
    }
    if (job.parts > 2) work_.notify_all();
    else work_.notify_one();
    RunPart(job, 0);
    std::unique_lock lock(mutex_);
    for (;;) {
      if (job.next < job.parts) {
        const unsigned part = Claim(job);
        lock.unlock();
        RunPart(job, part);
        lock.lock();
      } else if (job.ended < job.parts) {
        ended_.wait(lock);
      } else {
        return;
      }
    }
  }

 private:
  // Caller holds mutex_.
  unsigned Claim(Job& job) {
    const unsigned part = job.next++;
    if (job.next == job.parts) jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    return part;
  }

  void RunPart(Job& job, unsigned part) {
    job.call(job.context, part);
    std::lock_guard lock(mutex_);
    if (++job.ended == job.parts) ended_.notify_all();
  }

  void Serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !jobs_.empty(); });
      Job& job = *jobs_.front();
      const unsigned part = Claim(job);
      lock.unlock();
      RunPart(job, part);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_, ended_;
  std::deque<Job*> jobs_;  // jobs with parts not yet claimed
};

}  // namespace

void RunParts(unsigned parts, void (*call)(const void*, unsigned), const void* context) {
  if (parts <= 1) {
    if (parts == 1) call(context, 0);
    return;
  }
  // Never destroyed: its threads wait for work until the program ends.
  static WorkerPool* pool = new WorkerPool;
  Job job{call, context, parts};
  pool->Run(job);
}

}  // namespace qm
