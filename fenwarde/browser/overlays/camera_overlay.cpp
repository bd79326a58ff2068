/*
 * Draws the selected camera's field over a plate-solved image on the tertiary render notification.
 * The camera's dictionary gives sensor and guider rectangles and a circle in millimetres, and one
 * transform scales them to view units, turns them by the camera angle and moves them to the
 * pointing offset. The heavy shapes (outline, crosses, dial, arc, arrow head) go through a kept
 * layer along with a serialized recipe of everything they depend on. The labels, dimension arrows
 * and the two information boxes are drawn directly each time. Until loadCameras fills the menu, no
 * camera is selected and nothing draws.
 */
#include "fenwarde/browser/overlays/camera_overlay.h"

#include <QDirIterator>
#include <QFile>
#include <QFontMetricsF>
#include <QtDebug>
#include <array>
#include <cmath>
#include <numbers>

#include "fenwarde/kit/graphics_context.h"
#include "fenwarde/kit/property_list.h"

namespace fw {
namespace {

const QChar kDegree(0x00B0);

// Gives nothing for a file that cannot be opened or whose property-list root is not a dictionary;
// loadCameras relies on this to skip files that are not camera definitions.
std::optional<QVariantMap> readDictionary(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QVariant root = parsePropertyList(file.readAll());
  if (root.userType() != QMetaType::QVariantMap) return std::nullopt;
  return root.toMap();
}

// Text in its font, with the first occurrence of each of `bold` (those not empty) in bold.
std::vector<TextRun> withBold(const QString& text, const QStringList& bold, const QFont& font) {
  // One flag per character; a word that is absent gives index -1, so its loop body never runs.
  std::vector<bool> isBold(size_t(text.size()), false);
  for (const QString& word : bold) {
    const qsizetype at = word.isEmpty() ? -1 : text.indexOf(word);
    for (qsizetype i = at; at >= 0 && i < at + word.size(); ++i) isBold[size_t(i)] = true;
  }
  QFont boldFont = font;
  boldFont.setBold(true);
  std::vector<TextRun> runs;
  // Splits the text into maximal runs of equal flag: flags 0011100 give three runs (plain, bold,
  // plain).
  for (qsizetype i = 0; i < text.size();) {
    qsizetype j = i;
    while (j < text.size() && isBold[size_t(j)] == isBold[size_t(i)]) ++j;
    runs.push_back({text.mid(i, j - i), isBold[size_t(i)] ? boldFont : font});
    i = j;
  }
  return runs;
}

struct Rect {
  float x, y, w, h;
};

// The keys are named after `kind`, e.g. "Sensor origin x"; the rest of the file skips a chip whose
// width or height is zero.
Rect rectangle(const ParamDict& info, const QString& kind) {
  return {info.floatForKey(kind + " origin x"), info.floatForKey(kind + " origin y"),
          info.floatForKey(kind + " size width"), info.floatForKey(kind + " size height")};
}

// Draws `runs` with their box's lower left at `at` in the frame turned by `degrees` about P.
void drawInFrame(GraphicsContext& gc, const std::vector<TextRun>& runs, QPointF at, double degrees, QPointF p) {
  QPainter& painter = gc.painter();
  const QTransform saved = painter.worldTransform();
  // QTransform products apply left to right: the text is turned about its own origin, then moved
  // to P, then mapped by the transform already in place, so `at` is measured in the turned frame
  // centred on P.
  painter.setWorldTransform(QTransform().rotate(degrees) * QTransform::fromTranslate(p.x(), p.y()) * saved);
  drawText(runs, at);
  painter.setWorldTransform(saved);
}

// Copies the shadow with its colour's alpha replaced rather than scaled; no shadow stays none.
std::optional<Shadow> withAlpha(const std::optional<Shadow>& shadow, float alpha) {
  if (!shadow) return std::nullopt;
  Shadow s = *shadow;
  s.color.setAlphaF(alpha);
  return s;
}

// The point at `radius` and `degrees`, measured from +x with cos for x and sin for y.
QPointF polar(double radius, double degrees) {
  const double a = degrees * std::numbers::pi / 180;
  return {radius * std::cos(a), radius * std::sin(a)};
}

}  // namespace

// Example: digit 5 with 24.6 mm and 4096 pixels gives "24.60 mm [4096 pixels]".
QString cameraSideLabel(int digit, float mm, float arcmin, int pixels) {
  switch (digit) {
    case 1: return QString::asprintf("%.2f mm", mm);
    case 2: return QString::asprintf("%.1f arcmin", arcmin);
    case 3: return QString::asprintf("%.2f mm [%.1f arcmin]", mm, arcmin);
    case 4: return QString::asprintf("%d pixels", pixels);
    case 5: return QString::asprintf("%.2f mm [%d pixels]", mm, pixels);
    case 6: return QString::asprintf("%.1f arcmin [%d pixels]", arcmin, pixels);
    case 7: return QString::asprintf("%.2f mm [%.1f arcmin] [%d pixels]", mm, arcmin, pixels);
    default: return {};
  }
}

// The number 1203 gives {1,2,0,3}, and the number 12 pads to "0012", giving {0,0,1,2}; the text
// "12" is not padded and gives {1,2,0,0}, the missing places left 0.
std::array<int, 4> cameraLabelDigits(const QVariant& labels) {
  QString text = labels.toString();
  if (labels.userType() != QMetaType::QString) text = text.rightJustified(4, '0');
  std::array<int, 4> digits{};
  for (int i = 0; i < 4 && i < text.size(); ++i) digits[size_t(i)] = text[i].isDigit() ? text[i].digitValue() : 0;
  return digits;
}

NGCCatalogCamera::NGCCatalogCamera(OverlayContext& context)
    : context_(context),
      subscription_(NotificationCenter::defaultCenter().subscribe(
          kTertiaryRenderNotification, context.renderSender(), [this](const Notification& note) { renderCameraOverlay(note); })) {}

void NGCCatalogCamera::loadCameras() {
  menu_.clear();
  bool userCameras = false, separated = false;
  // The user folder comes first, so a title found there claims the name, and the bundle's file
  // with the same relative name fails the contains check below.
  for (const QString& folder : {userCameraFolder(), bundleCameraFolder()}) {
    const bool bundle = folder == bundleCameraFolder();
    QDirIterator walk(folder, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
      const QString path = walk.next();
      if (!readDictionary(path)) continue;
      // Titles are paths relative to the folder, sub-folders included: "Canon/EOS.xml" gives
      // "Canon/EOS". The extension is cut only when the last dot comes after the last slash, so
      // "v1.0/cam" stays whole.
      const QString relative = path.mid(folder.size() + 1);
      const qsizetype dot = relative.lastIndexOf('.');
      const QString title = dot > relative.lastIndexOf('/') ? relative.left(dot) : relative;
      if (title.isEmpty() || menu_.contains(title)) continue;
      if (!bundle) userCameras = true;
      // The separator goes in once, just before the first bundle camera, and only after a user
      // camera was listed; empty titles are skipped above, so no real entry can look like it.
      if (bundle && userCameras && !separated) {
        menu_ << QString();
        separated = true;
      }
      menu_ << title;
    }
  }
}

QString NGCCatalogCamera::selectedCameraTitle() const {
  const QString id = context_.params->value("Camera ID").toString();
  // A stored ID that is no longer in the menu falls back to the first entry.
  if (!id.isEmpty() && menu_.contains(id)) return id;
  return menu_.isEmpty() ? QString() : menu_.front();
}

QVariantMap NGCCatalogCamera::cameraInfo() {
  const QString title = selectedCameraTitle();
  QVariantMap info = context_.params->value("Camera Info").toMap();
  // The stored info is reused while its "Type" matches the selected title.
  if (info.value("Type").toString() == title) return info;
  info = QVariantMap{{"Type", title}};
  // The user's file wins over the bundle's, as in the menu. When neither reads, the stored info
  // holds only "Type", so later calls match it and do not read again.
  auto file = readDictionary(userCameraFolder() + "/" + title + ".xml");
  if (!file) file = readDictionary(bundleCameraFolder() + "/" + title + ".xml");
  if (file) info.insert(*file);
  else qWarning().noquote() << "Camera Path not found.";
  context_.params->insert("Camera Info", info);
  return info;
}

// The fill is drawn without a shadow in one saved state, and the strokes and head with it in a
// second, so only the lines cast the shadow; the crosses and arc use half the width and the dial a
// quarter.
void NGCCatalogCamera::Base::draw(GraphicsContext& gc) const {
  gc.saveGraphicsState();
  gc.setShadow(std::nullopt);
  gc.setColor(fill);
  gc.fill(outline);
  gc.restoreGraphicsState();
  gc.saveGraphicsState();
  gc.setShadow(shadow);
  gc.setColor(stroke);
  gc.stroke(outline, lineWidth);
  gc.stroke(crosses, lineWidth / 2);
  gc.stroke(dial, lineWidth / 4);
  gc.stroke(arc, lineWidth / 2);
  if (!head.isEmpty()) {
    gc.stroke(head, lineWidth / 2);
    gc.fill(head);
  }
  gc.restoreGraphicsState();
}

void NGCCatalogCamera::drawBase(GraphicsContext& gc, const Base& base) {
  // Where the base can darken the drawn area: its shapes, strokes and shadow.
  const QRectF shapes = base.outline.controlPointRect() | base.dial.controlPointRect() | base.arc.controlPointRect() |
                        base.crosses.controlPointRect() | base.head.controlPointRect();
  // The bounds grow by the room the stroke width and shadow need, so neither is cut off at the
  // layer's edge.
  const double room = drawingRoom(base.lineWidth, base.shadow);
  // The recipe holds every field Base::draw reads, in a fixed order, and goes to the kept layer
  // with the bounds and the drawing callback.
  QByteArray recipe;
  QDataStream write(&recipe, QIODevice::WriteOnly);
  write << base.outline << base.crosses << base.dial << base.arc << base.head << base.fill << base.stroke
        << base.lineWidth;
  appendShadow(write, base.shadow);
  baseLayer_.paint(gc, shapes.adjusted(-room, -room, room, room), recipe,
                   [&](GraphicsContext& into) { base.draw(into); });
}

void NGCCatalogCamera::renderCameraOverlay(const Notification& note) {
  const ParamDict& params = *context_.params;
  const auto in = renderInputs(context_, note);
  GraphicsContext* gc = GraphicsContext::current();
  if (!in || !gc || !params.boolForKey("Camera Overlay BOOL") || !context_.fitser->hasSolution()) return;
  const QString title = selectedCameraTitle();
  const float F = params.floatForKey("Camera Focal Length mm"), Wa = params.floatForKey("DSS Image Width arcmin");
  // No camera, or a focal length or field width that would divide by zero: nothing to place.
  if (title.isEmpty() || !(F > 0) || !(Wa > 0)) return;

  const float Z = in->zoom, LW = in->lineWidth, DF = in->deviceFactor;
  const std::optional<Shadow>& shadow = in->shadow;
  const ParamDict info(cameraInfo());
  const float A = params.floatForKey("Camera Angle"), R = params.floatForKey("Camera Reference Angle"),
              C = params.boolForKey("Camera Angle Correction BOOL") ? float(-context_.fitser->angleCorrection()) : 0.0f,
              H = params.floatForKey("Camera Horz Offset"), V = params.floatForKey("Camera Vert Offset");
  const float Wi = float(context_.fitser->imageSize().width()), Hi = float(context_.fitser->imageSize().height());
  // m is arcminutes per focal-plane millimetre (10800/π arcminutes per radian over F), k is image
  // pixels per arcminute, so s maps millimetres to view units. Example: F = 1000 gives m ≈ 3.44; a
  // 1000-pixel image 60 arcmin wide gives k ≈ 16.7, so at zoom 1, s ≈ 57 view units per mm. T is
  // camera angle plus reference angle less the correction.
  const float m = float(10800 / std::numbers::pi) / F, k = Wi / Wa, s = Z * m * k, T = A + R - C;
  // P is the field centre in view units: the image centre shifted by H and V, which are in
  // arcminutes, since k turns them into pixels.
  const QPointF P(Z * (Wi / 2 + k * H), Z * (Hi / 2 + k * V));
  // Millimetres to view units: scale first, then turn by theta, then move to P.
  const auto place = [&](float theta) {
    return QTransform::fromScale(s, s) * QTransform().rotate(theta) * QTransform::fromTranslate(P.x(), P.y());
  };
  const float L = info.floatForKey("Angle label radius");
  const QColor strokeColour = context_.color("Camera Stroke Color");
  const QFont font = preferredFont("Verdana", std::max(12 * DF, 9.0f));

  const Rect chips[] = {rectangle(info, "Sensor"), rectangle(info, "Guider")};
  QPainterPath outline;
  // With odd-even filling, the area where two shapes overlap (a guider inside the circle, say) is
  // left unfilled instead of filled twice.
  outline.setFillRule(Qt::OddEvenFill);
  for (const Rect& r : chips)
    if (r.w > 0 && r.h > 0) outline.addRect(QRectF(r.x, r.y, r.w, r.h));
  if (const float radius = info.floatForKey("Circle radius"); radius > 0) outline.addEllipse(QPointF(0, 0), radius, radius);
  outline = place(T).map(outline);
  Base base{outline, {}, {}, {}, {}, context_.color("Camera Fill Color"), strokeColour, LW, withAlpha(shadow, 0.3f)};

  // Each chip gets a cross 1 mm long at its centre, built in camera millimetres and then placed by
  // the same transform as the outline.
  for (const Rect& r : chips) {
    if (r.w == 0 || r.h == 0) continue;
    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    base.crosses.moveTo(cx - 0.5, cy);
    base.crosses.lineTo(cx + 0.5, cy);
    base.crosses.moveTo(cx, cy - 0.5);
    base.crosses.lineTo(cx, cy + 0.5);
  }
  base.crosses = place(T).map(base.crosses);

  // The dial stays fixed to the sky: scaled and moved, not turned.
  for (int i = 0; i < 36; ++i) {
    // There are 36 ticks every 10°, each a quarter millimetre long inside the circle of radius L;
    // subtracting C turns them against the correction.
    base.dial.moveTo(polar(L - 0.25, i * 10.0 - C));
    base.dial.lineTo(polar(L, i * 10.0 - C));
  }
  base.dial.addEllipse(QPointF(0, 0), L, L);
  base.dial = (QTransform::fromScale(s, s) * QTransform::fromTranslate(P.x(), P.y())).map(base.dial);

  // The arc from the reference tick to the camera's +y tick, the short way (Qt counts angles
  // clockwise in this y-up frame, hence the signs).
  const QRectF arcBox(-(L - 0.35), -(L - 0.35), 2 * (L - 0.35), 2 * (L - 0.35));
  // The start angle -(90 - A) and sweep -A end at -90, the +y tick; e.g. A = 30 starts at -60 and
  // sweeps -30.
  base.arc.arcMoveTo(arcBox, -(90.0 - A));
  base.arc.arcTo(arcBox, -(90.0 - A), -double(A));
  // Two ticks bracket the arc, one at 90 - A and one at 90, each running from L - 0.85 to L + 0.15
  // mm.
  for (const double angle : {90.0 - A, 90.0}) {
    base.arc.moveTo(polar(L - 0.85, angle));
    base.arc.lineTo(polar(L + 0.15, angle));
  }
  const QTransform turned = place(T);
  base.arc = turned.map(base.arc);
  // The +y tick gets an arrow head only when the angle is more than 2° either way; otherwise head
  // stays empty and Base::draw skips it.
  if (std::fabs(A) > 2.0f) {
    const QPointF inner = turned.map(polar(L - 0.85, 90)), outer = turned.map(polar(L + 0.15, 90));
    BezierPath tick;
    tick.moveTo({float(inner.x()), float(inner.y())});
    tick.lineTo({float(outer.x()), float(outer.y())});
    base.head = toPainterPath(tick.bezierPathWithArrowHeadForEndOfLength(10 * DF, 15));
  }
  drawBase(*gc, base);

  gc->saveGraphicsState();
  gc->setShadow(withAlpha(shadow, 0.3f));
  gc->setColor(strokeColour);
  const std::vector<TextRun> zero{{QStringLiteral("0") + kDegree, font}};
  const double w0 = QFontMetricsF(font).horizontalAdvance(QStringLiteral("0"));
  // The 0° label sits just outside the dial and is centred on the width of "0" alone, so the
  // degree sign hangs to its right; its frame turns by R - C, without the camera angle.
  drawInFrame(*gc, zero, QPointF(-w0 / 2, s * (L + 0.15)), R - C, P);
  const std::vector<TextRun> angle{{QString::asprintf("%+.1f", A) + kDegree, font}};
  const TextBox box = measure(angle);
  // The angle label sits inside the dial on the arc's bisector (R + A/2 - C); under 8° either way
  // it moves a further 0.4 mm in.
  double y = s * (L - 0.2) - box.height - 2;
  if (std::fabs(A) < 8) y -= 0.4 * s;
  drawInFrame(*gc, angle, QPointF(-box.width / 2, y), R + A / 2 - C, P);

  const char* kinds[] = {"Sensor", "Guider"};
  for (int c = 0; c < 2; ++c) {
    const Rect& r = chips[c];
    if (r.w == 0 || r.h == 0) continue;
    // Each chip's own "<kind> labels" value picks what each side shows; a 0 digit draws neither
    // arrow nor label.
    const std::array<int, 4> digits = cameraLabelDigits(info.value(QString(kinds[c]) + " labels"));
    const int pixelsW = info.intForKey(QString(kinds[c]) + " width pixels"),
              pixelsH = info.intForKey(QString(kinds[c]) + " height pixels");
    const float right = r.x + r.w, top = r.y + r.h, gap = 8 * DF;
    // Arrow end points for top, left, bottom and right, in view units around the unturned chip, 8
    // device-scaled units outside it: top and bottom span the width, left and right the height.
    const QPointF ends[4][2] = {{{r.x * s, top * s + gap}, {right * s, top * s + gap}},
                                {{r.x * s - gap, r.y * s}, {r.x * s - gap, top * s}},
                                {{r.x * s, r.y * s - gap}, {right * s, r.y * s - gap}},
                                {{right * s + gap, r.y * s}, {right * s + gap, top * s}}};
    QPainterPath arrows;
    for (int side = 0; side < 4; ++side) {
      if (digits[size_t(side)] == 0) continue;
      const QPointF a = ends[side][0], b = ends[side][1];
      arrows.addPath(toPainterPath(BezierPath::arrowLineStart({float(a.x()), float(a.y())}, {float(b.x()), float(b.y())}, 10 * DF, 15)));
    }
    // The arrows are already scaled by s, so their frame only turns and moves, which keeps the
    // heads at 10 device-scaled units.
    const QTransform arrowFrame = QTransform().rotate(T) * QTransform::fromTranslate(P.x(), P.y());
    gc->stroke(arrowFrame.map(arrows), LW / 2);
    gc->fill(arrowFrame.map(arrows));

    const float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
    for (int side = 0; side < 4; ++side) {
      const bool across = side % 2 == 0;  // top and bottom show the width
      const float mm = across ? r.w : r.h;
      // Arcminutes are mm × m: a 22.3 mm side at F = 1000 gives about 76.7 arcmin, so digit 3
      // reads "22.30 mm [76.7 arcmin]".
      const QString text = cameraSideLabel(digits[size_t(side)], mm, mm * m, across ? pixelsW : pixelsH);
      if (text.isEmpty()) continue;
      const std::vector<TextRun> label{{text, font}};
      const double wt = measure(label).width;
      // Each label's frame turns by side × 90 + T, so its baseline runs along its side; x is the
      // side's centre coordinate in that frame (cx, cy, -cx, -cy) and y lies 12 units past the
      // chip's edge there.
      const QPointF at[4] = {{cx * s - wt / 2, 12 * DF + top * s},
                             {cy * s - wt / 2, 12 * DF - r.x * s},
                             {-cx * s - wt / 2, 12 * DF - r.y * s},
                             {-cy * s - wt / 2, 12 * DF + right * s}};
      drawInFrame(*gc, label, at[side], side * 90.0 + T, P);
    }
  }

  // The information boxes, in the view's frame.
  const QSizeF frame = context_.view->frameSize();
  const double W = frame.width(), Ht = frame.height();
  const QString name = context_.prettyName();
  // Box 1 describes the image centre with the context's name, and box 2 the camera, its angle and
  // the coordinate at the field centre, offset by k·H and k·V pixels.
  const auto text1 = withBold(QStringLiteral("[%1]  %2").arg(name, context_.fitser->objectCoord().description()),
                              {name, "RA:", "Dec:"}, font);
  const auto text2 = withBold(QString("[%1]  Angle: %2%3  %4")
                                  .arg(title, QString::asprintf("%+.1f", A), QString(kDegree),
                                       context_.fitser->objectCoord(k * H, k * V).description()),
                              {title, "Angle:", "RA:", "Dec:"}, font);
  const TextBox t1 = measure(text1), t2 = measure(text2);
  // Both boxes end 4 units from the right edge (18 less 14 of padding); in the y-up view, box 1
  // sits at the top and box 2 at the bottom.
  const QRectF box1(W - 18 * DF - t1.width, Ht - t1.height - 9 * DF, t1.width + 14 * DF, t1.height + 5 * DF);
  const QRectF box2(W - 18 * DF - t2.width, 4 * DF, t2.width + 14 * DF, t2.height + 5 * DF);
  QPainterPath boxes;
  boxes.addRect(box1);
  boxes.addRect(box2);
  gc->saveGraphicsState();
  // The boxes' outline gets a shadow with no offset, at half alpha.
  if (shadow) gc->setShadow(shadowWithOffset(QSizeF(0, 0), shadow->blurRadius, withAlpha(shadow, 0.5f)->color));
  gc->stroke(boxes, LW / 2);
  gc->restoreGraphicsState();
  gc->saveGraphicsState();
  // A half-transparent light grey fill goes under the text, which has a faint shadow of alpha 0.2.
  gc->setColor(QColor::fromRgbF(0.9f, 0.9f, 0.9f, 0.5f));
  gc->fill(boxes);
  gc->setShadow(withAlpha(shadow, 0.2f));
  gc->setColor(strokeColour);
  drawText(text1, QPointF(box1.x() + 7 * DF, box1.y() + 5 * DF));
  drawText(text2, QPointF(box2.x() + 7 * DF, 9 * DF));
  gc->restoreGraphicsState();

  // Ends the state saved before the angle labels; the box states are nested inside it.
  gc->restoreGraphicsState();
}

}  // namespace fw
