// Object search and the position controls: catalogue look-ups, the object description, the
// name of the object at the position, and the image view's pointer notifications.
#include <QMenu>
#include <QSignalBlocker>
#include <cmath>

#include "fenwarde/browser/app/catalog_window.h"
#include "fenwarde/browser/app/survey_query.h"
#include "fenwarde/browser/core/catalogue.h"
#include "fenwarde/kit/app_helpers.h"
#include "fenwarde/kit/view/small_views.h"

namespace fw {
namespace {

// Reads the pointer position from the notification's userInfo under "point.x" and "point.y" and
// converts both to float.
QPointF notificationPoint(const Notification& n) {
  return QPointF(n.userInfo.value("point.x").toFloat(), n.userInfo.value("point.y").toFloat());
}

// Fixed notation with one decimal, so 12.345 shows as "12.3"; this is used for the RA and Dec
// seconds fields.
QString secondsText(double seconds) { return QString::number(seconds, 'f', 1); }

// The search field's number: what follows a catalogue prefix ("Messier 31" reads 31).
int searchNumber(const QString& text) {
  // Skips everything before the first digit or sign. For "Messier 31" it stops at index 8, and
  // leadingInt("31") gives 31.
  qsizetype start = 0;
  while (start < text.size() && !text[start].isDigit() && text[start] != '-' && text[start] != '+') ++start;
  return leadingInt(text.mid(start));
}

// Indexed by searchTag_ - 1 (1 NGC, 2 Messier, 3 IC), in the same order as kFieldFormats and the
// placeholders; tag 2 with 31 gives "M031".
const char* kDesignationFormats[] = {"NGC%04d", "M%03d", "IC%04d"};
// Stored as the QAction data of each recent-search item, which is how those items are told apart
// from the menu's other entries.
constexpr int kRecentSearchTag = 1001;
constexpr int kMaxRecentSearches = 10;
// The readable form shown in the field and the recent list, e.g. "Messier 31"; it shares its order
// with kDesignationFormats.
const char* kFieldFormats[] = {"NGC %d", "Messier %d", "IC %d"};

}  // namespace

// The preferences are started first, then the Messier catalogue is chosen, the field is reduced to
// its number, that object is searched, and its image is downloaded.
void NGCCatalogWindow::applicationDidFinishLaunching() {
  preferencesWindow_->applicationDidFinishLaunching();
  configureSearchUsingTag(2);
  // Strips any catalogue prefix from the text, so "M 31" becomes "31".
  searchField->setText(QString::number(searchNumber(searchField->text())));
  search();
  downloadImage();
}

void NGCCatalogWindow::configureSearchUsingTag(int tag) {
  // Clamping keeps every [searchTag_ - 1] index inside the three-entry tables; a tag of 7 becomes
  // 3 (IC) and 0 becomes 1 (NGC).
  searchTag_ = std::clamp(tag, 1, 3);
  static const char* placeholders[] = {"NGC number", "Messier number", "IC number"};
  searchField->setPlaceholderText(placeholders[searchTag_ - 1]);
}

void NGCCatalogWindow::searchMenuItemChosen(int tag) {
  configureSearchUsingTag(tag);
  // Recalls the last number searched in the chosen catalogue, so switching to NGC after searching
  // NGC 224 refills "NGC 224".
  const int last = searchTag_ == 1 ? lastNGC_ : searchTag_ == 2 ? lastMessier_ : lastIC_;
  searchField->setText(QString::asprintf(kFieldFormats[searchTag_ - 1], last));
  search();
}

// A recent search shows in the field and selects its catalogue by its first letter; it is not
// searched until the user does.
void NGCCatalogWindow::recentSearchChosen(const QString& title) {
  // N selects NGC and M selects Messier; any other first letter falls to IC.
  configureSearchUsingTag(title.startsWith('N') ? 1 : title.startsWith('M') ? 2 : 3);
  searchField->setText(title);
}

void NGCCatalogWindow::addRecentSearch(const QString& title) {
  // Removes an earlier entry with the same title, so a repeated search moves to the top instead of
  // appearing twice.
  for (QAction* item : searchMenu->actions())  // a copy: deleting is safe
    if (item->data().toInt() == kRecentSearchTag && item->text() == title) delete item;
  // The remaining recent items, in menu order with the newest first.
  QList<QAction*> recents;
  for (QAction* item : searchMenu->actions())
    if (item->data().toInt() == kRecentSearchTag) recents << item;
  while (recents.size() >= kMaxRecentSearches) delete recents.takeLast();
  auto* item = new QAction(title, searchMenu);
  item->setData(kRecentSearchTag);
  connect(item, &QAction::triggered, this, [this, title] { recentSearchChosen(title); });
  // Inserting before the first recent puts the newest on top; with no recents, a null "before"
  // appends the item to the end of the menu.
  searchMenu->insertAction(recents.isEmpty() ? nullptr : recents.first(), item);
}

void NGCCatalogWindow::search() {
  // Any number below 1, including an unreadable one, is searched as 1.
  const int n = std::max(searchNumber(searchField->text()), 1);
  const QString designation = QString::asprintf(kDesignationFormats[searchTag_ - 1], n);
  (searchTag_ == 1 ? lastNGC_ : searchTag_ == 2 ? lastMessier_ : lastIC_) = n;
  const NGCEmbellishedCoord object = NGCCatalog::shared().searchTable(designation);
  // An empty name means no match, so the description, the position fields and the recent list stay
  // unchanged.
  if (object.name.isEmpty()) return;
  addRecentSearch(QString::asprintf(kFieldFormats[searchTag_ - 1], n));
  loadDescriptionInto(object, objectText);
  updateDSSInterfaceUsing(object);
}

void NGCCatalogWindow::loadDescriptionInto(const NGCEmbellishedCoord& object, QTextEdit* text) const {
  QString heading = prettify(object.name);
  if (!object.otherName.isEmpty()) heading += " " + object.otherName;
  heading += "\r" + object.commonName;
  const QString type = object.type.isEmpty() ? "---" : object.type;
  // The size shows "---" only when both diameters are zero; one zero axis still prints, e.g. "5.0
  // x 0.0 arcmin".
  const QString size = object.majorDia == 0 && object.minorDia == 0
                           ? QStringLiteral("---")
                           : QString::asprintf("%.1f x %.1f arcmin", object.majorDia, object.minorDia);
  // Magnitudes above 29 are shown as unknown.
  const QString magnitude = object.magnitude > 29.0 ? QStringLiteral("---") : QString::asprintf("%.1f", object.magnitude);
  const QString all = QStringLiteral("%1\rType: %2\rConstellation: %3\rMagnitude: %4\rSize: %5\r%6")
                          .arg(heading, type, object.constellation, magnitude, size, object.string());
  // The text is built with \r separators and each is turned into a newline before display.
  text->setPlainText(QString(all).replace('\r', '\n'));
  // Selecting all lets the base font and centring apply to the whole text. The later
  // setFontForStrings calls then override matching words, so their order decides which font wins.
  text->selectAll();
  text->setCurrentFont(preferredFont("Verdana", 12));
  text->setAlignment(Qt::AlignHCenter);
  setFontForStrings(text, preferredFont("Verdana Bold", 14), {prettify(object.name)});
  setFontForStrings(text, preferredFont("Verdana Bold", 12),
                    {"Type:", "Constellation:", "Magnitude:", "Size:", "RA:", "Dec:"});
  QStringList small = {"arcmin"};
  if (!object.otherName.isEmpty()) small << object.otherName;
  if (!object.galaxyClassification.isEmpty()) small << object.galaxyClassification;
  setFontForStrings(text, preferredFont("Verdana", 10), small);
  setFontForStrings(text, preferredFont("Verdana Italic", 13), {object.commonName});
  // Moving to the start also drops the whole-text selection.
  text->moveCursor(QTextCursor::Start);
}

void NGCCatalogWindow::updateDSSInterfaceUsing(const NGCCoord& coord) {
  raHours.text->setText(QString::number(coord.raHour()));
  raMinutes.text->setText(QString::number(coord.raMin()));
  raSeconds.text->setText(secondsText(coord.raSec()));
  // Degrees, minutes and seconds are shown unsigned, and the sign goes on the button.
  decDegrees.text->setText(QString::number(std::abs(coord.decDeg())));
  // The sign comes from dec() rather than decDeg(), because an integer degree part of zero, as in
  // -0° 30', carries no sign.
  decDegreesSignButton->setText(coord.dec() < 0 ? "-" : "+");
  decMinutes.text->setText(QString::number(std::abs(coord.decMin())));
  decSeconds.text->setText(secondsText(std::fabs(coord.decSec())));
  refreshDssObjectText();
  synchSecondaryControls();
}

// Rebuilds the coordinate from the seven fields; any button text other than "+" counts as south
// (-1).
NGCCoord NGCCatalogWindow::coordFromDSSInterface() const {
  return NGCCoord::coordWithRaHour(leadingInt(raHours.text->text()), leadingInt(raMinutes.text->text()),
                                   leadingDouble(raSeconds.text->text()),
                                   decDegreesSignButton->text() == "+" ? 1 : -1, leadingInt(decDegrees.text->text()),
                                   leadingInt(decMinutes.text->text()), leadingDouble(decSeconds.text->text()));
}

// Only the field whose stepper sent the change takes its value, with one decimal when the stepper
// has decimals and as a truncated integer otherwise; a typed edit matches no stepper and only
// refreshes.
void NGCCatalogWindow::positionChanged(QObject* sender) {
  for (SteppedField* f : {&raHours, &raMinutes, &raSeconds, &decDegrees, &decMinutes, &decSeconds})
    if (sender == f->stepper)
      f->text->setText(f->stepper->decimals() > 0 ? secondsText(f->stepper->floatValue())
                                                  : QString::number(int(f->stepper->floatValue())));
  refreshDssObjectText();
  synchSecondaryControls();
}

void NGCCatalogWindow::toggleDecSign() {
  decDegreesSignButton->setText(decDegreesSignButton->text() == "+" ? "-" : "+");
  refreshDssObjectText();
  synchSecondaryControls();
}

// Each position change restarts the timer, so the name lookup and the cache check happen in
// refreshTimerFire, not in the change handler.
void NGCCatalogWindow::refreshDssObjectText() { refreshTimer_.start(); }

void NGCCatalogWindow::refreshTimerFire() {
  // The button text is left alone during a download.
  if (!downloading()) downloadButton->setText(dssQueryFoundInCache() ? "Load" : "Download");
  dssObjectText->setPlainText(prettify(NGCCatalog::shared().findObjectNameAtCoord(coordFromDSSInterface())));
  dssObjectText->selectAll();
  dssObjectText->setCurrentFont(preferredFont("Verdana Bold", 14));
  dssObjectText->setAlignment(Qt::AlignHCenter);
  // Shows the word "Vicinity" in a smaller font wherever it appears in the returned name.
  setFontForStrings(dssObjectText, preferredFont("Verdana", 10), {"Vicinity"});
  dssObjectText->moveCursor(QTextCursor::Start);
}

void NGCCatalogWindow::crossHairMouseDown(const Notification& n) {
  // Without a plate solution, clicks cannot be turned into sky positions and are ignored.
  if (!fitser_.hasSolution()) return;
  const QPointF p = notificationPoint(n);
  updateDSSInterfaceUsing(fitser_.convertPixel(p.x(), p.y()));
}

void NGCCatalogWindow::crossHairMouseMoved(const Notification& n) {
  if (!fitser_.hasSolution()) {
    mouseText->clear();
    return;
  }
  const QPointF p = notificationPoint(n);
  // A negative x or y shows the object's own coordinate instead of a pixel's.
  const NGCCoord coord = p.x() < 0 || p.y() < 0 ? fitser_.objectCoord() : fitser_.convertPixel(p.x(), p.y());
  mouseText->setPlainText(coord.description());
  mouseText->setAlignment(Qt::AlignHCenter);
}

void NGCCatalogWindow::handMouseChanged(const Notification& n) {
  // Adjustment only happens while Option is held over a loaded image.
  if (!optionKey() || !imageView_->hasImage()) return;
  // Gives arcminutes per image pixel: a 60 arcmin survey 1200 pixels wide gives 0.05.
  const double s = params_.floatForKey("DSS Image Width arcmin") / imageView_->image().pixelsWide();
  const QPointF p = notificationPoint(n);
  // Mouse-down records the start point and the current camera values, and every later move is
  // measured from them.
  if (n.name == kHandMouseDownNotification) {
    refStartOffset_ = p;
    refAngle_ = leadingDouble(cameraAngle.text->text());
    refRaOffset_ = leadingDouble(cameraHorzOffset.text->text());
    refDecOffset_ = leadingDouble(cameraVertOffset.text->text());
    return;
  }
  if (shiftKey()) {
    const QSizeF size = imageView_->image().pixelsSize();
    // The rotation centre is the image centre shifted by the reference offsets converted from
    // arcmin to pixels.
    const QPointF c(size.width() * 0.5 + refRaOffset_ / s, size.height() * 0.5 + refDecOffset_ / s);
    constexpr double kDegrees = 180 / M_PI;
    // New angle = pointer angle now − pointer angle at the start + starting angle. With the
    // pointer moved from 0° to 90° and a start of 100°, it gives 190°, which wraps to −170°.
    double a = std::atan2(p.y() - c.y(), p.x() - c.x()) * kDegrees + refAngle_ -
               std::atan2(refStartOffset_.y() - c.y(), refStartOffset_.x() - c.x()) * kDegrees;
    if (a < -180) a += 360;
    if (a > 180) a -= 360;
    cameraAngle.text->setText(QString::number(a, 'g', 7));
  } else {
    // Panning adds the pixel drag times the scale, so 100 pixels at 0.05 arcmin per pixel moves
    // the offset by 5 arcmin.
    cameraHorzOffset.text->setText(QString::number(refRaOffset_ + (p.x() - refStartOffset_.x()) * s, 'g', 7));
    cameraVertOffset.text->setText(QString::number(refDecOffset_ + (p.y() - refStartOffset_.y()) * s, 'g', 7));
  }
  // Pushes the edited fields into the steppers and the parameters, then repaints.
  parameterChanged();
}

}  // namespace fw
