/*
 * The mover verification dialog and its object identification list. Prepare keeps at most
 * kMaxBlinkFrames frames, and Render turns each frame into a zoomed image cut-out, a profile plot
 * and a residual plot, centred on either the object or one chosen frame's position. ShowFrame
 * displays one frame's pictures and nine text lines, and a timer steps through the frames when
 * there is more than one. Browse fills an ObjectIdForm with candidates from OrbitDatabase and
 * copies the chosen designation back into the dialog. FreeImages saves the zoom, centre and blink
 * choices to Settings, and accept refuses a designation that AcceptedDesignation rejects.
 */
#include "quillmere/ui/verify_form.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>

#include "quillmere/core/ccd_image.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/star_measure.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"
#include "quillmere/reduction/mover_verification.h"
#include "quillmere/ui/image_view.h"
#include "quillmere/ui/logic/blink_frames.h"
#include "quillmere/ui/logic/dialog_fields.h"
#include "quillmere/ui/qt_user_interface.h"
#include "quillmere/ui/up_down_edit.h"

namespace qm {
namespace {

// These are fixed pixel sizes of the picture labels; cut-outs and plots are drawn to fit them.
constexpr int kPictureWidth = 265, kPictureHeight = 237;
constexpr int kPlotWidth = 141, kProfileHeight = 165, kResidualHeight = 65;
// These zoom factors are indexed by the Zoom combo's position.
constexpr int kZooms[5] = {1, 2, 4, 6, 8};

// The marking colour is used for the object circle, the profile curve and the residual zero line.
QColor MarkColor() { return SettingColor(uint32_t(Settings.Colors[5])); }

std::string TimeText(double jd) {
  const TSettings& s = Settings;
  // With TimePrecision below 1, the day is shown with 6 decimals and the seconds with one decimal.
  // Otherwise the day has 5 decimals and the seconds are whole.
  const bool fine = s.TimePrecision < 1.0f;
  const CalendarDate date = JDToDate(jd);
  // The day's fraction times 24 gives hours, which are split into hours, minutes and seconds for
  // the UT part.
  const Sexagesimal t = SplitSexagesimal(fine ? 1 : 0, (date.day - std::floor(date.day)) * 24);
  std::string seconds = ZeroPad(std::to_string(t.seconds), 2);
  if (fine) seconds = ZeroPad(FloatToStrFix(1, 1, false, t.seconds + t.fraction), 4);
  return ZeroPad(std::to_string(date.year), 4) + " " + ZeroPad(std::to_string(date.month), 2) + " " +
         ZeroPad(FloatToStrFix(1, fine ? 6 : 5, false, date.day), fine ? 9 : 8) + " (" +
         ZeroPad(std::to_string(t.units), 2) + ":" + ZeroPad(std::to_string(t.minutes), 2) + ":" + seconds + " UT)";
}

// The nine text lines of a frame.
std::vector<std::string> FrameTexts(const VerifyFrame& f) {
  const TSettings& s = Settings;
  const TCCDObj& o = *f.obj;
  const PixelScale scale = PlatePixelScale({f.image->PlateX, f.image->PlateY}, f.image->PixelWidth, f.image->PixelHeight);
  // The first three lines go to the Information box and the other six to the PSF-Fit box,
  // following the label order built in the constructor.
  return {std::filesystem::path(f.image->FileName).filename().string(),
          TimeText(f.image->ObsTime),
          "RA = " + RAToStr(s.ExtraDigit ? 3 : 2, false, o.RA) + "   De = " + DecToStr(s.ExtraDigit ? 2 : 1, false, o.Dec) +
              "   " + std::string(1, s.Color) + " = " + FloatToStrFix(1, s.ExtraDigitMag ? 2 : 1, false, o.Mag),
          "x = " + FloatToStrFix(1, 2, false, o.X),
          "y = " + FloatToStrFix(1, 2, false, o.Y),
          "SNR = " + FloatToStrFix(1, 1, false, o.PeakSNR),
          "Flux = " + std::to_string(std::lround(o.Flux)),
          "FWHM = " + FloatToStrFix(1, 1, false, 2.35482 * o.Sigma * std::sqrt(double(scale.x) * scale.y)) + "\"",
          "Fit RMS = " + (o.FitRMS < 0 ? std::string("n.a.") : FloatToStrFix(1, 3, false, o.FitRMS))};
}

// The cut-out of `f`'s image around (cx, cy): linear between b - 3 sigma and b + 6 sigma of the
// sky there, enlarged by `zoom`, the object circled.
QPixmap CutOut(const VerifyFrame& f, int cx, int cy, int zoom, int radius) {
  const TCCD& image = *f.image;
  const AreaStats sky = AreaStatistics(image, cx, cy, true, radius);
  // The display range is cut to the 16-bit pixel range at both ends.
  const double low = std::max(0.0, std::round(sky.background - 3 * sky.noise));
  const double high = std::min(65535.0, std::round(sky.background + 6 * sky.noise));
  // Width and height are made odd so the centre pixel sits in the middle. For zoom 2: 132×118
  // becomes 131×117, drawn as 262×234 and centred in the 265×237 label.
  int w = kPictureWidth / zoom, h = kPictureHeight / zoom;
  if (w % 2 == 0) --w;
  if (h % 2 == 0) --h;
  QImage picture(w * zoom, h * zoom, QImage::Format_RGB32);
  const bool invert = Settings.InvertDisplay;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      const double v = image.GetPixel(cx - w / 2 + i, cy - h / 2 + j);
      // When the sky has no spread (high ≤ low), every pixel is black before any inversion.
      int g = high > low ? int(std::clamp(std::round(255 * (v - low) / (high - low)), 0.0, 255.0)) : 0;
      if (invert) g = 255 - g;
      const QRgb c = qRgb(g, g, g);
      for (int dy = 0; dy < zoom; ++dy) {
        QRgb* row = reinterpret_cast<QRgb*>(picture.scanLine(j * zoom + dy));
        for (int dx = 0; dx < zoom; ++dx) row[i * zoom + dx] = c;
      }
    }
  QPainter painter(&picture);
  painter.setPen(MarkColor());
  // The object's sub-pixel position is taken relative to the cut-out's corner and scaled by the
  // zoom. For X = cx + 0.5, w = 131 and zoom 2, px = lround(66 × 2) = 132.
  const int px = int(std::lround((f.obj->X - cx + w / 2.0) * zoom));
  const int py = int(std::lround((f.obj->Y - cy + h / 2.0) * zoom));
  // The circle is one pixel larger than the zoomed aperture so it does not cover the aperture's
  // edge.
  const int r = radius * zoom + 1;
  painter.drawEllipse(QPoint(px, py), r, r);
  // The centre cross is drawn only from zoom 4 upward, where a pixel is large enough to hold it.
  if (zoom > 2) {
    painter.drawLine(px - zoom / 2, py, px + zoom / 2, py);
    painter.drawLine(px, py - zoom / 2, px, py + zoom / 2);
  }
  return QPixmap::fromImage(picture);
}

PlotInput PlotOf(const VerifyFrame& f, int radius, int height) {
  const TCCDObj& o = *f.obj;
  // Profile and residual plots share these inputs and differ only in height.
  return {f.image, o.X, o.Y, o.Background, o.Amplitude, o.Sigma, radius, kPlotWidth, height};
}

void Dot(QPainter& painter, const PlotDot& dot, QColor color) {
  painter.setPen(color);
  painter.setBrush(color);
  painter.drawEllipse(QPoint(dot.x, dot.y), 2, 2);
}

QPixmap ProfilePicture(const VerifyFrame& f, int radius) {
  QPixmap pixmap(kPlotWidth, kProfileHeight);
  pixmap.fill(Qt::black);
  QPainter painter(&pixmap);
  const ProfilePlot plot = MakeProfilePlot(PlotOf(f, radius, kProfileHeight));
  painter.setPen(QColor(192, 192, 192));
  // Tick marks are drawn between 30 and 34 px above the bottom of the profile.
  for (int x : plot.ticks) painter.drawLine(x, kProfileHeight - 30, x, kProfileHeight - 34);
  painter.setPen(MarkColor());
  for (size_t i = 1; i < plot.curve.size(); ++i)
    painter.drawLine(plot.curve[i - 1].x, plot.curve[i - 1].y, plot.curve[i].x, plot.curve[i].y);
  for (const PlotDot& dot : plot.dots) Dot(painter, dot, Qt::white);
  return pixmap;
}

QPixmap ResidualPicture(const VerifyFrame& f, int radius) {
  QPixmap pixmap(kPlotWidth, kResidualHeight);
  pixmap.fill(Qt::black);
  QPainter painter(&pixmap);
  painter.setPen(MarkColor());
  // The horizontal middle line is the zero level of the residuals.
  painter.drawLine(0, kResidualHeight / 2, kPlotWidth, kResidualHeight / 2);
  for (const PlotDot& dot : MakeResidualPlot(PlotOf(f, radius, kResidualHeight)))
    Dot(painter, dot, dot.clipped ? Qt::yellow : Qt::white);
  return pixmap;
}

QLabel* FixedPicture(int width, int height, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFixedSize(width, height);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet("background: black");
  return label;
}

}  // namespace

// "Object Identification".

ObjectIdForm::ObjectIdForm(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Object Identification");
  setObjectName("ObjectIdForm");
  info_ = new QLabel(this);
  // The table starts with two rows but is set to one right after the headers, so an unfilled list
  // shows a single empty row.
  grid_ = new QTableWidget(2, 7, this);
  grid_->setObjectName("IdGrid");
  static constexpr const char* kTitles[7] = {"Designation", "Packed", "dRA", "dDe", "mag", "Speed", "PA"};
  static constexpr int kWidths[7] = {110, 64, 46, 46, 60, 60, 60};
  for (int c = 0; c < 7; ++c) {
    grid_->setHorizontalHeaderItem(c, new QTableWidgetItem(kTitles[c]));
    grid_->setColumnWidth(c, kWidths[c]);
  }
  grid_->setRowCount(1);
  grid_->verticalHeader()->hide();
  grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid_->setWordWrap(false);
  connect(grid_, &QTableWidget::cellDoubleClicked, this, &ObjectIdForm::accept);
  auto* ok = new QPushButton("OK", this);
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  connect(ok, &QPushButton::clicked, this, &ObjectIdForm::accept);
  connect(cancel, &QPushButton::clicked, this, &ObjectIdForm::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(info_);
  layout->addWidget(grid_, 1);
  layout->addLayout(buttons);
  resize(480, 260);
}

void ObjectIdForm::FillList(const std::string& info, double jd_ut, double ra_h, double dec_deg, float mag_limit) {
  // The wait cursor covers the candidate search and is restored at the end of FillList.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  info_->setText(FromLatin1("Measured Position and Magnitude: " + info));
  std::vector<TIdInfo> found;
  // Without a loaded orbit database, no search runs and the list stays empty.
  if (OrbitDatabase) found = IdentificationCandidates(jd_ut, ra_h, dec_deg, mag_limit, *OrbitDatabase, nullptr);
  // At least one row is kept, so an empty result still shows a blank row.
  grid_->setRowCount(std::max<int>(1, int(found.size())));
  for (size_t r = 0; r < found.size(); ++r) {
    const std::vector<std::string> cells = IdentificationCells(found[r]);
    for (int c = 0; c < 7; ++c) {
      // The designation cell gets a leading space; accept trims it off again.
      auto* item = new QTableWidgetItem(FromLatin1(c == 0 ? " " + cells[size_t(c)] : cells[size_t(c)]));
      if (c > 0) item->setTextAlignment(Qt::AlignCenter);
      grid_->setItem(int(r), c, item);
    }
  }
  if (!found.empty()) grid_->selectRow(0);
  // The listed widths at least; wider where the font needs it.
  const QFontMetrics metrics(grid_->font());
  // Each column widens to its widest text plus 12 px but never drops below its preset width.
  for (int c = 0; c < grid_->columnCount(); ++c)
    for (int r = 0; r < grid_->rowCount(); ++r)
      if (const QTableWidgetItem* item = grid_->item(r, c))
        grid_->setColumnWidth(c, std::max(grid_->columnWidth(c), metrics.horizontalAdvance(item->text()) + 12));
  QApplication::restoreOverrideCursor();
}

void ObjectIdForm::accept() {
  // A current row without an item, such as the blank row, leaves both selected strings empty.
  SelectedName.clear();
  SelectedPacked.clear();
  const int row = grid_->currentRow();
  if (row >= 0 && grid_->item(row, 0)) {
    SelectedName = TrimBoth(ToLatin1(grid_->item(row, 0)->text()));
    SelectedPacked = TrimBoth(ToLatin1(grid_->item(row, 1)->text()));
  }
  QDialog::accept();
}

// The verification dialog.

VerifyForm::VerifyForm(QWidget* parent) : QDialog(parent) {
  setObjectName("VerifyForm");
  picture_ = FixedPicture(kPictureWidth, kPictureHeight, this);
  profile_ = FixedPicture(kPlotWidth, kProfileHeight, this);
  residuals_ = FixedPicture(kPlotWidth, kResidualHeight, this);

  auto* info = new QGroupBox(" Information ", this);
  auto* info_layout = new QVBoxLayout(info);
  auto* fit = new QGroupBox(" PSF- Fit ", this);
  auto* fit_layout = new QVBoxLayout(fit);
  for (int i = 0; i < 9; ++i) {
    info_lines_.push_back(new QLabel(i < 3 ? info : fit));
    (i < 3 ? info_layout : fit_layout)->addWidget(info_lines_.back());
  }

  auto* display = new QGroupBox(" Display ", this);
  zoom_ = new QComboBox(display);
  for (int z : kZooms) zoom_->addItem(QString::number(z) + "x");
  zoom_->setCurrentIndex(VerifyZoomIndex(Settings.VerifyZoom));
  zoom_->setAccessibleName("Zoom");
  center_ = new QComboBox(display);
  center_->setAccessibleName("Center");
  center_label_ = new QLabel("Center", display);
  blink_label_ = new QLabel("Freq. ", display);
  // The blink frequency ranges from 1 to 10 with at most two typed digits; showEvent sets it from
  // Settings.
  blink_ = new UpDownEdit(1, 10, 2, display);
  blink_->SetPosition(10);
  auto* dl = new QGridLayout(display);
  dl->addWidget(new QLabel("Zoom", display), 0, 0);
  dl->addWidget(zoom_, 0, 1);
  dl->addWidget(center_label_, 1, 0);
  dl->addWidget(center_, 1, 1);
  dl->addWidget(blink_label_, 2, 0);
  dl->addWidget(blink_, 2, 1);
  // activated fires only on a user choice, and each choice re-renders every frame.
  connect(zoom_, &QComboBox::activated, this, [this] { Render(); });
  connect(center_, &QComboBox::activated, this, [this] { Render(); });
  connect(blink_, &UpDownEdit::TextChanged, this, &VerifyForm::BlinkChanged);

  auto* design = new QGroupBox(" Object Designation ", this);
  name_ = new QLineEdit(design);
  name_->setReadOnly(true);
  name_->setAccessibleName("Name");
  name_->setMinimumWidth(130);
  auto* browse = new QPushButton("...", design);
  browse->setAccessibleName("Browse");
  browse->setFixedWidth(28);
  designation_ = new QLineEdit(design);
  designation_->setObjectName("DesignationEdit");
  designation_->setAccessibleName("Designation");
  designation_->setMinimumWidth(90);
  auto* gl = new QHBoxLayout(design);
  gl->addWidget(name_);
  gl->addWidget(browse);
  gl->addWidget(designation_);
  // Typing a designation clears the name, so the name only ever shows a choice made through
  // Browse.
  connect(designation_, &QLineEdit::textEdited, name_, &QLineEdit::clear);
  connect(browse, &QPushButton::clicked, this, &VerifyForm::Browse);

  auto* note = new QGroupBox(" Note ", this);
  notes_ = new QComboBox(note);
  notes_->setAccessibleName("Note");
  for (const std::string& text : VerifyNotes(Settings.MPCCode)) notes_->addItem(FromLatin1(text));
  (new QHBoxLayout(note))->addWidget(notes_);

  auto* accept = new QPushButton("&Accept", this);
  accept->setDefault(true);
  auto* reject = new QPushButton("&Reject", this);
  connect(accept, &QPushButton::clicked, this, &VerifyForm::accept);
  // Reject ends the dialog with result 5, which is neither Accepted (1) nor Rejected (0).
  connect(reject, &QPushButton::clicked, this, [this] { done(5); });

  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] {
    // The frames cycle 1-based: with 3 frames the display goes 1 → 2 → 3 → 1.
    if (!frames_.empty()) ShowFrame(frame_ % int(frames_.size()) + 1);
  });

  auto* left = new QVBoxLayout;
  left->addWidget(picture_);
  left->addWidget(info);
  auto* plots = new QVBoxLayout;
  plots->addWidget(profile_);
  plots->addWidget(residuals_);
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addLayout(plots);
  auto* right = new QVBoxLayout;
  right->addWidget(fit);
  right->addWidget(display);
  top->addLayout(right);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(design);
  bottom->addWidget(note);
  bottom->addWidget(accept);
  bottom->addWidget(reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(bottom);
}

VerifyForm::~VerifyForm() { FreeImages(); }

void VerifyForm::Prepare(const std::vector<VerifyFrame>& frames) {
  // Frames beyond kMaxBlinkFrames are dropped.
  frames_.assign(frames.begin(), frames.begin() + std::min<size_t>(frames.size(), kMaxBlinkFrames));
  center_->clear();
  center_->addItem("Object");
  for (size_t n = 1; n <= frames_.size(); ++n) center_->addItem("Pos. " + QString::number(n));
  // The saved centre mode is capped to the last entry. VerifyMode 4 with two frames selects index
  // 2, "Pos. 2".
  center_->setCurrentIndex(std::min(Settings.VerifyMode, center_->count() - 1));
  texts_.clear();
  for (const VerifyFrame& f : frames_) texts_.push_back(FrameTexts(f));
  Render();
}

void VerifyForm::Render() {
  // max(0, …) covers a combo with no selection, which reports -1.
  const int zoom = kZooms[std::max(0, zoom_->currentIndex())];
  const int mode = std::max(0, center_->currentIndex());
  const int radius = Settings.ApertureRadius;
  cutouts_.clear();
  profiles_.clear();
  residual_plots_.clear();
  for (const VerifyFrame& f : frames_) {
    int cx = f.obj->PeakX, cy = f.obj->PeakY;
    // In mode k, each frame is centred on frame k's peak moved by the frames' shift difference, so
    // all cut-outs show the same spot. A trace: k.PeakX 100, k.shift_x 5 and f.shift_x 2 give cx =
    // 103.
    if (mode > 0 && size_t(mode) <= frames_.size()) {
      const VerifyFrame& k = frames_[size_t(mode) - 1];
      cx = int(std::lround(k.obj->PeakX + k.shift_x - f.shift_x));
      cy = int(std::lround(k.obj->PeakY + k.shift_y - f.shift_y));
    }
    cutouts_.push_back(CutOut(f, cx, cy, zoom, radius));
    profiles_.push_back(ProfilePicture(f, radius));
    residual_plots_.push_back(ResidualPicture(f, radius));
  }
  // After any re-render the display restarts at the first frame.
  ShowFrame(1);
}

void VerifyForm::ShowFrame(int frame) {
  if (frames_.empty()) return;
  frame_ = frame;
  // frame is 1-based, and the vectors are 0-based.
  const size_t i = size_t(frame - 1);
  picture_->setPixmap(cutouts_[i]);
  profile_->setPixmap(profiles_[i]);
  residuals_->setPixmap(residual_plots_[i]);
  for (size_t k = 0; k < info_lines_.size(); ++k) info_lines_[k]->setText(FromLatin1(texts_[i][k]));
}

void VerifyForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each show starts at frame 1 and reloads the blink frequency from Settings.
  ShowFrame(1);
  blink_->SetPosition(std::clamp<int>(Settings.BlinkFreq, 1, 10));
  auto select_note = [this](char code) {
    // Every matching note is selected in turn, so the last note starting with the code wins.
    for (int i = 0; i < notes_->count(); ++i)
      if (notes_->itemText(i).startsWith(QChar(code))) notes_->setCurrentIndex(i);
  };
  if (Settings.MPCCode == "E12")
    select_note('Q');
  else if (!frames_.empty() && frames_[0].image->CombinedCount > 1)
    select_note('K');
  const bool several = frames_.size() > 1;
  if (several) {
    // The timer runs only with several frames; a single frame is always centred on its object.
    timer_->start(BlinkInterval(blink_->Position()));
  } else {
    timer_->stop();
    center_->setCurrentIndex(0);
  }
  for (QWidget* w : std::initializer_list<QWidget*>{center_, center_label_, blink_label_, blink_}) w->setEnabled(several);
  // An object without a designation needs one typed before it can be accepted.
  if (designation_->text().trimmed().isEmpty()) designation_->setFocus();
}

void VerifyForm::BlinkChanged(const QString& text) {
  // An empty field is neither accepted nor refused, so the user can clear it and type a new value.
  if (text.isEmpty()) return;
  bool ok = false;
  const int value = text.toInt(&ok);
  // Text that is not a number from 1 to 10 is undone to the last accepted text and selected, with
  // a warning beep.
  if (!ok || value < 1 || value > 10) {
    blink_->Undo();
    blink_->Edit()->setFocus();
    blink_->Edit()->selectAll();
    Beep(BeepKind::Warning);
    return;
  }
  blink_->Accept(value);
  // A stopped timer keeps its state; the new interval applies only while blinking runs.
  if (timer_->isActive()) timer_->setInterval(BlinkInterval(value));
}

void VerifyForm::SetObject(const std::string& name, const std::string& designation) {
  designation_->setText(FromLatin1(designation));
  name_->setText(FromLatin1(name));
}

void VerifyForm::Browse() {
  if (frames_.empty()) return;
  double mags = 0;
  for (const VerifyFrame& f : frames_) mags += f.obj->Mag;
  ObjectIdForm form(this);
  const VerifyFrame& first = frames_[0];
  // info_lines_[2] is the RA/De/magnitude line. The limit is the mean magnitude + 3, so magnitudes
  // 17 and 18 give 20.5.
  form.FillList(ToLatin1(info_lines_[2]->text()), first.image->ObsTime, first.obj->RA, first.obj->Dec,
                float(mags / double(frames_.size()) + 3.0));
  if (form.exec() == QDialog::Accepted) SetObject(form.SelectedName, form.SelectedPacked);
}

void VerifyForm::FreeImages() {
  // After one call frames_ is empty, so the destructor's call does not write Settings a second
  // time.
  if (frames_.empty()) return;
  Settings.VerifyZoom = kZooms[std::max(0, zoom_->currentIndex())];
  // Centre mode and blink are saved only with several frames, since their controls are disabled
  // otherwise.
  if (frames_.size() > 1) {
    Settings.VerifyMode = center_->currentIndex();
    Settings.BlinkFreq = uint8_t(blink_->Position());
  }
  timer_->stop();
  frames_.clear();
  cutouts_.clear();
  profiles_.clear();
  residual_plots_.clear();
  frame_ = 0;
  center_->clear();
}

VerifyAnswer VerifyForm::Answer() const {
  const std::string note = ToLatin1(notes_->currentText());
  // The note code is the first character of the chosen note, or a space when there is no note.
  return {Verdict::Accept, TrimBoth(ToLatin1(designation_->text())), note.empty() ? ' ' : note[0]};
}

void VerifyForm::accept() {
  // A refused designation keeps the dialog open with the text selected for retyping.
  if (!AcceptedDesignation(ToLatin1(designation_->text()))) {
    designation_->setFocus();
    designation_->selectAll();
    Beep(BeepKind::Warning);
    return;
  }
  QDialog::accept();
}

}  // namespace qm
