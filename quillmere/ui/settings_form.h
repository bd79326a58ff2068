#pragma once
// "Program Settings": every setting on six pages, checked and stored through the Qt-free
// settings_controls.h. OK applies and asks to save; "&Save" applies and saves, staying open.
#include <QDialog>
#include <map>
#include <string>

#include "quillmere/ui/logic/settings_controls.h"

class QTabWidget;
class QWidget;

namespace qm {

class TSettingsForm : public QDialog {
  Q_OBJECT
 public:
  TSettingsForm(UserInterface& ui, QWidget* parent = nullptr);

  // Settings -> controls, with the caption and fresh server lists.
  void InitControls();
  // Controls -> settings; false (the failed control focused, a beep) when a check fails.
  bool ApplyControls(bool ask);
  bool ColorsChanged() const { return outcome_.colors_changed; }
  bool SettingsChanged() const { return outcome_.settings_changed; }

  // The controls' state as the logic sees it; the tests set controls through these too.
  SettingsControls Controls() const;
  void SetControls(const SettingsControls& controls);
  QWidget* Control(const std::string& key) const;

  void BtnSaveClick();
  void BtnSaveAsClick();
  void BtnOpenClick();
  void DefaultButtonClick();

 private:
  void BuildPages();
  void MagCheckBoxClick();
  void FocusFailedControl(const std::string& key);

  UserInterface& ui_;
  QTabWidget* pages_ = nullptr;
  std::map<std::string, QWidget*> controls_;  // by the setting key each shows
  ServerLists servers_;
  ApplyOutcome outcome_;
};

}  // namespace qm
