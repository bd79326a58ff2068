#pragma once
// The updater's one dialog: the controller's address, OK and Cancel. OK runs the update
// exchange on a worker thread while the dialog stays painted but refuses input, then shows the
// outcome's box; success ends the dialog with Accepted.
#include <QDialog>
#include <array>
#include <thread>

#include "update/embedded_block.h"
#include "update/update_procedure.h"
#include "update/variants.h"

class QLineEdit;
class QPushButton;

namespace upd {

// The language of the user's desktop (QLocale::system()).
Language SystemUiLanguage();

class AddressDialog : public QDialog {
  Q_OBJECT
 public:
  AddressDialog(const Variant& variant, EmbeddedBlock block, Language language,
                QWidget* parent = nullptr);
  ~AddressDialog() override;

  bool Busy() const { return worker_.joinable(); }
  QLineEdit* OctetEdit(int index) const { return octets_[index]; }
  QPushButton* OkButton() const { return ok_; }
  QPushButton* CancelButton() const { return cancel_; }

 public slots:
  void reject() override;  // Cancel, Escape, the close button: refused while busy

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void StartUpdate();
  void FinishUpdate(Outcome outcome);
  void ShowBox(const Box& box);
  void SetButtonsEnabled(bool enabled);

  const Variant& variant_;
  const EmbeddedBlock block_;
  const Language language_;
  std::array<QLineEdit*, 4> octets_{};
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::thread worker_;
};

// The whole program of one build: the application, the dialog until it closes. Returns the
// exit status.
int RunUpdaterProgram(int& argc, char** argv, const Variant& variant, EmbeddedBlock block);

}  // namespace upd
