#pragma once
// Work on the contiguous chunks of an index range on several threads. Each index is handled
// by exactly one call, so results written per index do not depend on the thread count.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace qm {

// Runs call(context, 0) on the calling thread and call(context, 1 .. parts-1) on threads kept
// for the whole run of the program (starting threads for every pass of an image costs about a
// millisecond in a virtual machine); the caller also takes any part no thread has started, so
// nested calls cannot wait on one another. Returns when every part has ended. `call` must not
// throw.
void RunParts(unsigned parts, void (*call)(const void* context, unsigned part),
              const void* context);

template <typename Part>
void RunParts(unsigned parts, const Part& part) {
  RunParts(
      parts, [](const void* context, unsigned index) { (*static_cast<const Part*>(context))(index); },
      &part);
}

// Calls work(begin, end) for `threads` chunks of [0, count) (0: one per core; never more
// chunks than count / min_chunk); the first chunk on the calling thread. The first exception
// of a chunk, in chunk order, is rethrown after every chunk has ended.
template <typename Work>
void ParallelChunks(size_t count, unsigned threads, size_t min_chunk, const Work& work) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = unsigned(std::clamp<size_t>(count / std::max<size_t>(min_chunk, 1), 1, threads));
  std::vector<std::exception_ptr> errors(threads);
  RunParts(threads, [&](unsigned part) {
    try {
      work(count * part / threads, count * (part + 1) / threads);
    } catch (...) {
      errors[part] = std::current_exception();
    }
  });
  for (const std::exception_ptr& error : errors)
    if (error) std::rethrow_exception(error);
}

// Calls task(index) once for every index of [0, count), on one thread per core, each thread
// taking the next index when it is done with one: tasks of uneven cost, or threads slowed by
// other work on the machine, then still end together. A task's exception stops its thread
// and is rethrown after every thread has ended.
template <typename Task>
void ParallelTasks(size_t count, const Task& task) {
  std::atomic<size_t> next{0};
  ParallelChunks(count, 0, 1, [&](size_t, size_t) {
    for (size_t index; (index = next.fetch_add(1)) < count;) task(index);
  });
}

}  // namespace qm
