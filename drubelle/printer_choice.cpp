/*
 * Builds the modal printer dialog: a combo listing the installed printer names, with OK and Cancel
 * beneath it. OK copies the combo's current text into the caller's string through the stored
 * reference and accepts the dialog. Cancel only rejects it, leaving the string as it was.
 */
#include "drubelle/printer_choice.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPrinterInfo>
#include <QPushButton>

namespace drubelle {

frmPrint::frmPrint(QString& strPrinter, QWidget* parent)
    : QDialog(parent), strPrinter_(strPrinter) {
  setWindowTitle(QStringLiteral("Select a printer"));
  setModal(true);
  cboPrinters = new QComboBox(this);
  cboPrinters->addItems(QPrinterInfo::availablePrinterNames());
  cmdOK = new QPushButton(QStringLiteral("OK"), this);
  cmdOK->setDefault(true);
  cmdCancel = new QPushButton(QStringLiteral("&Cancel"), this);
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Printers"), this), 0, 0, 1, 2);
  layout->addWidget(cboPrinters, 1, 0, 1, 2);
  layout->addWidget(cmdOK, 2, 0);
  layout->addWidget(cmdCancel, 2, 1);
  connect(cmdOK, &QPushButton::clicked, this, &frmPrint::cmdOK_Click);
  connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void frmPrint::cmdOK_Click() {
  // With no printer installed the combo has no items, and its current text is empty.
  strPrinter_ = cboPrinters->currentText();
  accept();
}

}  // namespace drubelle
