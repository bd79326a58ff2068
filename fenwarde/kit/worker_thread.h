#pragma once
// Slow work on worker threads that reach back to the thread that started them. A worker gets
// the caller's parameters, then the caller proxy: a call through it runs on the caller's thread
// (queued to the thread that owns the caller object, whose event loop runs it) and returns its
// result to the worker.
#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <variant>

namespace fw {

namespace detail {
struct CallerLink;
}

class CallerProxy {
 public:
  CallerProxy() = default;  // reaches nobody: every call returns empty
  explicit CallerProxy(std::shared_ptr<detail::CallerLink> link) : link_(std::move(link)) {}

  // Runs `f` on the caller's thread and returns its result; empty when it was not run: the
  // caller is gone, the application is quitting, or `f` threw there (logged). From the caller's
  // own thread `f` runs directly. A void `f` gives std::optional<std::monostate>.
  template <class F>
  auto call(F&& f) const {
    using R = std::invoke_result_t<F>;
    using Out = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
    std::optional<Out> result;
    runOnCallerThread([&] {
      if constexpr (std::is_void_v<R>) {
        f();
        result.emplace();
      } else {
        result.emplace(f());
      }
    });
    return result;
  }

 private:
  void runOnCallerThread(const std::function<void()>& job) const;
  std::shared_ptr<detail::CallerLink> link_;
};

// The one argument of every worker entry: the caller's parameters first, then its proxy.
struct WorkerArguments {
  QVariantList params;
  CallerProxy proxy;
  const CallerProxy& callerProxy() const { return proxy; }
};

// Starts one detached worker running `entry`. An exception leaving `entry` is logged, never
// fatal. When the application quits, proxy calls stop waiting and the quit waits (bounded) for
// running workers.
void spawnThread(QObject* caller, QVariantList params,
                 std::function<void(WorkerArguments&)> entry);

// Workers still running (for tests and the quit wait).
int runningWorkers();

}  // namespace fw
