/*
 * Stores a path as a list of move, line, curve and close elements, and measures curves by halving
 * them until the control polygon and the chord agree within the error. walk replays the elements
 * with the current point and the subpath start and gives each element its length. Total length,
 * both trims and, through them, the arrow heads are built on walk. A cut inside a curve bisects on
 * t through subdivideBezierAtLength. Arcs, circles and rounded rectangles are assembled from
 * cubics of a quarter turn or less.
 */
#include "fenwarde/kit/bezier_path.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace fw {
namespace {

// Caps the recursion, so an error of 0 or less, or coordinates too large for the halving to
// converge, still ends.
constexpr int kMaxDepth = 24;  // 2^24 pieces: far below any error a float path can resolve

double distance(PointF a, PointF b) {
  // Differences are taken in float; the squares and the root in double.
  const float dx = a.x - b.x, dy = a.y - b.y;
  return std::sqrt(double(dx) * dx + double(dy) * dy);
}

PointF mid(PointF a, PointF b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; }

PointF lerp(PointF a, PointF b, float t) {
  const float s = 1.0f - t;
  return {a.x * s + b.x * t, a.y * s + b.y * t};
}

// de Casteljau at t: the three levels of interpolation give the point on the curve and the control
// points of both halves.
void splitAt(const CubicSegment& c, float t, CubicSegment* left, CubicSegment* right) {
  const PointF ab = lerp(c.p0, c.c1, t), bc = lerp(c.c1, c.c2, t), cd = lerp(c.c2, c.p3, t);
  const PointF abc = lerp(ab, bc, t), bcd = lerp(bc, cd, t), p = lerp(abc, bcd, t);
  *left = {c.p0, ab, abc, p};
  *right = {p, bcd, cd, c.p3};
}

// The true length lies between the chord and the control polygon. Once they differ by at most
// `error`, their mean is returned; otherwise the curve is halved at t = 0.5 and both halves are
// measured. A straight segment with evenly spaced controls has a polygon equal to its chord and
// returns at once.
double lengthAtDepth(const CubicSegment& c, double error, int depth) {
  const double chord = distance(c.p0, c.p3);
  const double polygon = distance(c.p0, c.c1) + distance(c.c1, c.c2) + distance(c.c2, c.p3);
  // NaN coordinates end here instead of recursing.
  if (std::isnan(polygon)) return polygon;
  if (polygon - chord > error && depth < kMaxDepth) {
    const PointF ab = mid(c.p0, c.c1), bc = mid(c.c1, c.c2), cd = mid(c.c2, c.p3);
    const PointF abc = mid(ab, bc), bcd = mid(bc, cd), p = mid(abc, bcd);
    return lengthAtDepth({c.p0, ab, abc, p}, error, depth + 1) +
           lengthAtDepth({p, bcd, cd, c.p3}, error, depth + 1);
  }
  return (chord + polygon) / 2;
}

PointF rotated(PointF p, PointF about, double degrees) {
  const double a = degrees * std::numbers::pi / 180.0;
  const double dx = p.x - about.x, dy = p.y - about.y;
  return {float(about.x + dx * std::cos(a) - dy * std::sin(a)),
          float(about.y + dx * std::sin(a) + dy * std::cos(a))};
}

BezierPath rotatedPath(const BezierPath& path, PointF about, double degrees) {
  BezierPath out;
  for (const auto& e : path.elements()) {
    PointF p[3];
    for (int i = 0; i < 3; ++i) p[i] = rotated(e.points[i], about, degrees);
    switch (e.kind) {
      case BezierPath::Kind::MoveTo: out.moveTo(p[0]); break;
      case BezierPath::Kind::LineTo: out.lineTo(p[0]); break;
      // curveTo takes the end first, so the rotated end p[2] goes before the controls.
      case BezierPath::Kind::CurveTo: out.curveTo(p[2], p[0], p[1]); break;
      case BezierPath::Kind::ClosePath: out.closePath(); break;
    }
  }
  return out;
}

// Walks the elements with the current point and the start of the subpath; `visit` gets each
// element, the point before it, the point after it and its length.
template <class Visit>
void walk(const BezierPath& path, double error, Visit visit) {
  // Both start at (0, 0), so elements before the first move are measured from the origin.
  PointF current, start;
  for (const auto& e : path.elements()) {
    switch (e.kind) {
      case BezierPath::Kind::MoveTo:
        // A move has length 0 and begins a new subpath, whose start a later close returns to.
        visit(e, current, e.points[0], 0.0);
        current = start = e.points[0];
        break;
      case BezierPath::Kind::LineTo:
        visit(e, current, e.points[0], distance(current, e.points[0]));
        current = e.points[0];
        break;
      case BezierPath::Kind::CurveTo:
        visit(e, current, e.points[2],
              lengthOfBezier({current, e.points[0], e.points[1], e.points[2]}, error));
        current = e.points[2];
        break;
      case BezierPath::Kind::ClosePath:
        visit(e, current, start, distance(current, start));
        current = start;
        break;
    }
  }
}

}  // namespace

double lengthOfBezier(const CubicSegment& segment, double maximumError) {
  return lengthAtDepth(segment, maximumError, 0);
}

double subdivideBezierAtLength(const CubicSegment& segment, CubicSegment* left, CubicSegment* right,
                               double length, double maximumError) {
  // Bisection on t: each try splits the curve and measures the left part with half the error, so
  // the estimate is finer than the tolerance.
  float lo = 0, hi = 1, t = 0.5f;
  double len = 0;
  for (;;) {
    splitAt(segment, t, left, right);
    len = lengthOfBezier(*left, maximumError * 0.5);
    if (!(std::fabs(length - len) >= maximumError)) break;  // close enough, or NaN
    float next;
    if (length > len) {
      lo = t;
      next = (hi + t) / 2;
    } else {
      hi = t;
      next = (lo + t) / 2;
    }
    // Stops once float t can no longer change, as happens when `length` lies outside the curve's
    // range and t settles near 0 or 1.
    if (next == t) break;
    t = next;
  }
  return len;
}

void BezierPath::moveTo(PointF p) {
  if (!elements_.empty() && elements_.back().kind == Kind::MoveTo)
    elements_.back().points[0] = p;
  else
    elements_.push_back({Kind::MoveTo, {p}});
}
void BezierPath::lineTo(PointF p) { elements_.push_back({Kind::LineTo, {p}}); }
void BezierPath::curveTo(PointF end, PointF control1, PointF control2) {
  elements_.push_back({Kind::CurveTo, {control1, control2, end}});
}
void BezierPath::closePath() { elements_.push_back({Kind::ClosePath, {}}); }

double BezierPath::lengthWithMaximumError(double error) const {
  double total = 0;
  walk(*this, error, [&](const Element&, PointF, PointF, double l) { total += l; });
  return total;
}

BezierPath BezierPath::bezierPathByTrimmingToLength(double length, double error) const {
  length = std::max(length, 0.0);
  BezierPath out;
  double total = 0;
  bool done = false;
  walk(*this, error, [&](const Element& e, PointF from, PointF to, double l) {
    if (done) return;
    if (e.kind == Kind::MoveTo) {
      out.moveTo(e.points[0]);
      return;
    }
    // `remaining` is taken before this element's length is added. With two lines of 10 and a
    // length of 15, the second gives remaining 5 and total 20, and is cut halfway at f = 0.5.
    const double remaining = length - total;
    total += l;
    // Written so that a NaN total also keeps the element whole.
    if (!(total > length)) {
      out.elements_.push_back(e);
      return;
    }
    // After the cut, every later element, moves included, is ignored; a close that is cut becomes
    // a line toward the subpath start.
    done = true;
    if (e.kind == Kind::CurveTo) {
      CubicSegment left, right;
      subdivideBezierAtLength({from, e.points[0], e.points[1], e.points[2]}, &left, &right,
                              remaining, error);
      out.curveTo(left.p3, left.c1, left.c2);
    } else {
      const float f = l > 0 ? float(remaining / l) : 0.0f;
      out.lineTo({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
    }
  });
  return out;
}

BezierPath BezierPath::bezierPathByTrimmingFromLength(double length, double error) const {
  BezierPath out;
  double total = 0;
  walk(*this, error, [&](const Element& e, PointF from, PointF to, double l) {
    // Every move is kept, and moveTo merges runs of moves, so dropped subpaths leave only their
    // last move.
    if (e.kind == Kind::MoveTo) {
      out.moveTo(e.points[0]);
      return;
    }
    const double before = total;
    total += l;
    // Elements that start past L are copied whole; the one L falls inside is cut and restarted
    // with a move at the cut; earlier ones are dropped. With lines of 10 and 10 and L = 15, the
    // first is dropped and the second becomes a move to its midpoint and a line to its end.
    if (before > length) {
      out.elements_.push_back(e);
    } else if (length < before + l) {
      const double into = length - before;
      if (e.kind == Kind::CurveTo) {
        CubicSegment left, right;
        subdivideBezierAtLength({from, e.points[0], e.points[1], e.points[2]}, &left, &right, into,
                                error);
        out.moveTo(right.p0);
        out.curveTo(right.p3, right.c1, right.c2);
      } else {
        const float f = float(into / l);
        out.moveTo({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
        out.lineTo(to);
      }
    }
  });
  return out;
}

void BezierPath::appendBezierPathRemovingInitialMoveToPoint(const BezierPath& other) {
  auto it = other.elements_.begin();
  // Only one leading move is skipped.
  if (it != other.elements_.end() && it->kind == Kind::MoveTo) ++it;
  elements_.insert(elements_.end(), it, other.elements_.end());
}

PointF BezierPath::firstPoint() const {
  if (!elements_.empty() && elements_.front().kind == Kind::MoveTo) return elements_.front().points[0];
  return {};
}

BezierPath BezierPath::reversed() const {
  // Each subpath walked backwards; a closed subpath stays closed.
  BezierPath out;
  std::vector<Element> sub;
  auto flush = [&] {
    if (sub.empty()) return;
    const bool closed = sub.back().kind == Kind::ClosePath;
    // The close is taken off and added back after the reversed segments, so the closing edge stays
    // implied.
    if (closed) sub.pop_back();
    std::vector<PointF> ends;
    // ends[i] is where element i finishes, so element i runs from ends[i - 1] to ends[i] and is
    // replayed from ends[i] back to ends[i - 1].
    for (const auto& e : sub) ends.push_back(e.kind == Kind::CurveTo ? e.points[2] : e.points[0]);
    out.moveTo(ends.back());
    for (size_t i = sub.size() - 1; i > 0; --i) {
      const Element& e = sub[i];
      // A reversed cubic swaps its two controls.
      if (e.kind == Kind::CurveTo)
        out.curveTo(ends[i - 1], e.points[1], e.points[0]);
      else
        out.lineTo(ends[i - 1]);
    }
    if (closed) out.closePath();
    sub.clear();
  };
  for (const auto& e : elements_) {
    if (e.kind == Kind::MoveTo) flush();
    // A subpath with no leading move gets one at (0, 0), matching the start walk assumes.
    if (sub.empty() && e.kind != Kind::MoveTo) sub.push_back({Kind::MoveTo, {}});
    sub.push_back(e);
  }
  flush();
  return out;
}

BezierPath BezierPath::bezierPathWithArrowHeadForStartOfLength(double length, double angleDeg) const {
  const BezierPath piece = bezierPathByTrimmingToLength(length);
  const PointF apex = firstPoint();
  // The first `length` units are turned by -angle about the path's first point and reversed to run
  // from tip to apex. The same piece turned by +angle is then appended without its move. For a
  // line from (0, 0) to (100, 0) with a length of 10 and 15 degrees, the V runs (9.66, -2.59), (0,
  // 0), (9.66, 2.59).
  BezierPath back = rotatedPath(piece.reversed(), apex, -angleDeg);
  back.appendBezierPathRemovingInitialMoveToPoint(rotatedPath(piece, apex, angleDeg));
  return back;
}

BezierPath BezierPath::bezierPathWithArrowHeadForEndOfLength(double length, double angleDeg) const {
  // Reversing makes the end into the start, so the start-arrow code serves both ends.
  return reversed().bezierPathWithArrowHeadForStartOfLength(length, angleDeg);
}

BezierPath BezierPath::arrowLineStart(PointF start, PointF end, double headLength, double angleDeg) {
  BezierPath line;
  line.moveTo(start);
  line.lineTo(end);
  BezierPath out = line.bezierPathWithArrowHeadForStartOfLength(headLength, angleDeg);
  // Closing joins the two arm tips into a triangle; the line follows as its own subpath, then the
  // end head, which is also closed.
  out.closePath();
  out.elements_.insert(out.elements_.end(), line.elements_.begin(), line.elements_.end());
  BezierPath endHead = line.bezierPathWithArrowHeadForEndOfLength(headLength, angleDeg);
  out.elements_.insert(out.elements_.end(), endHead.elements_.begin(), endHead.elements_.end());
  out.closePath();
  return out;
}

void BezierPath::appendArc(PointF c, double r, double startDeg, double endDeg) {
  // Quarter turns or less, each as one cubic (the usual 4/3 tan(theta/4) handles).
  const double a0 = startDeg * std::numbers::pi / 180, a1 = endDeg * std::numbers::pi / 180;
  // The 1e-9 keeps an exact quarter turn from being split in two by rounding; 0 to 360 gives 4
  // pieces.
  const int pieces = std::max(1, int(std::ceil(std::fabs(a1 - a0) / (std::numbers::pi / 2) - 1e-9)));
  // For a quarter turn, k = 4/3 tan(pi/8), about 0.5523.
  const double step = (a1 - a0) / pieces, k = 4.0 / 3.0 * std::tan(step / 4);
  auto at = [&](double a) { return PointF{float(c.x + r * std::cos(a)), float(c.y + r * std::sin(a))}; };
  // Starts a new subpath when none is open; otherwise draws a line to the arc's start, which is
  // how the rounded rectangle gets its straight sides.
  if (elements_.empty() || elements_.back().kind == Kind::ClosePath)
    moveTo(at(a0));
  else
    lineTo(at(a0));
  for (int i = 0; i < pieces; ++i) {
    const double s = a0 + i * step, e = s + step;
    const PointF p0 = at(s), p3 = at(e);
    // Handles run k·r along the circle's tangent (-sin, cos), forward from the start point and
    // backward from the end point.
    curveTo(p3, {float(p0.x - k * r * std::sin(s)), float(p0.y + k * r * std::cos(s))},
            {float(p3.x + k * r * std::sin(e)), float(p3.y - k * r * std::cos(e))});
  }
}

void BezierPath::appendBezierPathWithCircleWithCenter(PointF centre, double radius) {
  // Built on its own, so it begins with a move whatever this path ends with.
  BezierPath circle;
  circle.appendArc(centre, radius, 0, 360);
  circle.closePath();
  elements_.insert(elements_.end(), circle.elements_.begin(), circle.elements_.end());
}

BezierPath& BezierPath::makePolygonPath(BezierPath& path, int n, PointF origin, double radius) {
  if (n <= 0) return path;
  // i runs up to n, so the first vertex is added again before the close.
  for (int i = 0; i <= n; ++i) {
    // Vertex angles start at 90 degrees: n = 4 with radius 1 about (0, 0) gives (0, 1), (-1, 0),
    // (0, -1), (1, 0) and back to (0, 1).
    const double a = double(i) / n * 2 * std::numbers::pi + std::numbers::pi / 2;
    const PointF p{float(origin.x + radius * std::cos(a)), float(origin.y + radius * std::sin(a))};
    if (i == 0)
      path.moveTo(p);
    else
      path.lineTo(p);
  }
  path.closePath();
  return path;
}

BezierPath BezierPath::bezierPathWithRoundRectInRect(QRectF rect, double radius) {
  // A 100 × 40 rectangle asked for radius 30 gets 20, half its shorter side.
  const double r = std::min(std::max(radius, 0.0), std::min(rect.width(), rect.height()) * 0.5);
  // The inset rectangle's corners are the arc centres. Each appendArc after the first joins the
  // previous arc with a straight side, and closePath adds the last side.
  const QRectF in = rect.adjusted(r, r, -r, -r);
  BezierPath path;
  path.appendArc({float(in.left()), float(in.top())}, r, 180, 270);
  path.appendArc({float(in.right()), float(in.top())}, r, 270, 360);
  path.appendArc({float(in.right()), float(in.bottom())}, r, 0, 90);
  path.appendArc({float(in.left()), float(in.bottom())}, r, 90, 180);
  path.closePath();
  return path;
}

QRectF NSMakeRectFromCenter(QPointF c, QPointF p) {
  // `p` is one corner and the opposite corner is its mirror through `c`: centre (10, 10) and
  // corner (4, 13) give x 4, y 7, width 12, height 6.
  return QRectF(std::min(p.x(), 2 * c.x() - p.x()), std::min(p.y(), 2 * c.y() - p.y()),
                2 * std::fabs(p.x() - c.x()), 2 * std::fabs(p.y() - c.y()));
}

QRectF NSMakeRectFromCorner(QPointF a, QPointF b) {
  // Either pair of opposite corners gives the same rectangle with a non-negative size.
  return QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::fabs(b.x() - a.x()),
                std::fabs(b.y() - a.y()));
}

Shadow shadowWithOffset(QSizeF offset, double blurRadius, const QColor& color) {
  return {offset, blurRadius, color};
}

}  // namespace fw
