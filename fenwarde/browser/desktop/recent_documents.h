#pragma once
// The desktop's recent-documents list, kept in the user defaults: newest first, each file once,
// at most "NSRecentDocumentsLimit" files. The "Open Recent" menu reads it.
#include <QString>
#include <QStringList>

namespace fw {

class UserDefaults;

class RecentDocuments {
 public:
  explicit RecentDocuments(UserDefaults& defaults) : defaults_(defaults) {}

  void noteNewRecentDocument(const QString& path);
  QStringList recentDocuments() const;
  void clearRecentDocuments();

 private:
  UserDefaults& defaults_;
};

}  // namespace fw
