#pragma once
// What the survey road asks of the image cache. StandInCache answers until the real cache is
// built: it never holds a match and stores nothing.
#include <QString>
#include <QVariantMap>

namespace fw {

class SurveyImageCache {
 public:
  virtual ~SurveyImageCache() = default;
  // The use-cache switch (inverted while Option is held).
  virtual bool allowSearchInCache() const = 0;
  // The path of a cache file matching the request's survey, size, position and name; empty
  // for none.
  virtual QString scanCacheForMatchUsingDictionary(const QVariantMap& request) const = 0;
  // Stores the shown image with `params` (the "Add to Cache" command).
  virtual void addToCache(const QVariantMap& params) = 0;
};

class StandInCache : public SurveyImageCache {
 public:
  bool allowSearchInCache() const override { return false; }
  QString scanCacheForMatchUsingDictionary(const QVariantMap&) const override { return {}; }
  void addToCache(const QVariantMap&) override {}
};

}  // namespace fw
