/*
 * A dialog with one check box per orbit update file, in kFiles order. Chosen ORs together the bits
 * of the checked boxes, and OK closes the dialog only when at least one box is checked.
 */
#include "quillmere/ui/download_select_form.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "quillmere/reduction/orbit_download.h"
#include "quillmere/ui/qt_user_interface.h"

namespace qm {

namespace {
// In download order, each with its OrbitUpdateFile bit.
constexpr std::pair<const char*, unsigned> kFiles[] = {
    {"Daily Orbital Update", kDailyUpdate}, {"Comets", kCometFile},
    {"Near Earth Asteroids", kNearEarthFile}, {"Distant Minor Planets", kDistantFile},
    {"Unusual Objects", kUnusualFile}};
}  // namespace

TDownloadSelectForm::TDownloadSelectForm(QWidget* parent) : QDialog(parent) {
  setObjectName("DownloadSelectForm");
  setWindowTitle("Select Files");
  // Read first by the what's-this walk, so every control in this dialog gets context 603000 unless
  // it has its own.
  setProperty("HelpContext", 603000);
  auto* layout = new QVBoxLayout(this);
  // boxes_[k] pairs with kFiles[k]; Chosen relies on this pairing to map each box to its bit.
  for (size_t k = 0; k < std::size(kFiles); ++k) {
    boxes_[k] = new QCheckBox(kFiles[k].first, this);
    layout->addWidget(boxes_[k]);
  }
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  // OK goes through BtnOKClick instead of straight to accept, so an empty choice is refused.
  connect(buttons, &QDialogButtonBox::accepted, this, &TDownloadSelectForm::BtnOKClick);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

unsigned TDownloadSelectForm::Chosen() const {
  // With Comets and Unusual Objects checked, the result is kCometFile | kUnusualFile.
  unsigned chosen = 0;
  for (size_t k = 0; k < std::size(kFiles); ++k)
    if (boxes_[k]->isChecked()) chosen |= kFiles[k].second;
  return chosen;
}

void TDownloadSelectForm::BtnOKClick() {
  if (Chosen() == 0)
    Beep(BeepKind::Default);
  else
    accept();
}

}  // namespace qm
