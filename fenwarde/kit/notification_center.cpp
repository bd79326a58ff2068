/*
 * Keeps a registry of observers and delivers each posted notification synchronously on the posting
 * thread. An observer pairs a notification name and an optional sender with a handler. post copies
 * the matching observers while holding the center's mutex, then calls them after releasing it, so
 * a handler may subscribe, post or end tokens without deadlocking on that mutex. A Subscription
 * owns the shared Observer: ending it first unlinks the observer from the center, then blocks
 * until calls of it on other threads return. The shared_ptr copies taken by post keep an observer
 * alive through a delivery even if its token ends meanwhile.
 */
#include "fenwarde/kit/notification_center.h"

#include <algorithm>
#include <condition_variable>
#include <thread>

namespace fw {
namespace detail {

// State shared by the center's list, the Subscription token and any post in progress; the mutex
// guards only removed and running, never the handler call itself.
struct Observer {
  NotificationCenter* center;
  QString name;
  const void* sender;
  NotificationHandler handler;

  std::mutex mutex;
  std::condition_variable idle;
  // Set once by removeAndWait; deliveries that start afterwards skip the handler, while those
  // already inside it run to the end.
  bool removed = false;
  std::vector<std::thread::id> running;  // threads inside the handler now

  // Runs the handler unless removed; the removal waits for running calls.
  void deliver(const Notification& n) {
    {
      std::lock_guard lock(mutex);
      if (removed) return;
      // One entry is recorded per call, so a thread that re-enters the same handler appears twice
      // and each exit removes one entry.
      running.push_back(std::this_thread::get_id());
    }
    // The destructor unregisters the call even when the handler throws, then wakes any
    // removeAndWait that is blocked.
    struct Leave {
      Observer* self;
      ~Leave() {
        std::lock_guard lock(self->mutex);
        auto it = std::find(self->running.begin(), self->running.end(), std::this_thread::get_id());
        // The entry pushed above for this thread is always present, so find cannot return end
        // here.
        self->running.erase(it);
        self->idle.notify_all();
      }
    } leave{this};
    handler(n);
  }

  // A handler ending its own token cannot wait for itself: only other threads' calls count.
  void removeAndWait() {
    std::unique_lock lock(mutex);
    removed = true;
    const auto self = std::this_thread::get_id();
    // Waits until every remaining entry belongs to the calling thread; e.g. running = {A, B} with
    // self A keeps waiting until B leaves, then {A} passes.
    idle.wait(lock, [&] {
      return std::all_of(running.begin(), running.end(), [&](auto id) { return id == self; });
    });
  }
};

}  // namespace detail

Subscription::Subscription(std::shared_ptr<detail::Observer> observer)
    : observer_(std::move(observer)) {}
// The observer is removed before the wait, so no new post can select it; a post that already
// copied it either sees removed or is waited for.
Subscription::~Subscription() { reset(); }
Subscription::Subscription(Subscription&& other) noexcept : observer_(std::move(other.observer_)) {}
Subscription& Subscription::operator=(Subscription&& other) noexcept {
  // Self-assignment is skipped; otherwise reset would end the very observer that is then moved
  // back in.
  if (this != &other) {
    reset();
    observer_ = std::move(other.observer_);
  }
  return *this;
}

void Subscription::reset() {
  if (!observer_) return;
  // Unlinks by pointer identity; the token still holds its own shared_ptr, so the observer
  // outlives this erase.
  observer_->center->remove(observer_.get());
  observer_->removeAndWait();
  observer_.reset();
}

NotificationCenter& NotificationCenter::defaultCenter() {
  // Function-local static, constructed once on first use, with thread-safe initialisation.
  static NotificationCenter center;
  return center;
}

Subscription NotificationCenter::subscribe(const QString& name, const void* sender,
                                           NotificationHandler handler) {
  auto observer = std::make_shared<detail::Observer>();
  observer->center = this;
  observer->name = name;
  observer->sender = sender;
  observer->handler = std::move(handler);
  std::lock_guard lock(mutex_);
  // Appended last, so delivery order follows subscription order.
  observers_.push_back(observer);
  return Subscription(std::move(observer));
}

void NotificationCenter::remove(const detail::Observer* observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [&](const auto& o) { return o.get() == observer; });
}

void NotificationCenter::post(const Notification& n) {
  std::vector<std::shared_ptr<detail::Observer>> matching;
  {
    std::lock_guard lock(mutex_);
    for (const auto& o : observers_)
      if (o->name == n.name && (!o->sender || o->sender == n.object)) matching.push_back(o);
  }
  // Runs without mutex_ held; an observer removed after the copy still receives this call unless
  // its removed flag is already set.
  for (const auto& o : matching) o->deliver(n);
}

void NotificationCenter::postNotificationName(const QString& name, const void* object,
                                              QVariantMap userInfo) {
  post({name, object, std::move(userInfo)});
}
void NotificationCenter::postNotificationName(const QString& name, const void* object, double value) {
  post({name, object, {{"double", value}}});
}
void NotificationCenter::postNotificationNameWithBool(const QString& name, const void* object,
                                                      bool value) {
  post({name, object, {{"BOOL", value}}});
}
void NotificationCenter::postNotificationName(const QString& name, const void* object,
                                              const QString& message) {
  post({name, object, {{"message", message}}});
}

void broadcastMessage(const void* sender, const QString& name) {
  NotificationCenter::defaultCenter().postNotificationName(name, sender);
}
void broadcastMessage(const void* sender, const QString& name, double value) {
  NotificationCenter::defaultCenter().postNotificationName(name, sender, value);
}
void broadcastMessage(const void* sender, const QString& name, const QString& message) {
  NotificationCenter::defaultCenter().postNotificationName(name, sender, message);
}

}  // namespace fw
