#pragma once
// What the snapshot controller needs of the main window: its parameters, the controls synced
// to them and back, the plate solution, the shown image, the full-open switch, the busy
// indicator, and the owners of colour skins and picture archives. The main window implements it.
#include <QByteArray>
#include <QString>
#include <QVariantMap>

class QWidget;

namespace fw {

class BrowserHost {
 public:
  virtual ~BrowserHost() = default;

  virtual QWidget* mainWindow() = 0;  // parent of sheets and questions
  virtual bool imageLoaded() const = 0;
  virtual QVariantMap& params() = 0;  // the current settings, query and image
  virtual void synchParamsToInterface() = 0;  // the controls' values into params()
  virtual void synchInterfaceToParams() = 0;  // params() into the controls; saves the settings
  // Replaces the plate solution with the 440-byte record; false when it holds none.
  virtual bool loadWorldCoorData(const QByteArray& data) = 0;
  // Shows the encoded image and announces it; false (the old image stays) when it is none.
  virtual bool loadBitmapImageRepData(const QByteArray& data) = 0;
  virtual bool fullOpen() const = 0;  // the one-shot "full open" check box
  virtual void setFullOpen(bool on) = 0;
  virtual void setBusy(bool busy) = 0;  // busy indicator and status light
  virtual void openColorSkinPath(const QString& path) = 0;
  virtual void openPictureArchivePath(const QString& path) = 0;
};

}  // namespace fw
