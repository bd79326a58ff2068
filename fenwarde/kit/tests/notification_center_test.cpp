/*
 * Checks NotificationCenter delivery: which observers a post reaches and in what order, the
 * user-info key each helper adds, and what happens when a Subscription token ends. That includes
 * ending a token during a post and from another thread. Observers register with a name and a
 * sender pointer, where nullptr matches any sender. The returned token keeps the observer
 * registered until it is reset or destroyed.
 */
#include "fenwarde/kit/notification_center.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace fw {
namespace {

TEST(NotificationCenter, ObserversRunInRegistrationOrderAndFilterBySenderIdentity) {
  NotificationCenter centre;
  int sender = 0, other = 0;
  std::vector<std::string> calls;
  auto any = centre.subscribe("TavrelTestNotification", nullptr, [&](const Notification&) { calls.push_back("any"); });
  // Matching is by address: sender and other both hold 0, but only a post from &sender reaches
  // this observer.
  auto one = centre.subscribe("TavrelTestNotification", &sender, [&](const Notification&) { calls.push_back("one"); });
  auto later = centre.subscribe("TavrelTestNotification", nullptr, [&](const Notification&) { calls.push_back("later"); });
  centre.postNotificationName("TavrelTestNotification", &sender);
  EXPECT_EQ(calls, (std::vector<std::string>{"any", "one", "later"}));
  calls.clear();
  centre.postNotificationName("TavrelTestNotification", &other);
  EXPECT_EQ(calls, (std::vector<std::string>{"any", "later"}));
  calls.clear();
  centre.postNotificationName("TavrelOtherNotification", &sender);
  EXPECT_TRUE(calls.empty());
}

TEST(NotificationCenter, HelpersPutTheirOneUserInfoKey) {
  // The shared default center, not a fresh one, because the broadcastMessage helpers take no
  // center and are expected to deliver here.
  NotificationCenter& centre = NotificationCenter::defaultCenter();
  int sender = 0;
  std::vector<QVariantMap> infos;
  auto sub = centre.subscribe("TavrelInfoNotification", &sender,
                              [&](const Notification& n) { infos.push_back(n.userInfo); });
  broadcastMessage(&sender, "TavrelInfoNotification", 125.0);
  broadcastMessage(&sender, "TavrelInfoNotification", QString("hello"));
  centre.postNotificationNameWithBool("TavrelInfoNotification", &sender, false);
  broadcastMessage(&sender, "TavrelInfoNotification");
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_EQ(infos[0], (QVariantMap{{"double", 125.0}}));
  EXPECT_EQ(infos[1], (QVariantMap{{"message", "hello"}}));
  ASSERT_TRUE(infos[2].contains("BOOL"));  // NO still carries the key
  EXPECT_EQ(infos[2].value("BOOL").toBool(), false);
  // A post with no value carries an empty map rather than any key.
  EXPECT_TRUE(infos[3].isEmpty());
}

TEST(NotificationCenter, EndedTokensStopDeliveryEvenDuringAPost) {
  NotificationCenter centre;
  int first_calls = 0, second_calls = 0;
  Subscription second;
  auto first = centre.subscribe("TavrelTestNotification", nullptr, [&](const Notification&) {
    ++first_calls;
    second.reset();  // removed while this post is running: not called again
  });
  second = centre.subscribe("TavrelTestNotification", nullptr, [&](const Notification&) { ++second_calls; });
  centre.postNotificationName("TavrelTestNotification", nullptr);
  EXPECT_EQ(first_calls, 1);
  EXPECT_EQ(second_calls, 0);
  {
    Subscription self;
    // The observer ends its own token from inside its own call. Since ending a token waits for
    // running calls, this checks that it does not wait on itself.
    self = centre.subscribe("TavrelSelfNotification", nullptr, [&](const Notification&) { self.reset(); });
    centre.postNotificationName("TavrelSelfNotification", nullptr);  // ends its own token: no hang
    EXPECT_FALSE(self.active());
  }
}

// Posts from four threads while observers come and go; the thread sanitizer build checks it.
TEST(NotificationCenter, PostsFromManyThreadsWhileObserversComeAndGo) {
  NotificationCenter centre;
  std::atomic<bool> stop{false};
  std::atomic<long> delivered{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      while (!stop) centre.postNotificationName("TavrelBusyNotification", nullptr, 1.0);
    });
  for (int round = 0; round < 300; ++round) {
    std::atomic<int> local{0};  // lives no longer than its token: ending the token waits for its calls
    auto sub = centre.subscribe("TavrelBusyNotification", nullptr, [&](const Notification& n) {
      local += int(n.userInfo.value("double").toDouble());
      ++delivered;
    });
    std::this_thread::yield();
  }
  stop = true;
  for (auto& t : posters) t.join();
  // delivered never goes below zero, so this holds; the real check is that the run finishes
  // without crashes or sanitizer reports.
  EXPECT_GE(delivered.load(), 0);
}

TEST(NotificationCenter, EndingATokenWaitsForItsRunningCallOnAnotherThread) {
  NotificationCenter centre;
  std::atomic<bool> inside{false}, finished{false};
  auto sub = std::make_unique<Subscription>(centre.subscribe("TavrelSlowNotification", nullptr, [&](const Notification&) {
    inside = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    finished = true;
  }));
  std::thread poster([&] { centre.postNotificationName("TavrelSlowNotification", nullptr); });
  while (!inside) std::this_thread::yield();
  // The reset blocks until the 100 ms call on the poster thread returns, so finished is already
  // true here.
  sub.reset();
  EXPECT_TRUE(finished);
  poster.join();
}

}  // namespace
}  // namespace fw
