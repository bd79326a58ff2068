/*
 * Holds two dialogs for a failed reference-star match. RefStarErrorForm shows the error text with
 * three exclusive choices. Its accept checks the star count only for the automatic choice, and
 * Answer turns the checked radio into a MatchErrorAnswer, empty when cancelled. AlignForm keeps an
 * offset that starts at the image centre, plus four text fields; every shift, step, zoom or typed
 * edit ends in Apply, which projects the catalogue and redraws the overlay on the window. Its
 * accept fits the alignment and stays open until at least three pairs fit, and its destructor
 * removes the overlay whatever the outcome.
 */
#include "quillmere/ui/match_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <stdexcept>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/pattern_match.h"
#include "quillmere/core/text_format.h"
#include "quillmere/reduction/match_recovery.h"
#include "quillmere/ui/image_window.h"
#include "quillmere/ui/logic/dialog_fields.h"
#include "quillmere/ui/qt_user_interface.h"

namespace qm {
namespace {

// OK is the default button, so Enter in a line edit accepts; the roles route the buttons to accept
// and reject, which the forms override or inherit.
QDialogButtonBox* OkCancel(QDialog* dialog) {
  auto* box = new QDialogButtonBox(dialog);
  box->addButton("OK", QDialogButtonBox::AcceptRole)->setDefault(true);
  box->addButton("Cancel", QDialogButtonBox::RejectRole);
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  return box;
}

// Field i of AlignForm is parsed and stepped as kAlignFields[i]; this order must match kLabels and
// the v[] indices in Apply.
constexpr AlignField kAlignFields[4] = {AlignField::Magnitude, AlignField::FocalLength, AlignField::PositionAngle,
                                         AlignField::Distortion};

}  // namespace

// "Reference Star Match Error".

RefStarErrorForm::RefStarErrorForm(const MatchErrorInfo& info, QWidget* parent) : QDialog(parent) {
  setWindowTitle("Reference Star Match Error");
  setObjectName("RefStarErrorForm");
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
  QString text = FromLatin1(info.message);
  // Carriage returns become line feeds so the label breaks lines there.
  text.replace('\r', '\n');
  message_ = new QLabel(text, this);
  message_->setAlignment(Qt::AlignCenter);
  auto* group = new QGroupBox(" Continue with...  ", this);
  choices_ = {new QRadioButton("Manual Reference Star Match", group),
              new QRadioButton("Automatic Reference Star Match using", group),
              new QRadioButton("Present (possibly erroneous) Match", group)};
  choices_[0]->setChecked(true);
  stars_ = new QSpinBox(group);
  stars_->setAccessibleName("Stars");
  // The spin runs over the numbers OK accepts.
  stars_->setRange(10, 9999);
  stars_->setSingleStep(10);
  stars_->setValue(std::clamp(info.suggested_stars, 10, 9999));
  // When the present match is not allowed its radio is disabled; manual stays the default.
  choices_[2]->setEnabled(info.present_allowed);
  auto* gl = new QGridLayout(group);
  gl->addWidget(choices_[0], 0, 0, 1, 3);
  gl->addWidget(choices_[1], 1, 0);
  gl->addWidget(stars_, 1, 1);
  gl->addWidget(new QLabel("Stars", group), 1, 2);
  gl->addWidget(choices_[2], 2, 0, 1, 3);
  // Every radio's toggle re-runs EnableStars, so the count can be edited only while the automatic
  // match is checked.
  for (QRadioButton* radio : choices_) connect(radio, &QRadioButton::toggled, this, &RefStarErrorForm::EnableStars);
  EnableStars();
  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(message_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(group);
  layout->addWidget(OkCancel(this));
}

QRadioButton* RefStarErrorForm::Choice(MatchChoice choice) const {
  switch (choice) {
    case MatchChoice::Manual: return choices_[0];
    case MatchChoice::Automatic: return choices_[1];
    case MatchChoice::Present: return choices_[2];
    default: return nullptr;
  }
}

void RefStarErrorForm::EnableStars() { stars_->setEnabled(choices_[1]->isChecked()); }

void RefStarErrorForm::accept() {
  // The number matters only for the automatic match.
  if (choices_[1]->isChecked()) {
    // The spin's cleaned text, not its value, goes through StrToIntFlag and ValidMatchStarCount; a
    // failure keeps the dialog open with the count selected.
    const ParsedInt n = StrToIntFlag(ToLatin1(stars_->cleanText()), false);
    if (!n.ok() || !ValidMatchStarCount(n.value)) {
      stars_->setFocus();
      stars_->selectAll();
      Beep(BeepKind::Warning);
      return;
    }
  }
  QDialog::accept();
}

MatchErrorAnswer RefStarErrorForm::Answer() const {
  // A cancelled or closed dialog gives a default MatchErrorAnswer; a star count is returned only
  // for the automatic match, and 0 otherwise.
  if (result() != QDialog::Accepted) return {};
  if (choices_[1]->isChecked()) return {MatchChoice::Automatic, stars_->value()};
  return {choices_[2]->isChecked() ? MatchChoice::Present : MatchChoice::Manual, 0};
}

// "Align Reference Stars".

AlignForm::AlignForm(const AlignmentRequest& request, ImageWindow* window, UserInterface& ui, QWidget* parent)
    : QDialog(parent), request_(request), window_(window), ui_(ui) {
  setWindowTitle("Align Reference Stars");
  setObjectName("AlignForm");
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  static constexpr const char* kLabels[4] = {"Magnitude", "Focal Length", "Position Angle", "Radial Distortion"};
  static constexpr int kLengths[4] = {5, 7, 5, 10};
  const std::string values[4] = {FloatToStrFix(1, 1, false, request.mag_limit),
                                 FloatToStrFix(1, 1, false, request.focal_length),
                                 FloatToStrFix(1, 1, false, request.position_angle),
                                 FloatToStrFix(1, 3, false, request.distortion)};
  auto* grid = new QGridLayout;
  for (int i = 0; i < 4; ++i) {
    auto* edit = new QLineEdit(FromLatin1(values[i]), this);
    edit->setMaxLength(kLengths[i]);
    edit->setAccessibleName(kLabels[i]);
    fields_[size_t(i)] = edit;
    auto* up = new QPushButton("+", this);
    auto* down = new QPushButton("-", this);
    up->setAccessibleName(QString(kLabels[i]) + " up");
    down->setAccessibleName(QString(kLabels[i]) + " down");
    for (QPushButton* b : {up, down}) b->setFixedWidth(24);
    connect(up, &QPushButton::clicked, this, [this, i] { Step(i, true); });
    connect(down, &QPushButton::clicked, this, [this, i] { Step(i, false); });
    // textEdited fires only on typing, not on setText, so Step calls Apply itself.
    connect(edit, &QLineEdit::textEdited, this, &AlignForm::Apply);
    grid->addWidget(new QLabel(kLabels[i], this), i, 0);
    grid->addWidget(edit, i, 1);
    grid->addWidget(up, i, 2);
    grid->addWidget(down, i, 3);
  }
  // Shift buttons: pressed and held they repeat after 300 ms every 100 ms.
  auto* shifts = new QGridLayout;
  struct ShiftButton {
    const char* name;
    int dx, dy, row, column;
  };
  for (const ShiftButton& s : {ShiftButton{"Up", 0, -1, 0, 1}, ShiftButton{"Down", 0, 1, 2, 1},
                               ShiftButton{"Left", -1, 0, 1, 0}, ShiftButton{"Right", 1, 0, 1, 2}}) {
    auto* button = new QPushButton(s.name, this);
    button->setAutoRepeat(true);
    button->setAutoRepeatDelay(300);
    button->setAutoRepeatInterval(100);
    // With auto-repeat, pressed is emitted again on each repeat and the modifiers are read each
    // time: plain is 1 pixel, Ctrl 10, Ctrl+Shift 30, and Shift alone stays 1.
    connect(button, &QPushButton::pressed, this, [this, s] {
      const Qt::KeyboardModifiers mods = QApplication::keyboardModifiers();
      const int step = (mods & Qt::ControlModifier) ? ((mods & Qt::ShiftModifier) ? 30 : 10) : 1;
      Shift(s.dx * step, s.dy * step);
    });
    shifts->addWidget(button, s.row, s.column);
  }
  auto* zoom_in = new QPushButton("Zoom In", this);
  auto* zoom_out = new QPushButton("Zoom Out", this);
  connect(zoom_in, &QPushButton::clicked, this, [this] { Zoom(true); });
  connect(zoom_out, &QPushButton::clicked, this, [this] { Zoom(false); });
  shifts->addWidget(zoom_in, 0, 3);
  shifts->addWidget(zoom_out, 2, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(shifts);
  layout->addLayout(grid);
  layout->addWidget(OkCancel(this));
  // The overlay starts centred on the image and is drawn at once; without a window or image the
  // form opens empty and Apply does nothing.
  if (window_ && window_->Image()) {
    window_->setFocus();
    offset_x_ = window_->Image()->Width / 2;
    offset_y_ = window_->Image()->Height / 2;
    Apply();
  }
}

// Removes the overlay on OK, Cancel and close alike.
AlignForm::~AlignForm() {
  if (window_) window_->ClearCatalogOverlay();
}

void AlignForm::Apply() {
  if (!window_ || !window_->Image()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const TCCD& image = *window_->Image();
  double v[4];
  // v holds the magnitude limit, focal length, position angle and distortion in kAlignFields
  // order; the last three shape the projection, and the first sets the limit for the stars drawn.
  for (int i = 0; i < 4; ++i) v[i] = AlignFieldValue(kAlignFields[i], ToLatin1(fields_[size_t(i)]->text()));
  ProjectToImage(*request_.catalogue, image.Width, image.Height, request_.ra_h, request_.dec_deg, image.PixelWidth,
                 image.PixelHeight, float(v[1]), float(v[2]), float(v[3]));
  window_->DrawCatalogOverlay(*request_.catalogue, offset_x_, offset_y_, int(request_.capture_radius), float(v[0]));
  QApplication::restoreOverrideCursor();
}

void AlignForm::Shift(int dx, int dy) {
  offset_x_ += dx;
  offset_y_ += dy;
  Apply();
}

void AlignForm::Step(int field, bool up) {
  QLineEdit* edit = fields_[size_t(field)];
  // A field whose text cannot be stepped beeps and keeps its text; either way the text is selected
  // and the overlay redrawn.
  if (const std::optional<std::string> text = StepAlignField(kAlignFields[field], ToLatin1(edit->text()), up))
    edit->setText(FromLatin1(*text));
  else
    Beep(BeepKind::Default);
  edit->selectAll();
  Apply();
}

void AlignForm::Zoom(bool in) {
  if (!window_) return;
  const float zoom = window_->Zoom();
  // Zooming in doubles while the zoom is below 3.9, and zooming out halves while it is above 0.2.
  // From 2, one step in gives 4 and the next beeps; from 0.25, one step out gives 0.125 and the
  // next beeps. Apply redraws in every case.
  if (in ? zoom < 3.9f : zoom > 0.2f)
    window_->SetZoomLevel(in ? zoom * 2 : zoom / 2);
  else
    Beep(BeepKind::Default);
  Apply();
}

void AlignForm::accept() {
  // Only the magnitude field is read again; the fit uses the current offset and the request's
  // capture radius.
  const float limit = float(AlignFieldValue(AlignField::Magnitude, ToLatin1(fields_[0]->text())));
  try {
    const int pairs = FitAlignment(*request_.catalogue, *request_.detections, offset_x_, offset_y_, limit,
                                   request_.capture_radius);
    // Fewer than three star pairs beep and leave the dialog open for another try.
    if (pairs < 3) {
      Beep(BeepKind::Default);
      return;
    }
  } catch (const std::exception& error) {
    // Stars on a line: the fit's own message, and the user moves the overlay again.
    ui_.ShowMessage(MessageKind::Error, "Error", error.what());
    return;
  }
  // On success the window's markings are redrawn before accepting; the destructor then removes the
  // overlay.
  if (window_) window_->DrawMarkings(true);
  QDialog::accept();
}

}  // namespace qm
