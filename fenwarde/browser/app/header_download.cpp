/*
 * Fetches a FITS header through a SurveyTransfer and collects the received bytes until the end
 * marker appears. It then keeps the text up to and including the marker in fitsDataString_. The
 * response event empties the buffer, data appends and searches, and finished or failed release the
 * transfer and report through the hooks.
 */
#include "fenwarde/browser/app/header_download.h"

namespace fw {

namespace {
constexpr long kHeaderTimeoutS = 60;
const QByteArray kEndMarker = " END ";
}  // namespace

FitsHeaderDownload::FitsHeaderDownload(QObject* owner, Hooks hooks) : owner_(owner), hooks_(std::move(hooks)) {}

void FitsHeaderDownload::downloadHeader(const QString& url) {
  killDownloadHeader();
  fitsDataString_.reset();
  fitsReceivedData_.clear();
  SurveyTransferEvents events;
  events.response = [this](const sky::HttpHead&) {
    hooks_.statusLight("orangeLight");
    fitsReceivedData_.clear();
  };
  events.data = [this](QByteArrayView piece) { return received(piece); };
  events.finished = [this] { finish(); };
  events.failed = [this](const QString& reason) {
    hooks_.failed(reason);
    finish();
  };
  fitsURLConnection_ = std::make_unique<SurveyTransfer>(owner_, url, surveyTimeoutSeconds(kHeaderTimeoutS),
                                                        UINT64_MAX, std::move(events));
}

bool FitsHeaderDownload::received(QByteArrayView piece) {
  // Only the new bytes and the marker's length before them can complete the marker.
  const qsizetype from = std::max<qsizetype>(0, fitsReceivedData_.size() - (kEndMarker.size() - 1));
  fitsReceivedData_.append(piece);
  // Example: with 100 bytes already held and a 5-byte marker, the search starts at 96. A marker
  // split across two pieces is still found without rescanning the whole buffer.
  const qsizetype end = fitsReceivedData_.indexOf(kEndMarker, from);
  if (end >= 0) {
    fitsDataString_ = fitsReceivedData_.left(end + kEndMarker.size());
    // Returning false ends the transfer, and its finished event then runs finish().
    return false;
  }
  // Past kMaxHeaderBytes without the marker, false ends the transfer and fitsDataString_ stays
  // empty.
  return fitsReceivedData_.size() <= kMaxHeaderBytes;
}

void FitsHeaderDownload::killDownloadHeader() {
  // With no transfer running, nothing changes, not even the status light.
  if (!fitsURLConnection_) return;
  fitsURLConnection_.reset();
  fitsReceivedData_.clear();
  hooks_.statusLight("greenLight");
}

void FitsHeaderDownload::finish() {
  // The transfer is released before the hooks run, so running() is already false when ended is
  // called.
  fitsURLConnection_.reset();
  fitsReceivedData_.clear();
  hooks_.statusLight("greenLight");
  hooks_.ended();
}

}  // namespace fw
