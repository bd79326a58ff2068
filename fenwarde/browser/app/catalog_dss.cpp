// The survey query: the request, the header and image downloads, and showing the image with its
// plate solution.
#include <QTextCursor>

#include "fenwarde/browser/app/catalog_window.h"
#include "fenwarde/browser/core/notifications.h"
#include "fenwarde/browser/app/survey_query.h"
#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/kit/app_helpers.h"
#include "fenwarde/kit/image.h"

namespace fw {
namespace {
// Base timeout for the image transfer; startImageDownload passes it through surveyTimeoutSeconds
// rather than using it directly.
constexpr long kImageTimeoutS = 120;
// Bytes per megabyte (2^20). Status messages divide byte counts by it, so 3145728 bytes reads as
// "3.00 MB".
constexpr double kMB = 1048576.0;

// The one-sample form of a grey picture: a grey bitmap itself, or an 8-bit colour one (a GIF's
// palette decodes to RGB) whose every pixel has equal red, green and blue; null otherwise.
std::shared_ptr<BitmapRep> greyBitmap(const std::shared_ptr<BitmapRep>& bitmap) {
  // Bitmaps with fewer than three samples per pixel are returned unchanged, so a one-sample bitmap
  // needs no copy.
  if (bitmap->samplesPerPixel() < 3) return bitmap;
  // Only 8-bit, integer, interleaved colour data is checked. Any other colour layout gives null,
  // and the caller then keeps the downloaded bytes as they are.
  if (bitmap->bitsPerSample() != 8 || bitmap->isFloat() || bitmap->isPlanar()) return nullptr;
  const int w = bitmap->pixelsWide(), h = bitmap->pixelsHigh(), n = bitmap->samplesPerPixel();
  // The copy holds one 8-bit sample per pixel with the source's width and height. Only the red
  // sample of each source pixel is copied into it.
  auto grey = std::make_shared<BitmapRep>(BitmapLayout{w, h, 8, 1, false, false, false});
  // Copies the source's size as well as its pixel dimensions, so the grey copy keeps the same size
  // as the colour original.
  grey->setSize(bitmap->size());
  for (int y = 0; y < h; ++y) {
    // Each row is read from plane 0. The pointer then steps by n samples, so in four-sample data
    // the fourth sample is skipped and never compared.
    const uint8_t* in = bitmap->rowData(0, y);
    uint8_t* out = grey->rowData(0, y);
    for (int x = 0; x < w; ++x, in += n) {
      // One unequal pixel, such as (10, 10, 11), ends the scan and returns null. The partly filled
      // grey copy is dropped.
      if (in[0] != in[1] || in[0] != in[2]) return nullptr;
      out[x] = in[0];
    }
  }
  // Reached only when every pixel had equal red, green and blue.
  return grey;
}

}  // namespace

// Builds the query position from the six position fields. Declination is north only when the sign
// button reads exactly "+".
QString NGCCatalogWindow::commonQueryOfControls() const {
  SurveyPosition position{raHours.text->text(),    raMinutes.text->text(),  raSeconds.text->text(),
                          decDegreesSignButton->text() == "+", decDegrees.text->text(), decMinutes.text->text(),
                          decSeconds.text->text()};
  // The survey's title is passed with the position. downloadImage and browserImage both build
  // their URLs on this string.
  return commonQuery(dssSurveyPopup->currentText(), position);
}

// downloadImage fills a request here, and so does dssQueryFoundInCache. Because both use the same
// code, the cache test and the real download compare the same keys.
void NGCCatalogWindow::fillRequest(ParamDict& request) const {
  // Width and height are parsed from the leading number in each text field. They are clamped
  // before they are stored as floats under the keys the cache matches against.
  request.setFloat(float(clampSurveySize(leadingDouble(dssImageWidth.text->text()))), "DSS Image Width arcmin");
  request.setFloat(float(clampSurveySize(leadingDouble(dssImageHeight.text->text()))), "DSS Image Height arcmin");
  // The survey ID is the combo box item's data (kFirstSurveyTag plus its index), not its position
  // in the list.
  request.setInt(dssSurveyPopup->currentData().toInt(), "DSS Survey ID");
  const NGCCoord coord = coordFromDSSInterface();
  request.setParameter(coord.archived(), "DSS Coord");
  // Stores the catalogue name of the object found at the requested coordinate.
  request.insert("Name", NGCCatalog::shared().findObjectNameAtCoord(coord));
}

// The same button starts and stops a download. A press while a transfer is running only broadcasts
// a kill request and returns.
void NGCCatalogWindow::downloadImage() {
  if (downloading()) {
    broadcastMessage(this, kDownloadKillRequestedNotification);
    return;
  }
  broadcastMessage(this, kDownloadRequestedNotification);
  dssParamsRequest_.clear();
  fillRequest(dssParamsRequest_);
  // On a cache hit, the request's values are merged into params_ before openPath. The opened file
  // then carries this request's survey and size, and no network request is made.
  if (cache().allowSearchInCache(optionKey())) {
    const QString match = cache().scanCacheForMatch(dssParamsRequest_);
    if (!match.isEmpty()) {
      setStatusLight("orangeLight");
      informUser("Using image found in cache...");
      params_.insert(dssParamsRequest_);
      dssParamsRequest_.clear();
      openPath(match);
      return;
    }
  }
  // The header URL and the image URL are built from one common query, so both describe the same
  // field.
  const QString common = commonQueryOfControls();
  // The header of this request only: the previous one is dropped, a running one cancelled.
  fitsDownload_.downloadHeader(surveyUrl(dssServer(), headerQuery(common)));
  // imageQuery takes the height before the width. Both come from the clamped values just stored in
  // the request.
  startImageDownload(surveyUrl(dssServer(), imageQuery(common, dssParamsRequest_.floatForKey("DSS Image Height arcmin"),
                                                       dssParamsRequest_.floatForKey("DSS Image Width arcmin"))));
}

// Clears all per-transfer state first. Bytes, a response or a pending image left over from an
// earlier transfer can then never mix with this one.
void NGCCatalogWindow::startImageDownload(const QString& url) {
  requestUrl_ = url;
  receivedData_.clear();
  urlResponse_.reset();
  pendingImage_.reset();
  SurveyTransferEvents events;
  events.response = [this](const sky::HttpHead& head) { connectionDidReceiveResponse(head); };
  // The data handler's return value goes back to the transfer. connectionDidReceiveData always
  // returns true.
  events.data = [this](QByteArrayView piece) { return connectionDidReceiveData(piece); };
  events.finished = [this] { connectionDidFinishLoading(); };
  events.failed = [this](const QString& reason) { connectionDidFailWithError(reason); };
  // Passes kMaxImageBytes as the size cap, together with the timeout computed from kImageTimeoutS.
  urlConnection_ = std::make_unique<SurveyTransfer>(this, url, surveyTimeoutSeconds(kImageTimeoutS),
                                                    uint64_t(kMaxImageBytes), std::move(events));
  downloadBeginning();
  informUser("Waiting for response from DSS server...");
}

// The progress bar starts as a busy indicator (range 0 to 0). The button label becomes "Abort",
// which matches downloadImage's second-press behaviour.
void NGCCatalogWindow::downloadBeginning() {
  downloadProgress->setRange(0, 0);
  downloadProgress->show();
  downloadButton->setText("Abort");
  downloadKill->show();
}

// A positive declared length switches the bar to a 0–100 percentage. With an unknown length it
// stays a busy indicator.
void NGCCatalogWindow::connectionDidReceiveResponse(const sky::HttpHead& head) {
  urlResponse_ = head;
  // Body bytes are cleared again, because any data that came before this response does not belong
  // to it.
  receivedData_.clear();
  if (head.length > 0) {
    downloadProgress->setRange(0, 100);
    downloadProgress->setValue(0);
  }
  informUser("Connection established...");
  setStatusLight("orangeLight");
}

// Appends each piece and reports progress. When no length is known, only the total megabytes
// received are shown.
bool NGCCatalogWindow::connectionDidReceiveData(QByteArrayView piece) {
  receivedData_.append(piece);
  const double received = double(receivedData_.size());
  const int64_t expected = urlResponse_ ? urlResponse_->length : -1;
  if (expected <= 0) {
    informUser(QString::asprintf("%.2f MB Received", received / kMB));
  } else {
    // For example, 524288 of 2097152 bytes sets the bar to 25. std::min holds it at 100 if more
    // bytes arrive than were declared.
    downloadProgress->setValue(int(std::min(100.0, received * 100 / double(expected))));
    // Success is reported only when the byte count equals the declared length exactly.
    if (receivedData_.size() != expected)
      informUser(QString::asprintf("%.2f MB of %.2f MB Received", received / kMB, double(expected) / kMB));
    else
      informUser("Download successful, image being rendered...");
  }
  return true;
}

// Decoding failures are caught and leave bitmap null, so a bad body and an undecodable image take
// the same branch.
void NGCCatalogWindow::connectionDidFinishLoading() {
  urlConnection_.reset();
  std::shared_ptr<BitmapRep> bitmap;
  try {
    bitmap = decodeBitmap(receivedData_);
  } catch (const ImageError&) {
  }
  // The header download is stopped too, because its image will never be shown.
  if (!bitmap) {
    fitsDownload_.killDownloadHeader();
    // Copies the URL now, because the alert's callback runs later, when requestUrl_ may already
    // belong to another download.
    const QString url = requestUrl_;
    showAlert({"DSS Server could not provide image.",
               QStringLiteral("The DSS Server is up but could not provide the requested image.  To obtain an image "
                              "you may need to select a different DSS Survey (%1).\r\rClicking 'Try Web' will load "
                              "the URL-query into your default web browser which will give you more information "
                              "about the problem.")
                   .arg(dssSurveyPopup->currentText()),
               {"OK", "Try Web"}},
              [this, url](int button) {
                // Index 1 is the "Try Web" button, which opens the failed query in the browser.
                if (button == 1) openUrl(QUrl(url));
              });
    receivedData_.clear();
    downloadFinishing();
    return;
  }
  // The raw bytes and the decoded bitmap wait together. The image is shown only once the header
  // has finished.
  pendingImage_.emplace(std::move(receivedData_), std::move(bitmap));
  receivedData_.clear();
  completeImageWhenHeaderEnded();
}

// The image is shown once its own header has been read or has failed.
void NGCCatalogWindow::completeImageWhenHeaderEnded() {
  // Does nothing while there is no pending image or while the header download is still running.
  // The pending image then stays stored until this method is called again.
  if (!pendingImage_ || fitsDownload_.running()) return;
  auto [data, bitmap] = std::move(*pendingImage_);
  pendingImage_.reset();
  const auto& header = fitsDownload_.fitsDataString();
  // If the header is missing or cannot be parsed, fitser_ is cleared so that a plate solution from
  // an earlier image is never applied to this one.
  if (!header || !fitser_.parseFitsHeader(std::string_view(header->constData(), size_t(header->size()))))
    fitser_.clear();
  // The request's values go into params_ only now, after the image has succeeded. A failed
  // download leaves the previous document's values in place.
  params_.insert(dssParamsRequest_);
  dssParamsRequest_.clear();
  loadDecodedImage(data, std::move(bitmap));
  downloadFinishing();
}

// A failed transfer also stops the header download and drops any partial bytes, then resets the
// controls through downloadFinishing.
void NGCCatalogWindow::connectionDidFailWithError(const QString& reason) {
  urlConnection_.reset();
  fitsDownload_.killDownloadHeader();
  receivedData_.clear();
  informUser(QStringLiteral("DSS connection failed (%1)").arg(reason));
  showAlert({"DSS Image Connection failed",
             QStringLiteral("Reason: %1\r\rIf the connection timed out you should try to download again since the "
                            "DSS server needs time to first create the DSS image before downloading.")
                 .arg(reason),
             {"OK"}});
  downloadFinishing();
}

void NGCCatalogWindow::headerFailed(const QString& reason) {
  showAlert({"DSS FITS Header Connection failed", QStringLiteral("Reason: %1").arg(reason), {"OK"}});
}

// Passes the request and the optional button callback straight to presentAlert.
void NGCCatalogWindow::showAlert(const AlertRequest& request, std::function<void(int)> done) {
  presentAlert(request, std::move(done));
}

// Resets the transfer state and the controls. The button reads "Load" when the current controls
// already match a cache entry, and "Download" otherwise.
void NGCCatalogWindow::downloadFinishing() {
  urlConnection_.reset();
  urlResponse_.reset();
  downloadProgress->setRange(0, 0);
  downloadProgress->setValue(0);
  downloadProgress->hide();
  downloadButton->setText(dssQueryFoundInCache() ? "Load" : "Download");
  downloadKill->hide();
  setStatusLight("greenLight");
}

void NGCCatalogWindow::killDownload() { broadcastMessage(this, kDownloadKillRequestedNotification); }

// Transfer state is cleared and the abort is reported only while downloading. The controls are
// reset in every case.
void NGCCatalogWindow::downloadKillRequested() {
  if (downloading()) {
    urlConnection_.reset();
    pendingImage_.reset();
    receivedData_.clear();
    informUser("DSS download aborted");
  }
  downloadFinishing();
}

// Builds a separate request from the controls, so dssParamsRequest_ is left untouched while a
// download may be using it.
bool NGCCatalogWindow::dssQueryFoundInCache() const {
  ParamDict request;
  fillRequest(request);
  return !cache().scanCacheForMatch(request).isEmpty();
}

// Opens the image query in the web browser. Unlike fillRequest, the width and height are not
// clamped here.
void NGCCatalogWindow::browserImage() {
  openUrl(QUrl(surveyUrl(dssServer(), imageQuery(commonQueryOfControls(), leadingDouble(dssImageHeight.text->text()),
                                                 leadingDouble(dssImageWidth.text->text())))));
}

// If decoding fails, returns false before any window state changes.
bool NGCCatalogWindow::loadBitmapImageRepData(const QByteArray& data) {
  std::shared_ptr<BitmapRep> bitmap;
  try {
    bitmap = decodeBitmap(data);
  } catch (const ImageError&) {
    return false;
  }
  loadDecodedImage(data, std::move(bitmap));
  return true;
}

void NGCCatalogWindow::loadDecodedImage(const QByteArray& data, std::shared_ptr<BitmapRep> bitmap) {
  params_.insert("Image Data", data);
  shownBitmap_ = bitmap;
  // "RGB Image Data" holds the downloaded bytes unless the image is grey. A grey image is stored
  // as JPEG at quality 0.9 instead; if the JPEG comes back null, the original bytes are kept.
  QByteArray rgb = data;
  if (auto grey = greyBitmap(bitmap)) {
    const QByteArray jpeg = Image(grey).JPEGRepresentationWithCompression(0.9);
    if (!jpeg.isNull()) rgb = jpeg;
  }
  params_.insert("RGB Image Data", rgb);
  imageLoaded_ = true;
  colorizeAndDisplayImage();
  // Zoom is applied only for a positive percentage. Zero or a negative value leaves the view's
  // zoom unchanged.
  const double zoom = leadingDouble(zoomOpenText->text());
  if (zoom > 0) imageView_->setZoomPercent(zoom);
  if (cameraResetCheckBox->isChecked()) resetCameraControls();
  imageView_->scrollToPosition(5);
  // The world coordinates are updated from the bitmap's pixel size before hasSolution is tested,
  // so the test sees this image's dimensions.
  fitser_.updateWorldCoorUsingWidth(bitmap->pixelsWide(), bitmap->pixelsHigh());
  if (fitser_.hasSolution()) {
    params_.insert("DSS WorldCoor", fitser_.wcsData());
    const NGCCoord centre = fitser_.objectCoord();
    mouseText->setPlainText(centre.description());
    informUser(QString::asprintf("DSS image: %.2f MB loaded", double(data.size()) / kMB));
  } else {
    // Without a solution, the stored coordinate data and the pointer read-out are cleared, so no
    // stale solution remains.
    params_.remove("DSS WorldCoor");
    mouseText->clear();
  }
  broadcastMessage(this, kImageLoadedNotification);
  validateToolbarItems();
  if (!fitser_.hasSolution()) informUser("No plate solution for this image");
}

// Moves the survey position onto the camera offset. The offsets are scaled by the image width per
// arcminute of survey width: an imageSize width of 1200 over 20 arcmin gives k = 60, so offsets of
// 0.5 and -1 become 30 and -60.
void NGCCatalogWindow::applyOffset() {
  // Returns early without a plate solution, and also when the stored width is zero or less, since
  // that width is the divisor.
  if (!fitser_.hasSolution() || params_.floatForKey("DSS Image Width arcmin") <= 0) return;
  const double k = fitser_.imageSize().width() / params_.floatForKey("DSS Image Width arcmin");
  updateDSSInterfaceUsing(fitser_.objectCoord(k * leadingDouble(cameraHorzOffset.text->text()),
                                              k * leadingDouble(cameraVertOffset.text->text())));
}

}  // namespace fw
