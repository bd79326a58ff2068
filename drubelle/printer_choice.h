#pragma once
// frmPrint: the modal choice of a printer among those installed.
#include <QDialog>

class QComboBox;
class QPushButton;

namespace drubelle {

class frmPrint : public QDialog {
  Q_OBJECT
 public:
  // OK sets `strPrinter` to the chosen device name; Cancel leaves it as it was.
  frmPrint(QString& strPrinter, QWidget* parent);

  QComboBox* cboPrinters;
  QPushButton* cmdOK;
  QPushButton* cmdCancel;

 private:
  void cmdOK_Click();
  QString& strPrinter_;
};

}  // namespace drubelle
