/*
 * frmWatch lays out the control column over an ImageCanvas that its Viewer draws into, and sends
 * every button press and timer tick through Handle. Handle copies the controls into the Viewer and
 * runs the call, holding back any ViewerError. It then updates the title, Timer1 and the repaint,
 * and only after that passes the error to errorBox. paintEvent shows the canvas image with guide
 * lines converted from twips, and resizeEvent resizes the canvas. Printing records the window as a
 * QPicture and scales it onto one landscape page.
 */
#include "drubelle/watch_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "drubelle/printer_choice.h"
#include "drubelle/start_doc.h"

namespace drubelle {
namespace {

// The column's width of 2200 twips, in whole pixels.
constexpr int kColumnPixels = 2200 / kTwipsPerPixel;
constexpr int kDraftDpi = 96;  // draft quality: the screen's resolution

// The combo is editable with no item selected, so its text starts empty and the items serve only
// as suggestions.
QComboBox* Combo(QWidget* parent, const char* tool_tip = "", const QStringList& items = {}) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);
  combo->addItems(items);
  combo->setCurrentIndex(-1);
  combo->setToolTip(QString::fromLatin1(tool_tip));
  combo->setMinimumWidth(20);
  return combo;
}

// Viewer texts are Latin-1 bytes. ReadControls converts back with toLatin1, which turns characters
// outside Latin-1 into "?".
QString Latin1(const std::string& text) {
  return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

}  // namespace

// canvas_ starts in the window's background colour and is initialised before viewer_, which keeps
// a reference to it. The header declares the two members in that order.
frmWatch::frmWatch(std::filesystem::path catalog, QWidget* parent)
    : QWidget(parent),
      canvas_(palette().color(QPalette::Window)),
      viewer_(canvas_, std::move(catalog)) {
  errorBox = [this](const ViewerError& error) {
    QMessageBox::critical(this, QString::fromLatin1(kProgramTitle), Latin1(ErrorBoxText(error)));
  };
  setWindowTitle(QString::fromLatin1(kProgramTitle));
  QFont small = font();
  small.setPointSize(8);
  setFont(small);
  // The timer is parented to the window, so it is deleted with the window. Its ticks go through
  // Handle just as the buttons do.
  Timer1 = new QTimer(this);
  connect(Timer1, &QTimer::timeout, this, &frmWatch::Timer1_Timer);
  QWidget* column = BuildControlColumn();
  column->move(0, 0);
  // Leaves room for the column plus 160 pixels of drawing, and for the column's full height.
  setMinimumSize(kColumnPixels + 160, column->sizeHint().height());
  // The starting size is 12000 by 7200 twips, the same as drtool's default.
  resize(12000 / kTwipsPerPixel, 7200 / kTwipsPerPixel);
}

QWidget* frmWatch::BuildControlColumn() {
  auto* column = new QWidget(this);
  auto* grid = new QGridLayout(column);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(1);
  auto label = [column](const char* text) { return new QLabel(QString::fromLatin1(text), column); };
  auto button = [this, column](const char* caption, void (frmWatch::*handler)()) {
    auto* b = new QPushButton(QString::fromLatin1(caption), column);
    b->setMinimumWidth(20);  // let the column stretch share the width
    connect(b, &QPushButton::clicked, this, handler);
    return b;
  };
  cboRA = Combo(column);
  cboRARange = Combo(column);
  cboDec = Combo(column);
  cboDecRange = Combo(column);
  cboMagnitude = Combo(column, "Cut-off magnitude");
  cboMagnitude->setEditText(QStringLiteral("6.5"));
  cboIncrement = Combo(column, "Years per step", {"1000", "10000", "100000"});
  cboSteps = Combo(column, "Number of steps");
  cboTimeStep = Combo(column, "Seconds between steps");

  frmFuturePast = new QGroupBox(column);
  optPast = new QRadioButton(QStringLiteral("Past"), frmFuturePast);
  optFuture = new QRadioButton(QStringLiteral("Future"), frmFuturePast);
  optFuture->setChecked(true);
  auto* options = new QHBoxLayout(frmFuturePast);
  options->setContentsMargins(4, 2, 4, 2);
  options->addWidget(optPast);
  options->addWidget(optFuture);
  chkTrack = new QCheckBox(QStringLiteral("Trail"), column);

  cmdLoad = button("&Load stars", &frmWatch::cmdLoad_Click);
  cmdRun = button("&Run", &frmWatch::cmdRun_Click);
  cmdStop = button("&Stop", &frmWatch::cmdStop_Click);
  cmdPrint = button("&Print", &frmWatch::cmdPrint_Click);
  cmdHelp = button("&Help", &frmWatch::cmdHelp_Click);
  cmdExit = button("&Exit", &frmWatch::cmdExit_Click);

  // Each call fills two grid rows: the two labels, then the two combos below them.
  int row = 0;
  auto pair = [&](const char* left, QComboBox* left_combo, const char* right,
                  QComboBox* right_combo) {
    grid->addWidget(label(left), row, 0);
    grid->addWidget(label(right), row++, 1);
    grid->addWidget(left_combo, row, 0);
    grid->addWidget(right_combo, row++, 1);
  };
  auto wide = [&](QWidget* widget) { grid->addWidget(widget, row++, 0, 1, 2); };
  pair("RA (hrs)", cboRA, "Range", cboRARange);
  pair("Dec (degrees)", cboDec, "Range", cboDecRange);
  pair("Magnitude", cboMagnitude, "Steps", cboSteps);
  wide(label("Increment (yrs)"));
  wide(cboIncrement);
  wide(label("Time steps (sec)"));
  wide(cboTimeStep);
  wide(frmFuturePast);
  wide(chkTrack);
  for (auto [left, right] : {std::pair{cmdLoad, cmdRun}, {cmdStop, cmdPrint}, {cmdHelp, cmdExit}}) {
    grid->addWidget(left, row, 0);
    grid->addWidget(right, row++, 1);
  }
  grid->setColumnStretch(0, 3);  // room for "Dec (degrees)"
  grid->setColumnStretch(1, 2);
  // The column is fixed to its size hint, so it keeps that size as the window grows while the
  // drawing fills the window behind it.
  column->setFixedSize(kColumnPixels, column->sizeHint().height());
  return column;
}

Controls frmWatch::ReadControls() const {
  // currentText is the edit text, so typed values are read as well as chosen items.
  auto text = [](const QComboBox* c) { return c->currentText().toLatin1().toStdString(); };
  Controls c;
  c.ra = text(cboRA);
  c.ra_range = text(cboRARange);
  c.dec = text(cboDec);
  c.dec_range = text(cboDecRange);
  c.magnitude = text(cboMagnitude);
  c.increment = text(cboIncrement);
  c.steps = text(cboSteps);
  c.time_step = text(cboTimeStep);
  c.direction = optPast->isChecked() ? Direction::kPast : Direction::kFuture;
  c.trail = chkTrack->isChecked();
  return c;
}

// Texts go into the edit fields, and each combo's item list is left as it is.
void frmWatch::SetControls(const Controls& c) {
  cboRA->setEditText(Latin1(c.ra));
  cboRARange->setEditText(Latin1(c.ra_range));
  cboDec->setEditText(Latin1(c.dec));
  cboDecRange->setEditText(Latin1(c.dec_range));
  cboMagnitude->setEditText(Latin1(c.magnitude));
  cboIncrement->setEditText(Latin1(c.increment));
  cboSteps->setEditText(Latin1(c.steps));
  cboTimeStep->setEditText(Latin1(c.time_step));
  (c.direction == Direction::kPast ? optPast : optFuture)->setChecked(true);
  chkTrack->setChecked(c.trail);
}

void frmWatch::Handle(const std::function<void()>& handler) {
  // The controls are read first, so the handler sees them as they are now.
  viewer_.controls = ReadControls();
  std::optional<ViewerError> failure;
  try {
    handler();
  } catch (const ViewerError& error) {
    // The error is held until the title, timer and drawing reflect the Viewer's state.
    failure = error;
  }
  setWindowTitle(Latin1(viewer_.title()));
  if (std::optional<int> ms = viewer_.timer_interval_ms()) {
    // The timer is started only when it is off or needs a new interval, because start restarts a
    // running timer's countdown.
    if (!Timer1->isActive() || Timer1->interval() != *ms) Timer1->start(*ms);
  } else {
    Timer1->stop();  // before the box: a modal box would let the timer tick again
  }
  update();
  if (failure) errorBox(*failure);
}

void frmWatch::cmdLoad_Click() {
  Handle([this] {
    // The clipboard is replaced only when Load returned text; with a field combo empty, it keeps
    // its contents.
    if (std::optional<std::string> kept = viewer_.Load()) {
      QClipboard* clipboard = QGuiApplication::clipboard();
      clipboard->clear();
      clipboard->setText(Latin1(*kept));
    }
  });
}

void frmWatch::cmdRun_Click() {
  Handle([this] { viewer_.Run(); });
}

void frmWatch::cmdStop_Click() {
  Handle([this] { viewer_.Stop(); });
}

// The Frame is discarded; the window shows what Tick drew on the canvas and the title it set.
void frmWatch::Timer1_Timer() {
  Handle([this] { viewer_.Tick(); });
}

void frmWatch::cmdHelp_Click() {
  Handle([] { StartDoc(QStringLiteral("drubelle.hlp")); });
}

void frmWatch::cmdPrint_Click() {
  Handle([this] {
    // Uses the default printer the first time, and afterwards the printer chosen last.
    if (currentPrinter_.isEmpty()) currentPrinter_ = QPrinterInfo::defaultPrinter().printerName();
    frmPrint(strPrinter_, this).exec();
    // A choice becomes current only when it names an existing printer.
    if (!strPrinter_.isEmpty() && strPrinter_ != currentPrinter_ &&
        !QPrinterInfo::printerInfo(strPrinter_).isNull())
      currentPrinter_ = strPrinter_;
    // If there is no printer at all, error 482 is raised.
    if (currentPrinter_.isEmpty()) throw PrinterError();
    QPrinter printer;
    printer.setPrinterName(currentPrinter_);
    PrintOn(printer);
  });
}

void frmWatch::PrintOn(QPrinter& printer) {
  printer.setPageOrientation(QPageLayout::Landscape);
  printer.setResolution(kDraftDpi);
  // QWidget::render paints a printer through a bitmap; recorded as a picture first, the
  // controls' texts reach the printer as text.
  QPicture picture;
  QPainter recorder(&picture);
  render(&recorder);
  recorder.end();
  QPainter painter;
  // A printer that cannot start gives error 482.
  if (!painter.begin(&printer)) throw PrinterError();
  QRect page = painter.viewport();
  // Fits the window onto the page without distortion: an 800 x 480 window on a 1000 x 700 viewport
  // gives min(1.25, 1.458) = 1.25.
  double scale = std::min(double(page.width()) / width(), double(page.height()) / height());
  painter.scale(scale, scale);
  painter.drawPicture(0, 0, picture);
  if (!painter.end()) throw PrinterError();
}

void frmWatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, canvas_.image());
  painter.setPen(QColor(kOutline.r, kOutline.g, kOutline.b));
  // GuideLines works in twips, so the pixel size is passed in as twips and the lines it returns
  // are divided back into pixels.
  InnerSize size{long(width()) * kTwipsPerPixel, long(height()) * kTwipsPerPixel};
  for (const GuideLine& line : GuideLines(size))
    painter.drawLine(QPointF(line.x1, line.y1) / kTwipsPerPixel,
                     QPointF(line.x2, line.y2) / kTwipsPerPixel);
}

void frmWatch::resizeEvent(QResizeEvent*) {
  // The canvas follows the window's size, and the repaint shows the result.
  canvas_.Resize(size());
  update();
}

}  // namespace drubelle
