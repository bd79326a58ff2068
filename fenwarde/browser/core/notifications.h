#pragma once
// The browser's notification names (the image view's own are in fenwarde/kit/view/image_view.h).
#include <QString>

namespace fw {

inline const QString kDownloadRequestedNotification = QStringLiteral("TavrelDownloadRequestedNotification");
inline const QString kDownloadKillRequestedNotification = QStringLiteral("TavrelDownloadKillRequestedNotification");
// Posted by the controller, sender the controller, no user information, after a survey image is
// shown with its plate solution (or with none) and "Image Data", "RGB Image Data" and
// "DSS WorldCoor" are in `params`.
inline const QString kImageLoadedNotification = QStringLiteral("TavrelImageLoadedNotification");
inline const QString kDisplayMessageNotification = QStringLiteral("TavrelDisplayMessageNotification");
inline const QString kPathOpenedNotification = QStringLiteral("TavrelPathOpenedNotification");
inline const QString kLinkClickedNotification = QStringLiteral("TavrelLinkClickedNotification");
inline const QString kCacheFolderChangedNotification = QStringLiteral("TavrelCacheFolderChangedNotification");
inline const QString kCacheFileAddedNotification = QStringLiteral("TavrelCacheFileAddedNotification");

}  // namespace fw
