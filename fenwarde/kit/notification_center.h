#pragma once
// Named notifications between the controllers, delivered synchronously on the posting thread to
// every observer in registration order. There is no unsubscribe call: an observer lives as long
// as the Subscription token its owner keeps.
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace fw {

struct Notification {
  QString name;
  const void* object = nullptr;  // the sender; compared by identity
  QVariantMap userInfo;          // the kit's helpers put at most one key: "double", "BOOL", "message"
};

using NotificationHandler = std::function<void(const Notification&)>;

namespace detail {
struct Observer;
}

// Keeps one observer registered; ending it (destruction, reset, move-assignment) removes the
// observer, and waits for a call of it running on another thread to return.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::shared_ptr<detail::Observer> observer);
  ~Subscription();
  Subscription(Subscription&&) noexcept;
  Subscription& operator=(Subscription&&) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  void reset();
  bool active() const { return observer_ != nullptr; }

 private:
  std::shared_ptr<detail::Observer> observer_;
};

// Safe from any thread: posting, subscribing and ending tokens may race.
class NotificationCenter {
 public:
  static NotificationCenter& defaultCenter();

  // Observes `name` from `sender` (any sender when null).
  [[nodiscard]] Subscription subscribe(const QString& name, const void* sender,
                                       NotificationHandler handler);
  void post(const Notification& notification);

  void postNotificationName(const QString& name, const void* object, QVariantMap userInfo = {});
  void postNotificationName(const QString& name, const void* object, double value);  // "double"
  void postNotificationNameWithBool(const QString& name, const void* object, bool value);  // "BOOL"
  void postNotificationName(const QString& name, const void* object, const QString& message);  // "message"

 private:
  friend class Subscription;
  void remove(const detail::Observer* observer);

  std::mutex mutex_;
  std::vector<std::shared_ptr<detail::Observer>> observers_;  // in registration order
};

// The sender-side helpers on the default centre, with the sender as the notification's object.
void broadcastMessage(const void* sender, const QString& name);
void broadcastMessage(const void* sender, const QString& name, double value);
void broadcastMessage(const void* sender, const QString& name, const QString& message);

}  // namespace fw
