#pragma once
// One survey download: a streaming GET on a worker thread (common/transfer.h) whose response,
// pieces and end reach the owner's thread through the worker's caller proxy, one call each.
// After cancel() no event arrives any more.
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/transfer.h"

namespace fw {

struct SurveyTransferEvents {
  std::function<void(const sky::HttpHead&)> response;
  std::function<bool(QByteArrayView piece)> data;  // false ends the transfer, then `finished`
  std::function<void()> finished;                  // the body ended, or `data` ended it
  std::function<void(const QString& reason)> failed;
};

// The longest wait without a byte [s]: `normal`, or FENWARDE_TEST_TIMEOUT_S when set (tests).
long surveyTimeoutSeconds(long normal);

class SurveyTransfer {
 public:
  // Starts at once. The events run on `owner`'s thread; none runs once `owner` is gone.
  SurveyTransfer(QObject* owner, const QString& url, long timeoutS, uint64_t maxBytes,
                 SurveyTransferEvents events);
  ~SurveyTransfer();  // cancels
  SurveyTransfer(const SurveyTransfer&) = delete;
  SurveyTransfer& operator=(const SurveyTransfer&) = delete;

  void cancel();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace fw
