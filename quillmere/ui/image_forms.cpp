/*
 * Builds the image dialogs: choosing image files with a zoomable preview, entering an image's
 * mid-exposure date and time, choosing the part of an image to load, and the summary selection.
 * Shared helpers make fixed-width edits, edit groups with unit labels, and OK/Cancel boxes wired
 * to accept and reject. AddImageForm keeps paths_ sorted and row for row equal to its list, loads
 * the current file, and draws a square window of it around the scroll-bar values. ImageParamForm
 * turns its Time value into six text fields and parses them back. Callers read Time and Part after
 * the dialog closes.
 */
#include "quillmere/ui/image_forms.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/ui/image_view.h"
#include "quillmere/core/settings.h"
#include "quillmere/ui/logic/dialog_fields.h"
#include "quillmere/ui/qt_user_interface.h"

namespace qm {
namespace {

// Side of the square preview in pixels; half of it becomes the scroll page step, and divided by
// the magnification it gives the side of the image area shown.
constexpr int kPreviewSize = 200;

// OK is the default button, so Enter accepts the dialog.
QDialogButtonBox* DialogButtons(QDialog* dialog, bool cancel) {
  auto* box = new QDialogButtonBox(dialog);
  box->addButton("OK", QDialogButtonBox::AcceptRole)->setDefault(true);
  if (cancel) box->addButton("Cancel", QDialogButtonBox::RejectRole);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

// The name is both the object name, which what's-this keys on, and the accessible name. The width
// grows with the length: 4 characters give 16 + 36 = 52 pixels.
QLineEdit* Edit(const char* name, int length, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setAccessibleName(name);
  edit->setMaxLength(length);
  edit->setFixedWidth(16 + 9 * length);
  return edit;
}

// A group of edits with unit labels after each.
QGroupBox* EditGroup(const char* title, std::initializer_list<std::pair<QLineEdit*, const char*>> edits,
                     QWidget* parent) {
  auto* group = new QGroupBox(title, parent);
  auto* layout = new QHBoxLayout(group);
  // Each edit is reparented into the group and followed by its unit label; the trailing stretch
  // keeps them packed to the left.
  for (const auto& [edit, unit] : edits) {
    edit->setParent(group);
    layout->addWidget(edit);
    layout->addWidget(new QLabel(FromLatin1(unit), group));
  }
  layout->addStretch();
  return group;
}

}  // namespace

// "Select Images".

AddImageForm::AddImageForm(std::function<std::vector<std::string>()> choose, QWidget* parent)
    : QDialog(parent), choose_(std::move(choose)) {
  setWindowTitle("Select Images");
  setObjectName("AddImageForm");
  auto* images = new QGroupBox(" Images ", this);
  list_ = new QListWidget(images);
  list_->setAccessibleName("Images");
  list_->installEventFilter(this);
  auto* add = new QPushButton("&Add", images);
  auto* remove = new QPushButton("&Remove", images);
  auto* preview = new QPushButton("&Preview", images);
  auto_ = new QCheckBox("Auto", images);
  // The check box mirrors the global AutoPreview both ways: it starts from it and writes each
  // toggle back.
  auto_->setChecked(AutoPreview);
  connect(auto_, &QCheckBox::toggled, this, [](bool on) { AutoPreview = on; });
  connect(add, &QPushButton::clicked, this, [this] {
    // choose_ supplies the file names; an empty callback makes Add do nothing.
    if (choose_) AddFiles(choose_());
  });
  connect(remove, &QPushButton::clicked, this, &AddImageForm::RemoveSelected);
  connect(preview, &QPushButton::clicked, this, &AddImageForm::Preview);
  connect(list_, &QListWidget::itemClicked, this, [this] {
    if (auto_->isChecked()) Preview();
  });
  auto* il = new QGridLayout(images);
  il->addWidget(list_, 0, 0, 5, 1);
  il->addWidget(add, 0, 1);
  il->addWidget(remove, 1, 1);
  il->addWidget(preview, 2, 1);
  il->addWidget(auto_, 3, 1);

  preview_group_ = new QGroupBox("Preview", this);
  preview_ = new QLabel(preview_group_);
  preview_->setFixedSize(kPreviewSize, kPreviewSize);
  horizontal_ = new QScrollBar(Qt::Horizontal, preview_group_);
  vertical_ = new QScrollBar(Qt::Vertical, preview_group_);
  // A change of either scroll value redraws the preview.
  for (QScrollBar* bar : {horizontal_, vertical_}) {
    bar->setPageStep(10);
    connect(bar, &QScrollBar::valueChanged, this, &AddImageForm::DrawPreview);
  }
  auto* magnify = new QPushButton("+", preview_group_);
  auto* reduce = new QPushButton("-", preview_group_);
  magnify->setAccessibleName("Magnify");
  reduce->setAccessibleName("Reduce");
  connect(magnify, &QPushButton::clicked, this, [this] { Magnify(true); });
  connect(reduce, &QPushButton::clicked, this, [this] { Magnify(false); });
  auto* pl = new QGridLayout(preview_group_);
  pl->addWidget(preview_, 0, 0);
  pl->addWidget(vertical_, 0, 1);
  pl->addWidget(horizontal_, 1, 0);
  auto* zoom = new QHBoxLayout;
  zoom->addWidget(magnify);
  zoom->addWidget(reduce);
  pl->addLayout(zoom, 2, 0);

  auto* top = new QHBoxLayout;
  top->addWidget(images, 1);
  top->addWidget(preview_group_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(DialogButtons(this, true));
  // picture_ is still null here, so this draws an empty, button-coloured square.
  DrawPreview();
}

void AddImageForm::AddFiles(const std::vector<std::string>& files) {
  // The folder of the first chosen file becomes ImageDir, with a trailing slash.
  if (!files.empty()) Settings.ImageDir = std::filesystem::path(files.front()).parent_path().string() + "/";
  for (auto it = files.rbegin(); it != files.rend(); ++it) {
    // Binary insertion keeps paths_ sorted and equal row for row to the list, and skips
    // duplicates: adding b to {a, c} inserts at row 1.
    const auto at = std::lower_bound(paths_.begin(), paths_.end(), *it);
    if (at != paths_.end() && *at == *it) continue;
    const int row = int(at - paths_.begin());
    paths_.insert(at, *it);
    list_->insertItem(row, FromLatin1(std::filesystem::path(*it).filename().string()));
  }
  // Whenever the list has rows, row 0 becomes current, even when nothing new was added.
  if (list_->count() > 0) {
    list_->setCurrentRow(0);
    if (auto_->isChecked()) Preview();
  }
}

void AddImageForm::RemoveSelected() {
  const int row = list_->currentRow();
  if (row < 0) {
    Beep(BeepKind::Warning);
    return;
  }
  // takeItem only unlinks the item, so it is deleted here; paths_ loses the same row to stay
  // aligned.
  delete list_->takeItem(row);
  paths_.erase(paths_.begin() + row);
  // The selection moves to the next row, or to the last row when the last one was removed.
  if (list_->count() > 0) list_->setCurrentRow(std::min(row, list_->count() - 1));
  if (auto_->isChecked()) Preview();
}

void AddImageForm::Preview() {
  const int row = list_->currentRow();
  // With rows but none current the request is refused with a beep; an empty list clears the
  // preview instead.
  if (row < 0) {
    if (list_->count() > 0) {
      Beep(BeepKind::Default);
      return;
    }
    picture_ = {};
    preview_group_->setTitle("Preview");
    DrawPreview();
    return;
  }
  QtUserInterface ui(this);
  TCCD image;
  LoadImageOptions options = LoadImageOptions::FromSettings();
  options.no_progress = true;
  try {
    // On a load error the message is shown and the previous picture stays.
    image.LoadImage(ui, paths_[size_t(row)], options);
  } catch (const std::exception& error) {
    ui.ShowMessage(MessageKind::Error, "Error", error.what());
    return;
  }
  const TDisplayBitmap& bitmap = image.Bitmap();
  // Each display-bitmap colour goes through SettingColor into a 32-bit RGB pixel.
  picture_ = QImage(bitmap.Width(), bitmap.Height(), QImage::Format_RGB32);
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) picture_.setPixel(x, y, SettingColor(bitmap.ColorAt(x, y)).rgb());
  // The scroll ranges cover the whole image and start at its centre; their values are the centre
  // of the area drawn.
  horizontal_->setRange(0, bitmap.Width());
  vertical_->setRange(0, bitmap.Height());
  horizontal_->setValue(bitmap.Width() / 2);
  vertical_->setValue(bitmap.Height() / 2);
  horizontal_->setPageStep(kPreviewSize / 2);
  vertical_->setPageStep(kPreviewSize / 2);
  preview_group_->setTitle(FromLatin1(" " + std::filesystem::path(paths_[size_t(row)]).filename().string() + " "));
  DrawPreview();
}

void AddImageForm::Magnify(bool up) {
  // Magnification runs 1, 2, 4, 8; a step past either end only beeps. The page step halves on each
  // magnify and doubles on each reduce, with 1 as its floor: 100 at 1× becomes 50, 25 and 12 at
  // 8×.
  if (up ? magnification_ == 8 : magnification_ == 1) {
    Beep(BeepKind::Default);
    return;
  }
  magnification_ = up ? magnification_ * 2 : magnification_ / 2;
  for (QScrollBar* bar : {horizontal_, vertical_})
    bar->setPageStep(std::max(1, up ? bar->pageStep() / 2 : bar->pageStep() * 2));
  DrawPreview();
}

void AddImageForm::DrawPreview() {
  QPixmap pixmap(kPreviewSize, kPreviewSize);
  pixmap.fill(palette().button().color());
  if (!picture_.isNull()) {
    // At 4× the side is 50, so a 50×50 area around the scroll values is scaled up to 200×200.
    const int side = kPreviewSize / magnification_;
    const QRect source(horizontal_->value() - side / 2, vertical_->value() - side / 2, side, side);
    QPainter painter(&pixmap);
    painter.drawImage(pixmap.rect(), picture_, source);
  }
  preview_->setPixmap(pixmap);
}

void AddImageForm::accept() {
  // Fewer than two images are refused with a warning beep, and the dialog stays open.
  if (paths_.size() < 2) {
    Beep(BeepKind::Warning);
    return;
  }
  QDialog::accept();
}

// "Image Parameters".

ImageParamForm::ImageParamForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Image Parameters");
  setObjectName("ImageParamForm");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // A TimePrecision under one second gives the seconds edit 4 characters, room for tenths such as
  // "12.3".
  const bool tenths = Settings.TimePrecision < 1.0f;
  fields_ = {Edit("YearEdit", 4, this), Edit("MonthEdit", 2, this), Edit("DayEdit", 2, this),
             Edit("HourEdit", 2, this), Edit("MinuteEdit", 2, this), Edit("SecondEdit", tenths ? 4 : 2, this)};
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(EditGroup(" &Date ", {{fields_[0], "y"}, {fields_[1], "m"}, {fields_[2], "d"}}, this));
  layout->addWidget(
      EditGroup(" &Time (Mid Exposure, UT)  ", {{fields_[3], "h"}, {fields_[4], "m"}, {fields_[5], "s"}}, this));
  layout->addWidget(DialogButtons(this, false));
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ImageParamForm::SetTime(double jd) {
  // Time is kept as given; the fields show it formatted, with tenths of seconds when the precision
  // asks for them.
  Time = jd;
  const ImageTimeFields f = FormatImageTime(jd, Settings.TimePrecision < 1.0f);
  for (size_t i = 0; i < 6; ++i) fields_[i]->setText(FromLatin1(f.text[i]));
}

void ImageParamForm::accept() {
  ImageTimeFields f;
  for (size_t i = 0; i < 6; ++i) f.text[i] = ToLatin1(fields_[i]->text());
  // All six fields are parsed together. The first bad one (its index in bad_field) gets the focus
  // with its text selected, and the dialog stays open; on success Time and the global
  // LastImageTime both take the result.
  const ParsedImageTime p = ParseImageTime(f);
  if (p.bad_field >= 0) {
    QLineEdit* field = fields_[size_t(p.bad_field)];
    field->setFocus();
    field->selectAll();
    Beep(BeepKind::Warning);
    return;
  }
  Time = p.jd;
  LastImageTime = Time;
  QDialog::accept();
}

// "Select Part Image".

PartImageForm::PartImageForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Select Part Image");
  setObjectName("PartImageForm");
  auto* group = new QGroupBox(" Selct part of Image to load ", this);
  static constexpr const char* kCaptions[10] = {
      "Complete Image",        "Upper Half",           "Lower Half",          "Left Half",
      "Right Half",            "Upper Left Quadrant",  "Upper Right Quadrant", "Lower Left Quadrant",
      "Lower Right Quadrant",  "Center Quadrant"};
  auto* gl = new QGridLayout(group);
  // The radio index is the part code. Code 0 sits alone on row 5; code k ≥ 1 goes to row (k−1)/2,
  // column (k−1)%2, so 6 (Upper Right Quadrant) lands on row 2, column 1.
  for (int code = 0; code < 10; ++code) {
    radios_[size_t(code)] = new QRadioButton(kCaptions[code], group);
    gl->addWidget(radios_[size_t(code)], code == 0 ? 5 : (code - 1) / 2, code == 0 ? 0 : (code - 1) % 2);
  }
  radios_[0]->setChecked(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(DialogButtons(this, true));
}

void PartImageForm::accept() {
  // Radio buttons sharing a parent are exclusive, so exactly one code is stored.
  for (int code = 0; code < 10; ++code)
    if (radios_[size_t(code)]->isChecked()) Part = code;
  QDialog::accept();
}

void PartImageForm::reject() {
  // Cancel resets Part to 0, the complete image.
  Part = 0;
  QDialog::reject();
}

// The summary selection.

SelectSummaryForm::SelectSummaryForm(QWidget* parent) : QDialog(parent) {
  // The controls are laid out but no pointers to them are kept, so nothing here reads them back.
  setObjectName("SelectSummaryForm");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(EditGroup(" &Date ", {{Edit("YearEdit", 4, this), "y"}, {Edit("MonthEdit", 2, this), "m"},
                                          {Edit("DayEdit", 2, this), "d"}}, this));
  layout->addWidget(EditGroup(" &Time (UT)  ", {{Edit("HourEdit", 2, this), "h"}, {Edit("MinuteEdit", 2, this), "m"},
                                                {Edit("SecondEdit", 2, this), "s"}}, this));
  auto* types = new QGroupBox(" Object Type ", this);
  auto* tl = new QGridLayout(types);
  int n = 0;
  for (const char* type : {"Aten", "Apollo", "Amor", "Hilda", "Trojan", "Centaur", "Plutino", "Resonant TNO",
                           "Cubewano", "Scattered Disk", "Comet", "Main Belt"}) {
    // Twelve types in rows of three: n = 7 goes to row 2, column 1.
    tl->addWidget(new QCheckBox(type, types), n / 3, n % 3);
    ++n;
  }
  layout->addWidget(types);
  layout->addWidget(EditGroup(" &Magnitude ", {{Edit("Uppr Limit", 4, this), "mag"}, {Edit("Lower Limit", 4, this), "mag"}},
                              this));
  layout->addWidget(EditGroup(" &Position ", {{Edit("Minimum Altitude", 2, this), "\xB0"},
                                              {Edit("Galactic Latitude", 2, this), "\xB0"}}, this));
  auto* selection = new QGroupBox(" Minor Planet Selection ", this);
  auto* sl = new QVBoxLayout(selection);
  for (const char* kind : {"Multi-Opp.", "Current 1-Opp.", "Old 1-Opp.", "Critical List", "Numbered (not critical)"})
    sl->addWidget(new QCheckBox(kind, selection));
  layout->addWidget(selection);
  layout->addWidget(DialogButtons(this, true));
}

}  // namespace qm
