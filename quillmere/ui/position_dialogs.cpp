/*
 * Builds the position dialogs and the object browser over the global orbit list. The browser's
 * table model shows the list in pages fetched as the view scrolls, or all filter matches at once
 * after Requery; the browser returns the chosen row's name and packed designation. RaDeForm keeps
 * RA, Dec and ObsTime as its state: SetRaDe writes them to the six text fields, and object lookups
 * recompute them from orbital elements. On accept it parses the fields back and remembers them as
 * the last position. TrackForm adds speed, position angle and stacking mode on the same path, plus
 * a motion-only mode that leaves the position untouched.
 */
#include "quillmere/ui/position_dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/wcs.h"
#include "quillmere/ui/logic/dialog_fields.h"
#include "quillmere/ui/qt_user_interface.h"

namespace qm {
namespace {

// Null when no orbit list is loaded or when it is empty, so callers need only one check for both
// cases.
const OrbitList* Orbits() { return OrbitDatabase && !OrbitDatabase->empty() ? OrbitDatabase.get() : nullptr; }

QLineEdit* NamedEdit(const char* name, int max_length, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setAccessibleName(name);
  edit->setMaxLength(max_length);
  // Sized for the longest allowed text: 30 characters give 286 pixels.
  edit->setFixedWidth(16 + 9 * max_length);
  return edit;
}

QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* box = new QDialogButtonBox(dialog);
  QPushButton* ok = box->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  box->addButton("Cancel", QDialogButtonBox::RejectRole);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

QPushButton* BrowseButton(QWidget* parent) {
  auto* button = new QPushButton("...", parent);
  button->setToolTip("Browse");
  button->setAccessibleName("Browse");
  button->setFixedWidth(28);
  return button;
}

// Returns the line edit's text as a Latin-1 std::string, the form the parsing and lookup helpers
// take.
std::string Text(const QLineEdit* edit) { return ToLatin1(edit->text()); }

// The hourglass over a scan of the orbit list.
struct HourGlass {
  // The cursor is restored when the object leaves scope, also when the scan returns early.
  HourGlass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~HourGlass() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

// The object browser's model.

OrbitListModel::OrbitListModel(const OrbitList* orbits, QObject* parent)
    : QAbstractTableModel(parent), orbits_(orbits) {
  // Without an orbit list the model has no rows, and rowCount, Orbit and canFetchMore all check
  // orbits_ before using it.
  shown_ = orbits_ ? NextPage(0, orbits_->size()) : 0;
}

void OrbitListModel::SetFilters(const std::string& name, const std::string& packed) {
  beginResetModel();
  // Either filter switches to matches_, which holds indices into the orbit list; with both filters
  // empty the model goes back to paging from the first page.
  filtered_ = !name.empty() || !packed.empty();
  matches_.clear();
  if (orbits_ && filtered_) matches_ = FilterOrbits(*orbits_, name, packed);
  shown_ = orbits_ ? NextPage(0, orbits_->size()) : 0;
  endResetModel();
}

const TOrbElem* OrbitListModel::Orbit(int row) const {
  if (row < 0 || row >= rowCount()) return nullptr;
  // The range check through rowCount also covers the dereference, since rowCount is zero without a
  // list.
  return &(*orbits_)[filtered_ ? matches_[size_t(row)] : size_t(row)];
}

int OrbitListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !orbits_) return 0;
  return int(filtered_ ? matches_.size() : shown_);
}
int OrbitListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant OrbitListModel::data(const QModelIndex& index, int role) const {
  const TOrbElem* orbit = Orbit(index.row());
  if (!orbit || role != Qt::DisplayRole) return {};
  return FromLatin1(index.column() == 0 ? orbit->name.view() : orbit->designation.view());
}

QVariant OrbitListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // Column 0 shows the name and column 1 the designation, matching data.
  return section == 0 ? "Designation" : "Packed";
}

bool OrbitListModel::canFetchMore(const QModelIndex& parent) const {
  // Only the unfiltered list pages; filtered results are complete after SetFilters.
  return !parent.isValid() && orbits_ && !filtered_ && shown_ < orbits_->size();
}

void OrbitListModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  const size_t next = NextPage(shown_, orbits_->size());
  // Announces rows shown_ through next minus 1 before counting them, as the view requires.
  beginInsertRows({}, int(shown_), int(next) - 1);
  shown_ = next;
  endInsertRows();
}

// The object browser.

ObjBrowser::ObjBrowser(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Object Browser");
  setObjectName("ObjBrowser");
  setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
  model_ = new OrbitListModel(Orbits(), this);
  grid_ = new QTableView(this);
  grid_->setObjectName("ObjectGrid");
  grid_->setAccessibleName("ObjectGrid");
  grid_->setModel(model_);
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setSelectionMode(QAbstractItemView::SingleSelection);
  grid_->verticalHeader()->hide();
  grid_->verticalHeader()->setDefaultSectionSize(18);
  grid_->setColumnWidth(0, 110);
  grid_->setColumnWidth(1, 65);
  // Starts with the first row selected, so that OK without a click still returns an object.
  if (model_->rowCount() > 0) grid_->selectRow(0);
  connect(grid_, &QTableView::doubleClicked, this, &ObjBrowser::accept);

  auto* filters = new QGroupBox("&Filters", this);
  name_edit_ = NamedEdit("NameEdit", 30, filters);
  design_edit_ = NamedEdit("DesignEdit", 10, filters);
  auto* requery = new QPushButton("Requery", filters);
  requery->setObjectName("BtnRequery");
  auto* fl = new QHBoxLayout(filters);
  fl->addWidget(name_edit_);
  fl->addWidget(design_edit_);
  fl->addWidget(requery);
  // Typing only marks the filters as stale; the query runs on Requery or on OK.
  connect(name_edit_, &QLineEdit::textEdited, this, [this] { filter_edited_ = true; });
  connect(design_edit_, &QLineEdit::textEdited, this, [this] { filter_edited_ = true; });
  connect(requery, &QPushButton::clicked, this, &ObjBrowser::Requery);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(grid_, 1);
  layout->addWidget(filters);
  layout->addWidget(OkCancel(this));
  resize(260, 420);
}

void ObjBrowser::Requery() {
  HourGlass busy;
  // Both filters pass through LookupKey, the same key form the object field uses.
  model_->SetFilters(LookupKey(Text(name_edit_)), LookupKey(Text(design_edit_)));
  if (model_->rowCount() > 0) grid_->selectRow(0);
  filter_edited_ = false;
}

void ObjBrowser::accept() {
  // Pressing OK after typing a filter, without Requery, applies the filter first, so the chosen
  // row comes from the filtered list.
  if (filter_edited_) Requery();
  ResultName.clear();
  ResultPacked.clear();
  // With no current row, Orbit returns null and both results stay empty.
  if (const TOrbElem* orbit = model_->Orbit(grid_->currentIndex().row())) {
    ResultName = TrimBoth(orbit->name.view());
    ResultPacked = TrimBoth(orbit->designation.view());
  }
  QDialog::accept();
}

void ObjBrowser::reject() {
  // Cancelling leaves both results empty, the same as OK with no row.
  ResultName.clear();
  ResultPacked.clear();
  QDialog::reject();
}

// "Coordinates".

RaDeForm::RaDeForm(QWidget* parent) : QDialog(parent) {
  Build("Coordinates");
  if (LoadedImageCount > 0) {
    // The middle loaded image supplies the defaults: with five images, slot 2.
    if (const TCCD* image = ImageSlots[size_t(LoadedImageCount / 2)].get()) SetDefaults(*image);
  } else {
    RA = LastRA;
    Dec = LastDec;
  }
  // The object field starts out unchanged and valid, whatever the defaults did.
  ObjChanged = false;
  ObjValid = true;
  // Inside this constructor the call resolves to RaDeForm::SetRaDe, whatever the final class.
  SetRaDe();
}

void RaDeForm::Build(const char* caption) {
  setWindowTitle(caption);
  setObjectName("RaDeForm");
  static constexpr const char* kNames[6] = {"RahEdit", "RamEdit", "RasEdit", "DedEdit", "DemEdit", "DesEdit"};
  static constexpr int kLengths[6] = {2, 2, 4, 2, 2, 2};
  static constexpr const char* kUnits[6] = {"h", "m", "s", "\xB0", "'", "\""};
  auto* ra_group = new QGroupBox(" &Right Ascension ", this);
  auto* dec_group = new QGroupBox(" &Declination ", this);
  auto* ra_layout = new QHBoxLayout(ra_group);
  auto* dec_layout = new QHBoxLayout(dec_group);
  // Fields 0 to 2 hold the hours, minutes and seconds of RA, and fields 3 to 5 the degrees,
  // minutes and seconds of Dec; the RA seconds allow four characters.
  for (int i = 0; i < 6; ++i) {
    QHBoxLayout* row = i < 3 ? ra_layout : dec_layout;
    fields_[size_t(i)] = NamedEdit(kNames[i], kLengths[i], i < 3 ? ra_group : dec_group);
    row->addWidget(fields_[size_t(i)]);
    row->addWidget(new QLabel(FromLatin1(kUnits[i])));
  }
  ra_layout->addStretch();
  north_ = new QRadioButton("&North", dec_group);
  south_ = new QRadioButton("&South", dec_group);
  north_->setChecked(true);
  dec_layout->addWidget(north_);
  dec_layout->addWidget(south_);
  auto* obj_group = new QGroupBox(" &Object ", this);
  obj_edit_ = new QLineEdit(obj_group);
  obj_edit_->setObjectName("ObjEdit");
  obj_edit_->setAccessibleName("ObjEdit");
  browse_ = BrowseButton(obj_group);
  auto* obj_layout = new QHBoxLayout(obj_group);
  obj_layout->addWidget(obj_edit_);
  obj_layout->addWidget(browse_);
  // Any typing marks the object as needing a lookup and clears an earlier failure.
  connect(obj_edit_, &QLineEdit::textEdited, this, [this] {
    ObjChanged = true;
    ObjValid = true;
  });
  // Leaving the field looks the object up only if it was typed in since the last lookup.
  connect(obj_edit_, &QLineEdit::editingFinished, this, [this] {
    if (ObjChanged) ResolveObject();
  });
  connect(browse_, &QPushButton::clicked, this, [this] {
    ObjBrowser browser(this);
    if (browser.exec() == QDialog::Accepted) {
      obj_edit_->setText(FromLatin1(browser.ResultName));
      if (const OrbitList* orbits = Orbits())
        if (const TOrbElem* orbit = FindByName(*orbits, browser.ResultName)) SetObject(*orbit, ObsTime);
      ObjChanged = false;
      ObjValid = true;
    } else {
      // Cancelling the browser empties the object field.
      obj_edit_->clear();
    }
  });
  // Stays empty in RaDeForm; TrackForm fills it with its motion and stacking controls.
  extra_area_ = new QWidget(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ra_group);
  layout->addWidget(dec_group);
  layout->addWidget(obj_group);
  layout->addWidget(extra_area_);
  layout->addWidget(OkCancel(this));
  // The dialog takes its layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void RaDeForm::SetDefaults(const TCCD& image) {
  ObsTime = image.ObsTime;
  if (image.HasWCS()) {
    // The world coordinates of the centre pixel, at half the width and half the height, take
    // precedence.
    const SkyPlace c = WCSPixelToRaDec(image.WCS, image.Width / 2.0, image.Height / 2.0);
    RA = c.ra_h;
    Dec = c.dec_deg;
  } else if (image.CenterRA >= 0 && image.CenterRA <= 24 && image.CenterDec >= -90 && image.CenterDec <= 90) {
    RA = image.CenterRA;
    Dec = image.CenterDec;
  } else {
    RA = LastRA;
    Dec = LastDec;
  }
  SetRaDe();
}

void RaDeForm::SetPosition(double ra_h, double dec_deg) {
  RA = ra_h;
  Dec = dec_deg;
  SetRaDe();
}

void RaDeForm::SetRaDe() {
  const RaDeFields f = FormatRaDe(RA, Dec);
  // FormatRaDe splits the position into the six field texts and a hemisphere flag for the radio
  // buttons.
  for (size_t i = 0; i < 6; ++i) fields_[i]->setText(FromLatin1(f.text[i]));
  (f.south ? south_ : north_)->setChecked(true);
}

void RaDeForm::SetObject(const TOrbElem& orbit, double jd_ut) {
  const Ephemeris e = ObjectPlace(orbit, jd_ut);
  RA = e.ra_h;
  Dec = e.dec_deg;
  SetRaDe();
}

bool RaDeForm::ResolveObject() {
  const std::string key = LookupKey(Text(obj_edit_));
  // An empty field has nothing to resolve and counts as success.
  if (key.empty()) return true;
  const TOrbElem* orbit = nullptr;
  if (const OrbitList* orbits = Orbits()) {
    HourGlass busy;
    orbit = FindByPrefix(*orbits, key);
  }
  if (!orbit) {
    // On failure the text is selected for retyping and ObjValid is cleared. ObjChanged stays set,
    // so the next editing finish or OK tries again.
    obj_edit_->setFocus();
    obj_edit_->selectAll();
    Beep(BeepKind::Default);
    ObjValid = false;
    return false;
  }
  // A prefix match replaces the typed text with the object's full name.
  obj_edit_->setText(FromLatin1(orbit->name.view()));
  SetObject(*orbit, ObsTime);
  ObjChanged = false;
  return true;
}

void RaDeForm::CheckError(QLineEdit* field) {
  field->setFocus();
  field->selectAll();
  Beep(BeepKind::Warning);
}

bool RaDeForm::AcceptPosition() {
  if (ObjChanged && !ResolveObject()) {
    CheckError(obj_edit_);
    return false;
  }
  RaDeFields f;
  // ParseRaDe reports a bad field by its index, which picks the control to focus.
  for (size_t i = 0; i < 6; ++i) f.text[i] = Text(fields_[i]);
  f.south = south_->isChecked();
  const ParsedRaDe p = ParseRaDe(f);
  if (p.bad_field >= 0) {
    CheckError(fields_[size_t(p.bad_field)]);
    return false;
  }
  RA = p.ra_h;
  Dec = p.dec_deg;
  // Only an accepted position becomes the default for the next form opened without images.
  LastRA = RA;
  LastDec = Dec;
  return true;
}

void RaDeForm::accept() {
  if (AcceptPosition()) QDialog::accept();
}

// "Coordinates, Tracking and Stacking".

TrackForm::TrackForm(QWidget* parent) : RaDeForm(parent) {
  // Built on RaDeForm's controls; its own group boxes go into extra_area_.
  setWindowTitle("Coordinates, Tracking and Stacking");
  setObjectName("TrackForm");
  motion_group_ = new QGroupBox(" Object &Motion ", extra_area_);
  motion_edit_ = NamedEdit("MotionEdit", 6, motion_group_);
  pa_edit_ = NamedEdit("PAEdit", 5, motion_group_);
  motion_browse_ = BrowseButton(motion_group_);
  auto* ml = new QHBoxLayout(motion_group_);
  ml->addWidget(new QLabel("Speed"));
  ml->addWidget(motion_edit_);
  ml->addWidget(new QLabel("\"/min"));
  ml->addWidget(new QLabel("P. A."));
  ml->addWidget(pa_edit_);
  ml->addWidget(new QLabel(FromLatin1("\xB0")));
  ml->addWidget(motion_browse_);
  auto* stack_group = new QGroupBox(" S&tacking ", extra_area_);
  modes_ = {new QRadioButton("&Add", stack_group), new QRadioButton("A&verage", stack_group),
            new QRadioButton("M&edian", stack_group)};
  auto* sl = new QHBoxLayout(stack_group);
  // Laid out as average, median, add, while modes_ keeps the add, average, median order that
  // StackMode 1 to 3 indexes.
  for (QRadioButton* radio : {modes_[1], modes_[2], modes_[0]}) sl->addWidget(radio);
  all_ = new QCheckBox("Apply to all Images", extra_area_);
  all_->hide();
  auto* layout = new QVBoxLayout(extra_area_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(motion_group_);
  layout->addWidget(stack_group);
  layout->addWidget(all_);
  connect(motion_browse_, &QPushButton::clicked, this, [this] {
    ObjBrowser browser(this);
    if (browser.exec() != QDialog::Accepted) return;
    const OrbitList* orbits = Orbits();
    const TOrbElem* orbit = nullptr;
    if (orbits) {
      HourGlass busy;
      // Looked up by packed designation; the position fields are left as they are, and only the
      // motion is filled in.
      orbit = FindByPacked(*orbits, browser.ResultPacked);
    }
    if (!orbit) {
      Beep(BeepKind::Default);
      return;
    }
    const qm::Motion m = CalcMotion(*orbit, ObsTime);
    Motion = m.speed;
    PA = m.pa_deg;
    SetMotion();
  });
  Motion = LastMotion;
  PA = LastPA;
  // A remembered mode out of range is clamped: 0 selects Add and 7 selects Median.
  modes_[size_t(std::clamp<int>(LastStackMode, 1, 3) - 1)]->setChecked(true);
  // Repeats the base constructor's call, which could not reach this override, so that the motion
  // fields are filled too.
  SetRaDe();
}

void TrackForm::showEvent(QShowEvent* event) {
  RaDeForm::showEvent(event);
  // Focus goes to the object field, so typing starts there.
  obj_edit_->setFocus();
}

void TrackForm::SetMotionOnlyMode() {
  MotionOnly = true;
  all_->show();
  all_->setChecked(true);
  motion_browse_->hide();
  // The position fields and hemisphere become read-only; SetRaDe and SetObject then leave RA and
  // Dec unchanged.
  for (QLineEdit* field : fields_) field->setEnabled(false);
  north_->setEnabled(false);
  south_->setEnabled(false);
}

void TrackForm::SetTime(double jd) {
  ObsTime = jd;
  // Julian days begin at noon, so adding half a day puts midnight at a fraction of zero. For a jd
  // ending in .75 the fraction is 0.25, which is 21600 s, shown as 06:00:00.
  const double day = (jd + 0.5) - std::floor(jd + 0.5);
  const long seconds = std::lround(day * 86400);
  char text[32];
  // The % 24 turns a fraction that rounds up to 86400 s into 00:00:00.
  std::snprintf(text, sizeof text, "(%02ld:%02ld:%02ld UT) ", seconds / 3600 % 24, seconds / 60 % 60, seconds % 60);
  motion_group_->setTitle(QString(" Object &Motion ") + text);
}

void TrackForm::SetRaDe() {
  if (!MotionOnly) RaDeForm::SetRaDe();
  if (motion_edit_) SetMotion();
}

void TrackForm::SetMotion() {
  motion_edit_->setText(FromLatin1(FormatSpeed(Motion)));
  // An angle within 0.05 degree of a full turn is stored and shown as 0.
  if (PA >= 359.95) PA = 0;
  pa_edit_->setText(FromLatin1(FormatPA(PA)));
}

void TrackForm::SetObject(const TOrbElem& orbit, double jd_ut) {
  if (!MotionOnly) {
    const Ephemeris e = ObjectPlace(orbit, jd_ut);
    RA = e.ra_h;
    Dec = e.dec_deg;
  }
  // Settings.DeltaT, divided by 86400, is added to the UT time as days before the motion is
  // computed.
  const qm::Motion m = CalcMotion(orbit, jd_ut + Settings.DeltaT / 86400.0);
  Motion = m.speed;
  PA = m.pa_deg;
  SetRaDe();
}

void TrackForm::accept() {
  if (!AcceptPosition()) return;
  const std::optional<double> speed = ParseSpeed(Text(motion_edit_));
  // Each parse failure focuses its field and leaves the dialog open.
  if (!speed) return CheckError(motion_edit_);
  const std::optional<double> pa = ParsePA(Text(pa_edit_));
  if (!pa) return CheckError(pa_edit_);
  Motion = *speed;
  PA = *pa;
  // 1 is add, 2 average and 3 median, each the index in modes_ plus one.
  StackMode = modes_[0]->isChecked() ? 1 : modes_[1]->isChecked() ? 2 : 3;
  LastMotion = Motion;
  LastPA = PA;
  LastStackMode = StackMode;
  // Skips RaDeForm::accept, whose AcceptPosition check has already passed above.
  QDialog::accept();
}

}  // namespace qm
