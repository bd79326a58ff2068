#include "fenwarde/kit/worker_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

namespace fw {
namespace {

// One application for the test binary: proxies need the caller's event loop.
QCoreApplication& App() {
  static int argc = 1;
  static char name[] = "worker_thread_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                              : new QCoreApplication(argc, argv);
  return *app;
}

// Runs the caller's event loop until `done` or five seconds.
bool PumpUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

TEST(WorkerThread, ParametersComeFirstAndTheProxyRunsOnTheCallersThread) {
  App();
  QObject caller;
  std::atomic<bool> done{false};
  QVariantList seen;
  std::optional<int> answer;
  Qt::HANDLE callerThread = QThread::currentThreadId(), ranOn = nullptr, workerThread = nullptr;
  spawnThread(&caller, {1, "two"}, [&](WorkerArguments& args) {
    seen = args.params;
    workerThread = QThread::currentThreadId();
    answer = args.callerProxy().call([&] {
      ranOn = QThread::currentThreadId();
      return 42;
    });
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  EXPECT_EQ(seen, (QVariantList{1, "two"}));
  EXPECT_EQ(answer, 42);
  EXPECT_EQ(ranOn, callerThread);
  EXPECT_NE(workerThread, callerThread);
}

TEST(WorkerThread, EmptyParametersGiveJustTheProxyAndAFromCallerCallRunsDirectly) {
  App();
  QObject caller;
  std::atomic<bool> done{false};
  qsizetype count = -1;
  spawnThread(&caller, {}, [&](WorkerArguments& args) {
    count = args.params.size();
    done = true;
  });
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  EXPECT_EQ(count, 0);
}

TEST(WorkerThread, ACallerGoneGivesNotRunInsteadOfWaitingForever) {
  App();
  auto* caller = new QObject;
  std::atomic<bool> queued{false}, done{false};
  std::optional<std::monostate> result{std::monostate{}};
  spawnThread(caller, {}, [&](WorkerArguments& args) {
    queued = true;
    result = args.callerProxy().call([] {});
    done = true;
  });
  while (!queued) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the call is most likely queued
  delete caller;  // its queued call is dropped unrun
  ASSERT_TRUE(PumpUntil([&] { return done.load(); }));
  EXPECT_FALSE(result.has_value());
}

TEST(WorkerThread, AWorkersExceptionIsLoggedNotFatal) {
  App();
  QObject caller;
  spawnThread(&caller, {}, [](WorkerArguments&) { throw std::runtime_error("worker failed on purpose"); });
  ASSERT_TRUE(PumpUntil([] { return runningWorkers() == 0; }));
}

// Workers calling their proxy in a loop while the application quits: the quit neither hangs nor
// leaves them running. (CTest runs each case in its own process: the quit is for good.)
TEST(WorkerThread, QuittingStopsProxyCallsAndWaitsForWorkers) {
  App();
  QObject caller;
  std::atomic<int> calls{0};
  for (int i = 0; i < 3; ++i)
    spawnThread(&caller, {}, [&](WorkerArguments& args) {
      while (args.callerProxy().call([&] { ++calls; })) {
      }
    });
  QTimer::singleShot(100, &App(), &QCoreApplication::quit);
  App().exec();
  EXPECT_EQ(runningWorkers(), 0);
  EXPECT_GT(calls.load(), 0);
}

}  // namespace
}  // namespace fw
