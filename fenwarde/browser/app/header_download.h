#pragma once
// The FITS header download of a survey query: the text is complete once " END " has arrived,
// and the transfer ends there even when the server sends more or never closes. A header that
// passes 1 MiB without " END " is no header.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "fenwarde/browser/app/survey_transfer.h"

namespace fw {

inline constexpr qsizetype kMaxHeaderBytes = qsizetype(1) << 20;

class FitsHeaderDownload {
 public:
  struct Hooks {
    std::function<void(const QString& lightName)> statusLight;
    std::function<void(const QString& reason)> failed;  // the connection failed (alert)
    std::function<void()> ended;                        // finished in any way but a kill
  };
  FitsHeaderDownload(QObject* owner, Hooks hooks);

  // Forgets the previous header, cancels a running download and requests `url`.
  void downloadHeader(const QString& url);
  void killDownloadHeader();  // cancels a running download; `ended` does not run
  bool running() const { return fitsURLConnection_ != nullptr; }
  // The text up to and including " END "; nothing while running, or when none came.
  const std::optional<QByteArray>& fitsDataString() const { return fitsDataString_; }

 private:
  bool received(QByteArrayView piece);
  void finish();

  QObject* owner_;
  Hooks hooks_;
  QByteArray fitsReceivedData_;
  std::optional<QByteArray> fitsDataString_;
  std::unique_ptr<SurveyTransfer> fitsURLConnection_;
};

}  // namespace fw
