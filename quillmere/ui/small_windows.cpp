/*
 * Builds two small top-level windows from labelled rows in one vertical layout each. The about
 * dialog shows the product name, the version, a clickable home-page link, a colour-coded
 * display-mode line and an OK button that accepts it. The splash window is frameless and stays on
 * top, showing the same name rows and a 0..100 progress bar. Both build their rows through one
 * local helper, which names each label so it can be found later. The splash keeps its bar so that
 * SetProgress can move it after construction.
 */
#include "quillmere/ui/small_windows.h"

#include <QDesktopServices>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "quillmere/core/display_map.h"
#include "quillmere/core/text_format.h"

namespace qm {
namespace {

constexpr const char* kHomePage = "https://quillmere.example.org/";
constexpr const char* kMaker = "Astrometry and photometry of CCD images";

// Creates a label owned by parent and gives it an object name so findChild can locate it. It uses
// the text as the accessible name and appends the label to the layout, then returns the label so
// the caller can restyle it.
QLabel* AddLabel(QLayout* layout, QWidget* parent, const QString& text, const char* name) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setAccessibleName(text);
  layout->addWidget(label);
  return label;
}

}  // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
  setWindowTitle("About Quillmere");
  auto* layout = new QVBoxLayout(this);
  QLabel* product = AddLabel(layout, this, "Quillmere", "ProductName");
  QFont big = product->font();
  big.setPointSize(big.pointSize() * 2);
  big.setBold(true);
  product->setFont(big);
  AddLabel(layout, this, QString("Version ") + GetVersionString().c_str(), "Version");
  AddLabel(layout, this, QString(kMaker) + "\nfor amateur astronomers\nminor planets and comets",
           "Maker");
  // The label is created with the bare address, so its accessible name stays the plain URL. Its
  // text becomes an anchor only after the handler is connected, and the handler ignores the link
  // it receives and always opens kHomePage.
  QLabel* url = AddLabel(layout, this, kHomePage, "URLLabel");
  url->setCursor(Qt::PointingHandCursor);
  url->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  connect(url, &QLabel::linkActivated, this, [] { QDesktopServices::openUrl(QUrl(kHomePage)); });
  url->setText(QString("<a href=\"%1\">%1</a>").arg(kHomePage));
  // The same flag picks both the text and the colour: green "8bit DIB" when true, red "24bit DDB"
  // otherwise.
  const bool palette = UseGrayPalette();
  QLabel* mode = AddLabel(layout, this, palette ? "8bit DIB" : "24bit DDB", "BitmapLabel");
  mode->setStyleSheet(palette ? "color: green" : "color: red");
  auto* ok = new QPushButton("OK", this);
  // As the default button, OK is pressed by Enter, and its click accepts the dialog.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
}

SplashWindow::SplashWindow(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      bar_(new QProgressBar(this)) {
  setWindowTitle("Quillmere");
  auto* layout = new QVBoxLayout(this);
  AddLabel(layout, this, "Quillmere", "ProductName");
  AddLabel(layout, this, QString("Version ") + GetVersionString().c_str(), "Version");
  AddLabel(layout, this, kMaker, "Maker");
  AddLabel(layout, this, "Reading MPCOrb Database...", "Label1");
  bar_->setRange(0, 100);
  bar_->setAccessibleName("Progress");
  layout->addWidget(bar_);
  // The size is fixed before centring because the move uses rect(), which must already be the
  // final size. Without a parent the window stays where the window system places it.
  resize(360, 160);
  if (parent) move(parent->geometry().center() - rect().center());
}

// repaint() paints at once instead of queueing an update, so the bar moves while start-up keeps
// this thread busy. QProgressBar ignores values outside 0..100.
void SplashWindow::SetProgress(int percent) {
  bar_->setValue(percent);
  repaint();
}

}  // namespace qm
