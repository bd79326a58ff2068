/*
 * Builds the "Program Settings" dialog from a static table of pages and rows, creating a widget
 * for each setting key and recording it in controls_. Controls() and SetControls() translate
 * between those widgets and a SettingsControls of key-to-text strings, so checking and storing
 * happen in qm::InitControls and qm::ApplyControls. InitControls fills the widgets from the global
 * Settings and freshly loaded server lists. OK, Save and Save As run ApplyControls first and go on
 * only if it succeeds; on failure the failing control is focused. Open and Save As change
 * Settings.CfgFileName and then reload the controls.
 */
#include "quillmere/ui/settings_form.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QCheckBox>
#include <QTabWidget>
#include <QVBoxLayout>
#include <filesystem>

#include "quillmere/core/globals.h"
#include "quillmere/core/log_file.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/reduction/report.h"
#include "quillmere/ui/qt_user_interface.h"

namespace qm {
namespace {

// How a row of a page shows its setting.
enum class Row { Edit, Password, Check, Radios, Catalogs, Servers, Colour, Folder, Hidden };
// key is both the widget's object name and its key in controls_.
struct RowSpec {
  const char* key;
  const char* label;  // the caption; for Folder the chooser's caption follows after "|"
  Row kind;
  // The stored value is the text Controls() reports for the key when that radio is checked.
  std::vector<std::pair<const char*, const char*>> radios = {};  // caption, stored value
};
struct PageSpec {
  const char* caption;
  // Set as the page widget's "HelpContext" property.
  int help_context;  // 0: none
  std::vector<RowSpec> rows;
};

// Built once on first use; page order is tab order and row order is form order.
const std::vector<PageSpec>& Pages() {
  static const std::vector<PageSpec> pages = {
      {"Observing Site", 111100,
       {{"MPCCode", "MPC Code", Row::Edit},
        {"Longitude", "Longitude", Row::Edit},
        {"East", "", Row::Radios, {{"East", "1"}, {"West", "0"}}},
        {"Latitude", "Latitude", Row::Edit},
        {"South", "", Row::Radios, {{"North", "0"}, {"South", "1"}}},
        {"Height", "Height, m", Row::Edit},
        {"Contact1", "Contact", Row::Edit},
        {"Contact2", "", Row::Edit},
        {"eMail", "E-Mail", Row::Edit},
        {"Observer", "Observer", Row::Edit},
        {"Measurer", "Measurer", Row::Edit},
        {"Telescope", "Telescope", Row::Edit},
        {"TelescopeID", "Identifier", Row::Edit},
        {"IncludeContact", "Include Contact Details in MPCReport", Row::Check}}},
      {"CCD", 111200,
       {{"FocalLength", "Focal Length, mm", Row::Edit},
        {"VarFocalLen", "± %", Row::Edit},
        {"PA", "Position Angle, °", Row::Edit},
        {"VarPA", "± °", Row::Edit},
        {"Pointing", "Pointing ± '", Row::Edit},
        {"FlipHoriz", "Flip Horizontal", Row::Check},
        {"FlipVert", "Flip Vertical", Row::Check},
        {"SaveWCS", "Auto-Save FITS with WCS", Row::Check},
        {"PixelWide", "Pixel Width, µm", Row::Edit},
        {"PixelHigh", "Pixel Height, µm", Row::Edit},
        {"Saturation", "Saturation", Row::Edit},
        {"ExpTimeMode", " &Exposure from FITS", Row::Radios,
         {{"Minutes", "0"}, {"Seconds", "1"}, {"Milliseconds", "2"}}},
        {"TimeMode", "Time", Row::Radios,
         {{"Start of Exposure", "0"}, {"Middle of Exposure", "1"}, {"End of Exposure", "2"}}},
        {"TimeOffset", "Offset, h from UT", Row::Edit},
        {"TimePrecision", "Precision, Seconds", Row::Edit},
        {"SkipCheck", "Skip checking of Time after Loading", Row::Check},
        {"Color", "Color", Row::Radios, {{"Red (R)", "R"}, {"Visual (V)", "V"}, {"Blue (B)", "B"}}},
        {"NoFilter", "Clear/no Filter used", Row::Check}}},
      {"Program", 111300,
       {{"Catalog", "Star Catalog", Row::Catalogs},
        {"MaxMag", "Upper Limit, mag", Row::Edit},
        {"MinMag", "Lower Limit, mag", Row::Edit},
        {"ApertureRadius", "Aperture Radius, Pixels", Row::Edit},
        {"SigmaLimit", "Detection Limit, σ", Row::Edit},
        {"FitRMS", "PSF-Fit RMS", Row::Edit},
        {"MinFWHM", "Minimum FWHM, Pixels", Row::Edit},
        {"SearchRadius", "Search Radius, Pixels", Row::Edit},
        {"BkGround", "Background from", Row::Radios, {{"PSF", "0"}, {"Aperture", "1"}}},
        {"NoMatch", "Matching: Number of Stars", Row::Edit},
        {"MatchRadius", "Matching: Search Radius, Pixels", Row::Edit},
        {"Distortion", "Radial distortion", Row::Hidden},
        {"NoAlign", "Alignment: Number of Stars", Row::Edit},
        {"AlignPixels", "Alignment Area, Pixels", Row::Edit},
        {"PosResidual", "Astrometric Limit, arcsec", Row::Edit},
        {"MagResidual", "Photometric Limit, mag", Row::Edit},
        {"IncludeMag", "Include Magnitude", Row::Check},
        {"ExtraDigit", "Position to 0.001s/0.01\"", Row::Check},
        {"ExtraDigitMag", "Magnitude to 0.01mag", Row::Check},
        {"FitOrder", "Plate constants", Row::Radios,
         {{"Linear Fit", "1"}, {"Quadratic Fit", "2"}, {"Cubic Fit", "3"}, {"4th-Order Fit", "4"},
          {"5th-Order Fit", "5"}, {"6th-Order Fit", "6"}, {"7th-Order Fit", "7"},
          {"8th-Order Fit", "8"}}}}},
      {"Environment", 111400,
       {{"CCDDir", "CCD Images|Directory of CCD Images", Row::Folder},
        {"MPCOrbDir", "MPCOrb|Directory for MPCOrb Database", Row::Folder},
        {"OutDir", "Output|Output Durectory", Row::Folder},
        {"CheckAtStart", "Check Output Files as Startup", Row::Check},
        {"Color0", "Overlay", Row::Colour},
        {"Color1", "Unidentified Detections", Row::Colour},
        {"Color2", "Stars", Row::Colour},
        {"Color3", "Reference Stars", Row::Colour},
        {"Color4", "Rejected Ref. Stars", Row::Colour},
        {"Color5", "Moving Objects", Row::Colour},
        {"Color6", "Manual Objects", Row::Colour}}},
      {"Catalogs", 0,
       {{"USNOA2Dir", "USNO-(S)A 2.0|Directory for USNO-S(A) 2.0", Row::Folder},
        {"USNOB1Dir", "USNO-B 1.0|Directory for USNO-B 1.0", Row::Folder},
        {"USNOB1Mode", "", Row::Radios, {{"VizieR", "0"}, {"Local", "1"}}},
        {"UCAC2Dir", "UCAC-2|Directory for UCAC-2", Row::Folder},
        {"UCAC3Dir", "UCAC-3|Directory for UCAC-3", Row::Folder},
        {"UCAC3Mode", "", Row::Radios, {{"VizieR", "0"}, {"Local", "1"}}},
        {"CMC14Dir", "CMC-14|Directory for CMC-14", Row::Folder},
        {"CMC14Mode", "", Row::Radios, {{"VizieR", "0"}, {"Local", "1"}}}}},
      {"Internet", 111500,
       {{"MailAdr", "Mail Address", Row::Edit},
        {"MailServer", "Mail Server", Row::Edit},
        {"MailPort", "Port", Row::Edit},
        {"MailLogin", "Login", Row::Edit},
        {"MailPwd", "Password", Row::Password},
        {"CCAdress1", "Send CC to", Row::Edit},
        {"CCAdress2", "", Row::Edit},
        {"CCAdress3", "", Row::Edit},
        {"CCAdress4", "", Row::Edit},
        {"CCAdress5", "", Row::Edit},
        {"ProxyServer", "Proxy Server", Row::Edit},
        {"ProxyPort", "Proxy Port", Row::Edit},
        {"MPCServerName", "MPCOrb Server", Row::Servers},
        {"VizierServerName", "VizieR Server", Row::Servers}}},
  };
  return pages;
}

// Colours are stored with red in the low byte and blue in bits 16 to 23: 0x0000FF is pure red.
QColor FromBgr(int32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }
int32_t ToBgr(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

void ShowColour(QPushButton* box, int32_t bgr) {
  // The "bgr" property holds the value that Controls() reads back; the style sheet is only for
  // display.
  box->setProperty("bgr", bgr);
  box->setStyleSheet("background-color: " + FromBgr(bgr).name());
}

}  // namespace

// BuildPages must run before InitControls because SetControls walks controls_, which BuildPages
// fills.
TSettingsForm::TSettingsForm(UserInterface& ui, QWidget* parent) : QDialog(parent), ui_(ui) {
  setObjectName("SettingsForm");  // the help-context map's name for it
  setProperty("HelpContext", 111000);
  auto* layout = new QVBoxLayout(this);
  pages_ = new QTabWidget(this);
  layout->addWidget(pages_);
  BuildPages();

  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
  connect(buttons->addButton("&Save", QDialogButtonBox::ActionRole), &QPushButton::clicked, this,
          &TSettingsForm::BtnSaveClick);
  connect(buttons->addButton("Save &As", QDialogButtonBox::ActionRole), &QPushButton::clicked,
          this, &TSettingsForm::BtnSaveAsClick);
  connect(buttons->addButton("&Open", QDialogButtonBox::ActionRole), &QPushButton::clicked, this,
          &TSettingsForm::BtnOpenClick);
  // OK accepts only when ApplyControls(true) succeeds; otherwise the dialog stays open on the
  // failing control.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (ApplyControls(true)) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  InitControls();
  controls_["MPCCode"]->setFocus();
}

void TSettingsForm::BuildPages() {
  for (const PageSpec& page : Pages()) {
    auto* widget = new QWidget;
    widget->setProperty("HelpContext", page.help_context);
    auto* form = new QFormLayout(widget);
    for (const RowSpec& row : page.rows) {
      QString label = QString::fromUtf8(row.label);
      QWidget* control = nullptr;
      QWidget* shown = nullptr;
      switch (row.kind) {
        case Row::Edit:
        case Row::Password:
        case Row::Hidden: {
          auto* edit = new QLineEdit;
          if (row.kind == Row::Password) edit->setEchoMode(QLineEdit::Password);
          // The edits' typing rules come from the logic: upper case, length limits.
          connect(edit, &QLineEdit::textEdited, this, [this, edit, key = std::string(row.key)] {
            // The typed text goes through SettingsControls::Set and Get so the logic's rules are
            // applied. The edit is rewritten only when the result differs, so ordinary typing is
            // left alone.
            SettingsControls probe;
            probe.Set(key, ToLatin1(edit->text()));
            QString typed = FromLatin1(probe.Get(key));
            if (typed != edit->text()) edit->setText(typed);
          });
          edit->setAccessibleName(label.isEmpty() ? QString::fromLatin1(row.key) : label);
          control = shown = edit;
          // A Hidden row still has an edit, so its value is loaded and returned by Controls() like
          // any other.
          if (row.kind == Row::Hidden) edit->setVisible(false);
          break;
        }
        case Row::Check: {
          auto* check = new QCheckBox(label);
          control = shown = check;
          // The check box shows its own caption, so its form row has no label.
          label.clear();
          break;
        }
        case Row::Radios: {
          auto* group = new QGroupBox(label);
          group->setAccessibleName(label.isEmpty() ? QString::fromLatin1(row.key) : label);
          auto* box = new QHBoxLayout(group);
          for (auto [caption, value] : row.radios) {
            auto* radio = new QRadioButton(QString::fromUtf8(caption));
            radio->setProperty("value", value);
            // Orders 5 to 8 of the plate fit exist but are not offered.
            radio->setVisible(!(std::string(row.key) == "FitOrder" && value[0] > '4'));
            box->addWidget(radio);
          }
          control = shown = group;
          label.clear();
          break;
        }
        case Row::Catalogs: {
          auto* list = new QComboBox;
          // The list follows kCatalogNames order, because Controls() stores the Catalog setting as
          // the selected index.
          for (std::string_view name : kCatalogNames) list->addItem(FromLatin1(name));
          list->setAccessibleName(label);
          control = shown = list;
          break;
        }
        // Filled in SetControls from the server lists.
        case Row::Servers: {
          auto* list = new QComboBox;
          list->setAccessibleName(label);
          control = shown = list;
          break;
        }
        case Row::Colour: {
          auto* box = new QPushButton;
          box->setAutoDefault(false);  // Return stays with OK
          box->setAccessibleName(label);
          connect(box, &QPushButton::clicked, this, [this, box, label] {
            QColor chosen = QColorDialog::getColor(FromBgr(box->property("bgr").toInt()), this, label);
            if (chosen.isValid()) ShowColour(box, ToBgr(chosen));
          });
          control = shown = box;
          break;
        }
        case Row::Folder: {
          // "CCD Images|Directory of CCD Images" gives the row label "CCD Images" and the folder
          // dialog caption "Directory of CCD Images"; every Folder row in the table has the '|'.
          QStringList parts = label.split('|');
          label = parts[0];
          auto* edit = new QLineEdit;
          edit->setReadOnly(true);
          edit->setAccessibleName(label);
          auto* browse = new QPushButton("...");
          browse->setAutoDefault(false);
          browse->setAccessibleName(parts[1]);
          connect(browse, &QPushButton::clicked, this, [this, edit, caption = parts[1]] {
            QString folder = QFileDialog::getExistingDirectory(this, caption, edit->text());
            // A chosen folder is stored with a trailing "/".
            if (!folder.isEmpty()) edit->setText(folder + "/");
          });
          shown = new QWidget;
          auto* line = new QHBoxLayout(shown);
          line->setContentsMargins(0, 0, 0, 0);
          line->addWidget(edit, 1);
          line->addWidget(browse);
          // The edit, not the row widget, is registered, so Controls() reads the path text.
          control = edit;
          break;
        }
      }
      control->setObjectName(row.key);
      controls_[row.key] = control;
      // A Hidden row is owned by the page so it is deleted with the page, but it is never laid
      // out.
      if (row.kind == Row::Hidden) {
        shown->setParent(widget);
        continue;
      }
      form->addRow(label, shown);
    }
    // Only the Environment page gets the default-colours button.
    if (std::string(page.caption) == "Environment") {
      auto* defaults = new QPushButton("Default Colors");
      defaults->setAutoDefault(false);
      connect(defaults, &QPushButton::clicked, this, &TSettingsForm::DefaultButtonClick);
      form->addRow(QString(), defaults);
    }
    pages_->addTab(widget, page.caption);
  }
  // Ticking IncludeMag enables ExtraDigitMag and unticking disables it.
  connect(static_cast<QCheckBox*>(controls_["IncludeMag"]), &QCheckBox::toggled, this,
          &TSettingsForm::MagCheckBoxClick);
}

// An unknown key gives nullptr and adds nothing, unlike controls_[key].
QWidget* TSettingsForm::Control(const std::string& key) const {
  auto it = controls_.find(key);
  return it == controls_.end() ? nullptr : it->second;
}

// Every key in controls_ gets an entry, and the widget type decides how its text is read.
SettingsControls TSettingsForm::Controls() const {
  SettingsControls c;
  for (auto [key, control] : controls_) {
    std::string& text = c.text[key];
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      text = ToLatin1(edit->text());
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
      text = check->isChecked() ? "1" : "0";
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
      // Catalog is stored as the selected index, for example "2"; the server lists are stored as
      // the selected name.
      text = key == "Catalog" ? std::to_string(list->currentIndex()) : ToLatin1(list->currentText());
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
      for (auto* radio : group->findChildren<QRadioButton*>())
        if (radio->isChecked()) text = radio->property("value").toString().toStdString();
    } else if (auto* box = qobject_cast<QPushButton*>(control)) {
      // Written as unsigned decimal, matching the std::stoul in SetControls.
      text = std::to_string(uint32_t(box->property("bgr").toInt()));
    }
  }
  return c;
}

void TSettingsForm::SetControls(const SettingsControls& c) {
  for (auto [key, control] : controls_) {
    const std::string& text = c.Get(key);
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
      edit->setText(FromLatin1(text));
    } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
      check->setChecked(text == "1");
    } else if (auto* list = qobject_cast<QComboBox*>(control)) {
      if (key == "Catalog") {
        list->setCurrentIndex(std::stoi(text));
      } else {
        const auto& names = key == "MPCServerName" ? c.mpc_server_names : c.vizier_server_names;
        // The server list is rebuilt from the lists in c each time, and then the stored name is
        // selected.
        list->clear();
        for (const std::string& name : names) list->addItem(FromLatin1(name));
        list->setCurrentText(FromLatin1(text));
      }
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
      for (auto* radio : group->findChildren<QRadioButton*>())
        radio->setChecked(radio->property("value").toString().toStdString() == text);
    } else if (auto* box = qobject_cast<QPushButton*>(control)) {
      ShowColour(box, int32_t(std::stoul(text)));
    }
  }
  // setChecked emits toggled only on a change, so the dependent control's state is set here
  // explicitly.
  MagCheckBoxClick();
}

void TSettingsForm::InitControls() {
  setWindowTitle("Program Settings - " +
                 FromLatin1(std::filesystem::path(Settings.CfgFileName).filename().string()));
  // The lists are kept in servers_ because ApplyControls passes them back to the logic.
  servers_ = LoadServerLists(Settings.ProgramDir, ui_);
  SetControls(qm::InitControls(Settings, servers_));
}

bool TSettingsForm::ApplyControls(bool ask) {
  // outcome_ is stored even when the apply fails, so ColorsChanged and SettingsChanged report the
  // last attempt.
  outcome_ = qm::ApplyControls(Controls(), servers_, ask, ui_);
  if (!outcome_.ok) FocusFailedControl(outcome_.failed_key);
  return outcome_.ok;
}

void TSettingsForm::FocusFailedControl(const std::string& key) {
  QWidget* control = Control(key);
  // Switches to the tab holding the control so that it can take focus.
  for (int k = 0; k < pages_->count(); ++k)
    if (pages_->widget(k)->isAncestorOf(control)) pages_->setCurrentIndex(k);
  control->setFocus();
  if (auto* edit = qobject_cast<QLineEdit*>(control)) edit->selectAll();
  Beep(BeepKind::Warning);
}

void TSettingsForm::BtnSaveClick() {
  if (ApplyControls(false)) SaveSettings(false, ui_);
}

void TSettingsForm::BtnSaveAsClick() {
  namespace fs = std::filesystem;
  fs::path current(Settings.CfgFileName);
  fs::path folder = current.parent_path();
  // A configuration in the program folder is offered in DataDir instead; appending "" to both
  // paths gives them a trailing separator, so "dir" and "dir/" compare equal.
  if (fs::path(Settings.ProgramDir) / "" == folder / "") folder = Settings.DataDir;
  QFileDialog dialog(this, "Save As", FromLatin1((folder / current.filename()).string()),
                     "Configuration Files (*.cfg);;All FIles  (*.*) (*)");
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("cfg");
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // The old name is restored if the apply fails, so the settings still refer to the old file.
  std::string previous = Settings.CfgFileName;
  Settings.CfgFileName = fs::absolute(ToLatin1(dialog.selectedFiles().front())).string();
  if (!ApplyControls(false)) {
    Settings.CfgFileName = previous;
    return;
  }
  SaveSettings(false, ui_);
  // Reloads the controls, so the caption shows the new file name.
  InitControls();
}

void TSettingsForm::BtnOpenClick() {
  QString file = QFileDialog::getOpenFileName(this, "Open", FromLatin1(Settings.CfgFileName),
                                              "Configuration Files (*.cfg);;All FIles  (*.*) (*)");
  if (file.isEmpty()) return;
  Settings.CfgFileName = std::filesystem::absolute(ToLatin1(file)).string();
  // Reloads the settings from the chosen file; the log and report then take up the names that
  // follow from it.
  LoadSettings(ui_);
  if (Log) Log->UpdateFileName();
  if (Report) Report->SetFileName();
  InitControls();
}

void TSettingsForm::DefaultButtonClick() {
  // Defaults are applied to a copy of the current controls, and only the colour buttons are
  // refreshed from it, so other unsaved edits stay.
  SettingsControls c = Controls();
  SetDefaultColors(c);
  // Color0 to Color6, the seven colour rows on the Environment page.
  for (int k = 0; k < 7; ++k) {
    std::string key = "Color" + std::to_string(k);
    ShowColour(static_cast<QPushButton*>(controls_[key]), int32_t(std::stoul(c.Get(key))));
  }
}

void TSettingsForm::MagCheckBoxClick() {
  controls_["ExtraDigitMag"]->setEnabled(static_cast<QCheckBox*>(controls_["IncludeMag"])->isChecked());
}

}  // namespace qm
