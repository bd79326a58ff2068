#pragma once
// Paths of lines and cubic Bezier curves: arc length to a chosen error, cutting at a length,
// arrow heads that follow the path, and the shapes the overlays draw. Coordinates are single
// precision; lengths and errors double, in the path's units.
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <vector>

namespace fw {

struct PointF {
  float x = 0, y = 0;
  bool operator==(const PointF&) const = default;
};

// One cubic segment: P0, C1, C2, P3.
struct CubicSegment {
  PointF p0, c1, c2, p3;
};

constexpr double kDefaultMaximumError = 0.1;

// Length of one segment; the halving stops at a fixed depth (error <= 0, huge coordinates).
// NaN in gives NaN.
double lengthOfBezier(const CubicSegment& segment, double maximumError);
// Splits where the part from the start is `length` long; returns the left part's length.
double subdivideBezierAtLength(const CubicSegment& segment, CubicSegment* left, CubicSegment* right,
                               double length, double maximumError);

class BezierPath {
 public:
  enum class Kind { MoveTo, LineTo, CurveTo, ClosePath };
  struct Element {
    Kind kind;
    PointF points[3];  // move and line: [0]; curve: control 1, control 2, end
  };
  enum class WindingRule { NonZero, EvenOdd };

  // A move right after a move replaces it.
  void moveTo(PointF p);
  void lineTo(PointF p);
  void curveTo(PointF end, PointF control1, PointF control2);
  void closePath();
  const std::vector<Element>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }
  WindingRule windingRule = WindingRule::EvenOdd;
  double lineWidth = 1.0;

  double lengthWithMaximumError(double error) const;
  double length() const { return lengthWithMaximumError(kDefaultMaximumError); }
  // The first L units (a negative L counts as 0); the whole path when it is no longer.
  BezierPath bezierPathByTrimmingToLength(double length, double error = kDefaultMaximumError) const;
  // The path from length L to its end.
  BezierPath bezierPathByTrimmingFromLength(double length, double error = kDefaultMaximumError) const;
  // Appends `other`, leaving out its first element when that is a move.
  void appendBezierPathRemovingInitialMoveToPoint(const BezierPath& other);
  // Open V of arms `length` long at `angleDeg` either side of the path's first units.
  BezierPath bezierPathWithArrowHeadForStartOfLength(double length, double angleDeg) const;
  BezierPath bezierPathWithArrowHeadForEndOfLength(double length, double angleDeg) const;
  BezierPath reversed() const;
  PointF firstPoint() const;  // of a leading move, else (0, 0)

  // Arrow heads closed into triangles and the line between them.
  static BezierPath arrowLineStart(PointF start, PointF end, double headLength = 10.0,
                                   double angleDeg = 15.0);
  void appendBezierPathWithCircleWithCenter(PointF centre, double radius);
  // A closed regular n-gon with its first vertex straight above `origin`; nothing for n <= 0.
  static BezierPath& makePolygonPath(BezierPath& path, int n, PointF origin, double radius);
  // A negative radius counts as 0.
  static BezierPath bezierPathWithRoundRectInRect(QRectF rect, double radius);

 private:
  void appendArc(PointF centre, double radius, double startDeg, double endDeg);
  std::vector<Element> elements_;
};

QRectF NSMakeRectFromCenter(QPointF centre, QPointF corner);
QRectF NSMakeRectFromCorner(QPointF a, QPointF b);

struct Shadow {
  QSizeF offset;
  double blurRadius = 0;
  QColor color;
};
Shadow shadowWithOffset(QSizeF offset, double blurRadius, const QColor& color);

}  // namespace fw
