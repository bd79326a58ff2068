/*
 * Builds the updater's dialog and runs one update from it. The constructor lays out the variant's
 * four text lines, a group of four octet edits filled from kDefaultControllerAddress, and an
 * OK/Cancel column. OK leads to StartUpdate, which checks every octet first and only then disables
 * the buttons, sets a wait cursor and starts RunUpdate on worker_. The worker posts FinishUpdate
 * back to the dialog's thread, which joins it, restores the cursor and shows the outcome's box;
 * only kFinished accepts the dialog. While worker_ is joinable, Busy() is true, and both reject
 * and closeEvent refuse to end the dialog.
 */
#include "update/address_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <vector>

namespace upd {
namespace {

QString Text(std::string_view utf8) {
  // The view's size bounds the conversion, so the text need not end in a NUL.
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Our own icon: an upward arrow into a chip, drawn at the big and small window-icon sizes.
QIcon UpdaterIcon() {
  QIcon icon;
  for (int size : {16, 32}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes below use 32-unit coordinates; scaling by size/32 draws the same picture at half
    // scale for the 16-pixel pixmap.
    p.scale(size / 32.0, size / 32.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x1f, 0x3a, 0x5f));
    p.drawRoundedRect(QRectF(2, 14, 28, 16), 3, 3);
    p.setBrush(QColor(0xf2, 0xb1, 0x34));
    QPainterPath arrow;
    arrow.moveTo(16, 1);
    arrow.lineTo(26, 11);
    arrow.lineTo(20, 11);
    arrow.lineTo(20, 24);
    arrow.lineTo(12, 24);
    arrow.lineTo(12, 11);
    arrow.lineTo(6, 11);
    arrow.closeSubpath();
    p.drawPath(arrow);
    // Each pixmap is added at its own size, so the icon offers both 16x16 and 32x32.
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

Language SystemUiLanguage() {
  std::vector<std::string> languages;
  // The desktop's UI languages are passed in QLocale's order; LanguageFor makes the choice from
  // that list.
  for (const QString& name : QLocale::system().uiLanguages()) languages.push_back(name.toStdString());
  return LanguageFor(languages);
}

AddressDialog::AddressDialog(const Variant& variant, EmbeddedBlock block, Language language,
                             QWidget* parent)
    : QDialog(parent), variant_(variant), block_(block), language_(language) {
  QString caption = Text(variant.caption);
  // A stand-in block must never reach a real controller: say so where the user looks.
  if (block.test_image) caption += " (test image)";
  setWindowTitle(caption);
  setWindowIcon(UpdaterIcon());

  auto* texts = new QVBoxLayout;
  // The labels stand top to bottom in this order: version, power warning, duration, then the
  // address prompt.
  for (std::string_view line : {variant.version_text, variant.power_warning,
                                variant.duration_text, variant.address_prompt})
    texts->addWidget(new QLabel(Text(line)));

  auto* group = new QGroupBox("IP Address");
  auto* octet_row = new QHBoxLayout(group);
  for (size_t i = 0; i < octets_.size(); ++i) {
    if (i > 0) octet_row->addWidget(new QLabel("."));
    // Each edit starts with one octet of the default address, e.g. edit 1 shows "254".
    octets_[i] = new QLineEdit(QString::number(kDefaultControllerAddress.octets[i]));
    octets_[i]->setMaxLength(3);
    octets_[i]->setAlignment(Qt::AlignRight);
    // The width fits four digit widths plus a margin, although setMaxLength allows only three
    // characters.
    octets_[i]->setFixedWidth(octets_[i]->fontMetrics().horizontalAdvance("0000") + 12);
    octet_row->addWidget(octets_[i]);
  }
  octet_row->addStretch();
  texts->addWidget(group);

  ok_ = new QPushButton("OK");
  ok_->setDefault(true);
  cancel_ = new QPushButton("Cancel");
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  buttons->addStretch();

  auto* layout = new QHBoxLayout(this);
  layout->addLayout(texts, 1);
  layout->addLayout(buttons);
  // With SetFixedSize the dialog takes the layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(ok_, &QPushButton::clicked, this, &AddressDialog::StartUpdate);
  connect(cancel_, &QPushButton::clicked, this, &AddressDialog::reject);
  octets_[0]->setFocus();
  octets_[0]->selectAll();  // typing replaces the address, as Tab does in the other edits
}

AddressDialog::~AddressDialog() {
  // A running worker uses this dialog's members, so the destructor waits for it before they are
  // destroyed.
  if (worker_.joinable()) worker_.join();
}

void AddressDialog::reject() {
  if (!Busy()) QDialog::reject();
}

void AddressDialog::closeEvent(QCloseEvent* event) {
  if (Busy())
    event->ignore();
  else
    QDialog::closeEvent(event);
}

void AddressDialog::StartUpdate() {
  // A second start while worker_ is joinable would assign over a joinable std::thread, which calls
  // std::terminate.
  if (Busy()) return;
  Ipv4Address address{};
  for (size_t i = 0; i < octets_.size(); ++i) {
    // The first octet that fails parsing shows the kBadAddress box and puts the cursor back in
    // that edit. Nothing is connected then. For example, "256" in the third edit fails, and the
    // loop returns before any thread starts.
    auto octet = ParseOctet(octets_[i]->text().toStdString());
    if (!octet) {
      ShowBox(BoxFor(Result::kBadAddress, variant_, language_));
      octets_[i]->setFocus();
      octets_[i]->selectAll();
      return;
    }
    address.octets[i] = *octet;
  }
  SetButtonsEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The worker reads only the const variant_ and block_ plus its own copy of address. Its result
  // comes back through a queued call, so FinishUpdate runs on the dialog's thread, where widgets
  // may be touched.
  worker_ = std::thread([this, address] {
    Outcome outcome = RunUpdate(variant_, block_.bytes, address, kControllerPort, Timeouts{});
    QMetaObject::invokeMethod(this, [this, outcome] { FinishUpdate(outcome); },
                              Qt::QueuedConnection);
  });
}

void AddressDialog::FinishUpdate(Outcome outcome) {
  // Posting this call is the worker's last step, so the join ends at once and leaves worker_
  // non-joinable, which ends Busy().
  worker_.join();
  // The wait cursor ends before the box: Qt's override cursor would otherwise cover it too.
  QApplication::restoreOverrideCursor();
  ShowBox(BoxFor(outcome.result, variant_, language_));
  // Buttons come back before any accept; on failure the dialog stays open with the typed address
  // in place.
  SetButtonsEnabled(true);
  if (outcome.result == Result::kFinished) accept();
}

void AddressDialog::ShowBox(const Box& box) {
  // kError maps to Critical, kWarning to Warning, and any other icon value to no icon.
  const QMessageBox::Icon icon = box.icon == BoxIcon::kError     ? QMessageBox::Critical
                                 : box.icon == BoxIcon::kWarning ? QMessageBox::Warning
                                                                 : QMessageBox::NoIcon;
  QMessageBox message(icon, Text(box.caption), Text(box.text), QMessageBox::Ok, this);
  // exec runs a nested event loop until the box is dismissed, so the caller continues only
  // afterwards.
  message.exec();
}

void AddressDialog::SetButtonsEnabled(bool enabled) {
  ok_->setEnabled(enabled);
  cancel_->setEnabled(enabled);
}

int RunUpdaterProgram(int& argc, char** argv, const Variant& variant, EmbeddedBlock block) {
  QApplication app(argc, argv);
  // String 1 names the application; as the application name (not the display name) it stays
  // out of the window caption.
  QApplication::setApplicationName(Text(variant.english[kAppTitle - 1]));
  AddressDialog dialog(variant, block, SystemUiLanguage());
  dialog.exec();
  // The exit status is 0 whether the dialog was accepted or rejected.
  return 0;
}

}  // namespace upd
