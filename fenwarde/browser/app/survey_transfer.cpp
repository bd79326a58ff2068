/*
 * Runs one streaming HTTP GET on a worker thread and forwards its events to the owner's thread
 * through the caller proxy. The Shared block holds the cancel flag and the callbacks. The worker
 * lambda keeps its own shared_ptr to that block, so the block outlives the SurveyTransfer. Each
 * forwarded call checks the flag again on the owner's thread before any callback runs.
 */
#include "fenwarde/browser/app/survey_transfer.h"

#include <QVariantList>
#include <cstdlib>

#include "fenwarde/kit/worker_thread.h"

namespace fw {

// Read by the worker, set on the owner's thread; the events run on the owner's thread and
// check it there, so a cancel between a queued call and its run still silences it.
struct SurveyTransfer::Shared {
  std::atomic<bool> cancelled{false};
  SurveyTransferEvents events;
};

long surveyTimeoutSeconds(long normal) {
  const char* test = std::getenv("FENWARDE_TEST_TIMEOUT_S");
  // strtol reads unparsable text as 0; zero or negative values fall back to `normal`.
  const long value = test ? std::strtol(test, nullptr, 10) : 0;
  return value > 0 ? value : normal;
}

SurveyTransfer::SurveyTransfer(QObject* owner, const QString& url, long timeoutS, uint64_t maxBytes,
                               SurveyTransferEvents events)
    : shared_(std::make_shared<Shared>()) {
  shared_->events = std::move(events);
  spawnThread(owner, {url}, [shared = shared_, timeoutS, maxBytes](WorkerArguments& args) {
    const CallerProxy& proxy = args.callerProxy();
    auto live = [&shared] { return !shared->cancelled.load(); };
    sky::HttpStreamOptions options;
    // The connect timeout can only shorten the stream's default, while the stall timeout takes
    // timeoutS as it stands.
    options.connect_timeout_s = std::min(timeoutS, options.connect_timeout_s);
    options.stall_timeout_s = timeoutS;
    options.max_bytes = maxBytes;
    options.idle = live;
    options.idle_ms = 50;
    options.head = [&](const sky::HttpHead& head) {
      // A proxy call that yields no value counts as false, and so does a cancel.
      return proxy.call([&] {
               if (live() && shared->events.response) shared->events.response(head);
               return live();
             }).value_or(false);
    };
    options.data = [&](std::string_view piece) {
      return proxy.call([&] {
               return live() && shared->events.data(QByteArrayView(piece.data(), qsizetype(piece.size())));
             }).value_or(false);
    };
    // An empty failure text means success; a TransferError's message becomes the reason passed to
    // failed.
    QString failure;
    try {
      sky::StreamHttp(args.params.value(0).toString().toStdString(), options);
    } catch (const sky::TransferError& e) {
      failure = QString::fromStdString(e.what());
    }
    // This runs whenever StreamHttp returns without throwing, including after a data handler's
    // false, which is how that false is followed by finished.
    proxy.call([&] {
      if (!live()) return;
      if (failure.isEmpty())
        shared->events.finished();
      else
        shared->events.failed(failure);
    });
  });
}

// Destruction only raises the cancel flag. The worker's live() checks then drop every event still
// pending or yet to come.
SurveyTransfer::~SurveyTransfer() { cancel(); }

void SurveyTransfer::cancel() { shared_->cancelled = true; }

}  // namespace fw
