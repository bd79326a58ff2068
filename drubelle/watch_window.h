#pragma once
// frmWatch: the viewer's one window. The controls sit in a column 2200 twips wide on the left;
// the drawing fills the window behind them. Every handler copies the controls into the Viewer,
// runs it, and shows the title, timer and drawing it leaves; a ViewerError goes to errorBox.
#include <QWidget>
#include <filesystem>
#include <functional>

#include "drubelle/image_canvas.h"
#include "drubelle/viewer.h"
#include "drubelle/viewer_error.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPrinter;
class QPushButton;
class QRadioButton;
class QTimer;

namespace drubelle {

class frmWatch : public QWidget {
  Q_OBJECT
 public:
  // `catalog`: the star list, "catalog.dat" of the current folder for the program.
  explicit frmWatch(std::filesystem::path catalog, QWidget* parent = nullptr);

  QPushButton *cmdLoad, *cmdRun, *cmdStop, *cmdPrint, *cmdHelp, *cmdExit;
  QComboBox *cboRA, *cboRARange, *cboDec, *cboDecRange, *cboMagnitude, *cboIncrement, *cboSteps,
      *cboTimeStep;
  QGroupBox* frmFuturePast;
  QRadioButton *optPast, *optFuture;
  QCheckBox* chkTrack;
  QTimer* Timer1;

  // Shows a run-time error; a message box unless replaced (tests, drtool).
  std::function<void(const ViewerError&)> errorBox;

  void cmdLoad_Click();
  void cmdRun_Click();
  void cmdStop_Click();
  void Timer1_Timer();
  void cmdPrint_Click();
  void cmdHelp_Click();
  void cmdExit_Click() { close(); }  // the last window closed ends the program

  // Puts the texts and choices of `controls` into the controls.
  void SetControls(const Controls& controls);
  // Prints the window (controls and drawing) scaled to one landscape page, in draft quality.
  // Throws ViewerError 482 when the printer cannot start.
  void PrintOn(QPrinter& printer);
  const QImage& drawing() const { return canvas_.image(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;  // Form_Resize

 private:
  QWidget* BuildControlColumn();
  Controls ReadControls() const;
  // Runs a handler: controls in, errors to errorBox, title, timer and drawing out.
  void Handle(const std::function<void()>& handler);

  ImageCanvas canvas_;
  Viewer viewer_;
  QString strPrinter_;      // the last printer chosen in frmPrint
  QString currentPrinter_;  // the printer that prints: the default one until another is chosen
};

}  // namespace drubelle
