#include "fenwarde/kit/worker_thread.h"

#include <QCoreApplication>
#include <QThread>
#include <QtDebug>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace fw {
namespace detail {

// The worker's way back to its caller. `caller` is cleared, under the lock, when the caller is
// destroyed; a call is queued under the same lock, so Qt either drops it with the caller's
// pending events or the caller is still there to run it.
struct CallerLink {
  std::mutex mutex;
  QObject* caller = nullptr;
  QThread* thread = nullptr;  // the caller's thread
  QMetaObject::Connection watch;
};

}  // namespace detail

namespace {

using namespace std::chrono_literals;
constexpr auto kQuitWait = 10s;  // how long quitting waits for workers to end

std::atomic<bool> quitting{false};

// The count of running workers. Never destroyed: a detached worker may still be ending while
// the process runs its exit handlers.
struct Workers {
  std::mutex mutex;
  std::condition_variable done;
  int running = 0;
};
Workers& workers() {
  static Workers* instance = new Workers;
  return *instance;
}

// Once per application: when it quits, proxy calls give up and the quit waits for workers.
void watchApplicationQuit() {
  static std::once_flag once;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  std::call_once(once, [app] {
    QObject::connect(app, &QCoreApplication::aboutToQuit, [] {
      quitting = true;
      Workers& w = workers();
      std::unique_lock lock(w.mutex);
      if (!w.done.wait_for(lock, kQuitWait, [&] { return w.running == 0; }))
        qWarning("Fenwarde: %d worker thread(s) still running at quit", w.running);
    });
  });
}

// One queued call. The worker may give up only while the call is still queued: the job lives
// in the worker's frame.
struct PendingCall {
  enum State { kQueued, kRunning, kRan, kDropped };
  std::mutex mutex;
  std::condition_variable changed;
  State state = kQueued;

  bool start() {
    std::lock_guard lock(mutex);
    if (state != kQueued) return false;
    state = kRunning;
    return true;
  }
  void end(State final_state) {
    std::lock_guard lock(mutex);
    if (state == kRan || state == kDropped) return;
    state = final_state;
    changed.notify_all();
  }
};

// Held while a worker queues a call, and taken by the caller's thread before it touches the
// queued functor: the hand-over is then ordered by a lock of ours, not only by Qt's queue.
std::recursive_mutex& handoff() {  // recursive: a functor Qt destroys unqueued ends on the worker
  static std::recursive_mutex* m = new std::recursive_mutex;
  return *m;
}
void syncWithQueuingWorker() { std::lock_guard lock(handoff()); }

// Lives inside the queued functor: its end without a run marks the call dropped.
struct DropGuard {
  explicit DropGuard(std::shared_ptr<PendingCall> c) : call(std::move(c)) {}
  DropGuard(const DropGuard&) = delete;
  DropGuard& operator=(const DropGuard&) = delete;
  ~DropGuard() {
    syncWithQueuingWorker();
    call->end(PendingCall::kDropped);
  }
  std::shared_ptr<PendingCall> call;
};

}  // namespace

void CallerProxy::runOnCallerThread(const std::function<void()>& job) const {
  if (!link_) return;
  if (link_->thread == QThread::currentThread()) {
    std::unique_lock lock(link_->mutex);
    if (!link_->caller) return;
    lock.unlock();
    job();
    return;
  }
  if (quitting) return;
  auto call = std::make_shared<PendingCall>();
  {
    std::lock_guard lock(link_->mutex);
    if (!link_->caller) return;
    std::lock_guard queuing(handoff());
    auto guard = std::make_shared<DropGuard>(call);
    QMetaObject::invokeMethod(
        link_->caller,
        [guard = std::move(guard), &job] {
          syncWithQueuingWorker();
          if (!guard->call->start()) return;
          try {
            job();
            guard->call->end(PendingCall::kRan);
          } catch (const std::exception& e) {
            qWarning("Fenwarde: a call from a worker failed: %s", e.what());
          }
        },
        Qt::QueuedConnection);
  }
  std::unique_lock lock(call->mutex);
  for (;;) {
    if (call->changed.wait_for(lock, 50ms, [&] {
          return call->state == PendingCall::kRan || call->state == PendingCall::kDropped;
        }))
      return;
    if (quitting && call->state == PendingCall::kQueued) {
      call->state = PendingCall::kDropped;
      return;
    }
  }
}

void spawnThread(QObject* caller, QVariantList params,
                 std::function<void(WorkerArguments&)> entry) {
  watchApplicationQuit();
  auto link = std::make_shared<detail::CallerLink>();
  link->caller = caller;
  link->thread = caller ? caller->thread() : nullptr;
  if (caller)
    link->watch = QObject::connect(caller, &QObject::destroyed, [weak = std::weak_ptr(link)] {
      if (auto alive = weak.lock()) {
        std::lock_guard lock(alive->mutex);
        alive->caller = nullptr;
      }
    });
  {
    std::lock_guard lock(workers().mutex);
    ++workers().running;
  }
  std::thread([arguments = WorkerArguments{std::move(params), CallerProxy(link)}, link,
               entry = std::move(entry)]() mutable {
    try {
      entry(arguments);
    } catch (const std::exception& e) {
      qWarning("Fenwarde: a worker thread failed: %s", e.what());
    } catch (...) {
      qWarning("Fenwarde: a worker thread failed");
    }
    // Nothing of the worker outlives it: not its arguments, not the watch on its caller.
    QObject::disconnect(link->watch);
    arguments = {};
    link.reset();
    entry = nullptr;
    Workers& w = workers();
    std::lock_guard lock(w.mutex);
    --w.running;
    w.done.notify_all();
  }).detach();
}

int runningWorkers() {
  std::lock_guard lock(workers().mutex);
  return workers().running;
}

}  // namespace fw
