/*
 * Unit tests for BezierPath and its helpers, with each expected value worked out by hand from
 * plane geometry and compared within small tolerances. They cover path lengths of lines, squares,
 * circles and rounded rectangles, and the cubic length estimate on straight, looping, huge and NaN
 * input. Further tests cover trimming to and from a length, a second moveTo replacing the first,
 * arrowhead geometry, polygons, and the two rectangle builders.
 */
#include "fenwarde/kit/bezier_path.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace fw {
namespace {

// The result holds two elements: the move and the line.
BezierPath Line(PointF a, PointF b) {
  BezierPath p;
  p.moveTo(a);
  p.lineTo(b);
  return p;
}

TEST(Bezier, LengthsOfSimpleShapes) {
  BezierPath square;
  square.moveTo({0, 0});
  square.lineTo({1, 0});
  square.lineTo({1, 1});
  square.lineTo({0, 1});
  square.closePath();
  // Three drawn unit sides plus the closing side back to the origin.
  EXPECT_DOUBLE_EQ(square.length(), 4.0);
  // A straight cubic: polygon equals chord, no subdivision.
  EXPECT_DOUBLE_EQ(lengthOfBezier({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, 0.1), 3.0);
}

TEST(Bezier, LengthIsCappedAndNanPropagates) {
  // A self-crossing loop whose end is its start; tolerances 0 and -1 must still give a finite
  // length.
  const CubicSegment loop{{0, 0}, {100, 100}, {-100, 100}, {0, 0}};
  EXPECT_TRUE(std::isfinite(lengthOfBezier(loop, 0.0)));
  EXPECT_TRUE(std::isfinite(lengthOfBezier(loop, -1.0)));
  const float huge = 1e30f;
  EXPECT_TRUE(std::isfinite(lengthOfBezier({{0, 0}, {huge, huge}, {-huge, huge}, {0, 1}}, 0.1)));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN in a control point must come out as NaN, not as a finite length.
  EXPECT_TRUE(std::isnan(lengthOfBezier({{0, 0}, {nan, 0}, {1, 1}, {2, 2}}, 0.1)));
}

TEST(Bezier, TrimmingAStraightLine) {
  const BezierPath line = Line({0, 0}, {100, 0});
  const BezierPath head = line.bezierPathByTrimmingToLength(30);
  EXPECT_NEAR(head.length(), 30, 1e-4);
  const BezierPath tail = line.bezierPathByTrimmingFromLength(30);
  EXPECT_NEAR(tail.length(), 70, 1e-4);
  EXPECT_NEAR(tail.firstPoint().x, 30, 1e-4);
  EXPECT_EQ(tail.firstPoint().y, 0);
  // Trimming past the line's length of 100 returns the move and the line unchanged.
  EXPECT_EQ(line.bezierPathByTrimmingToLength(500).elements().size(), 2u);  // whole copy
  const BezierPath beyond = line.bezierPathByTrimmingFromLength(500);
  ASSERT_EQ(beyond.elements().size(), 1u);  // only the move
  EXPECT_EQ(beyond.elements()[0].kind, BezierPath::Kind::MoveTo);
  EXPECT_NEAR(line.bezierPathByTrimmingToLength(-5).length(), 0, 1e-9);  // negative counts as 0
}

TEST(Bezier, AMoveAfterAMoveReplacesIt) {
  BezierPath p;
  p.moveTo({1, 1});
  p.moveTo({2, 2});
  p.lineTo({3, 3});
  ASSERT_EQ(p.elements().size(), 2u);
  EXPECT_EQ(p.firstPoint(), (PointF{2, 2}));
}

TEST(Bezier, ArrowArmsAreTenLongAtFifteenDegrees) {
  const BezierPath arrow = BezierPath::arrowLineStart({0, 0}, {100, 0});
  // Start head: arm end, apex, arm end, close; the line; end head likewise.
  std::vector<PointF> points;
  for (const auto& e : arrow.elements())
    if (e.kind != BezierPath::Kind::ClosePath) points.push_back(e.points[0]);
  ASSERT_EQ(points.size(), 8u);
  // Of the eight points, 1 and 6 are the apexes and the arms flank them: 0 and 2 at the start
  // head, 5 and 7 at the end head, while 3 and 4 are the line's ends.
  const PointF apexes[] = {points[1], points[6]};
  const PointF arms[][2] = {{points[0], points[2]}, {points[5], points[7]}};
  for (int h = 0; h < 2; ++h)
    for (const PointF& arm : arms[h]) {
      const double dx = arm.x - apexes[h].x, dy = arm.y - apexes[h].y;
      EXPECT_NEAR(std::hypot(dx, dy), 10, 1e-3);
      // The absolute values make the angle independent of the side and direction each arm points.
      EXPECT_NEAR(std::atan2(std::fabs(dy), std::fabs(dx)) * 180 / M_PI, 15, 1e-3);
    }
}

TEST(Bezier, ShapesAndRectangles) {
  BezierPath none;
  // Zero or negative side counts leave the path empty.
  EXPECT_TRUE(BezierPath::makePolygonPath(none, 0, {0, 0}, 5).isEmpty());
  EXPECT_TRUE(BezierPath::makePolygonPath(none, -3, {0, 0}, 5).isEmpty());
  BezierPath triangle;
  BezierPath::makePolygonPath(triangle, 3, {10, 10}, 5);
  EXPECT_NEAR(triangle.firstPoint().x, 10, 1e-5);
  EXPECT_NEAR(triangle.firstPoint().y, 15, 1e-5);  // first vertex straight above
  EXPECT_EQ(triangle.elements().back().kind, BezierPath::Kind::ClosePath);

  const BezierPath sharp = BezierPath::bezierPathWithRoundRectInRect(QRectF(0, 0, 10, 4), -3);
  // 2 × (10 + 4) = 28, the plain rectangle perimeter.
  EXPECT_NEAR(sharp.length(), 28, 1e-4);  // a negative radius counts as 0
  const BezierPath round = BezierPath::bezierPathWithRoundRectInRect(QRectF(0, 0, 10, 4), 100);
  // Radius 100 is capped at 2: top and bottom keep 10 − 4 = 6 straight each, the sides vanish, and
  // the four quarter arcs form a circle of radius 2, about 12 + 12.566 in all.
  EXPECT_NEAR(round.length(), 2 * 6 + 2 * M_PI * 2, 0.05);  // the radius is capped at half the height

  BezierPath circle;
  circle.appendBezierPathWithCircleWithCenter({0, 0}, 10);
  // The 0.05 tolerance covers the curve approximation of the circle.
  EXPECT_NEAR(circle.length(), 2 * M_PI * 10, 0.05);

  // The second point is a corner, and the rectangle spans twice its distance from the centre:
  // width 2 × (10 − 4) = 12, height 2 × (13 − 10) = 6, origin (4, 7).
  EXPECT_EQ(NSMakeRectFromCenter({10, 10}, {4, 13}), QRectF(4, 7, 12, 6));
  // Built from two opposite corners: x = min(5, 2) = 2 with width 3, y = min(1, 7) = 1 with height
  // 6.
  EXPECT_EQ(NSMakeRectFromCorner({5, 1}, {2, 7}), QRectF(2, 1, 3, 6));
}

}  // namespace
}  // namespace fw
