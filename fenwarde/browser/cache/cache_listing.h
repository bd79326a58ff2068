#pragma once
// The cache browser's text: the folder line, then one line per entry in ascending path, with
// the links its window makes clickable. Lines end in carriage returns, as the window shows them.
#include <QString>
#include <vector>

#include "fenwarde/browser/cache/cache_index.h"

namespace fw {

inline const QString kCacheFolderLink = "cacheFolderPath";

struct CacheListing {
  struct Link {
    qsizetype start = 0, length = 0;  // [characters of text]
    QString value;                    // kCacheFolderLink, or the entry's file name
  };
  QString text;
  std::vector<Link> links;
};

// Survey names by max(id, 2); ids above 6 read "survey N".
QString surveyName(qint64 surveyId);

CacheListing cacheListing(const QString& folderPath, const CacheIndex& index);

}  // namespace fw
