// path: lengths, trimming, arrow heads and shapes of Bezier paths.
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "command.h"
#include "fenwarde/kit/bezier_path.h"

namespace fwtool {
namespace {

using fw::BezierPath;
using fw::PointF;

// One element a line: "M x y", "L x y", "C x1 y1 x2 y2 x y", "Z".
BezierPath ReadPath(std::istream& in) {
  // Blank lines are skipped, and words after the expected numbers on a line are ignored.
  BezierPath path;
  std::string line;
  auto number = [](std::istringstream& s) {
    std::string word;
    if (!(s >> word)) throw std::invalid_argument("path element lacks a number");
    return float(ParseDouble(word, "path coordinate"));
  };
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string op;
    if (!(s >> op)) continue;
    if (op == "M") {
      const float x = number(s), y = number(s);
      path.moveTo({x, y});
    } else if (op == "L") {
      const float x = number(s), y = number(s);
      path.lineTo({x, y});
    } else if (op == "C") {
      float v[6];
      for (float& f : v) f = number(s);
      // The input gives the two control points and then the end point, while curveTo takes the end
      // point (v[4], v[5]) first.
      path.curveTo({v[4], v[5]}, {v[0], v[1]}, {v[2], v[3]});
    } else if (op == "Z") {
      path.closePath();
    } else {
      throw std::invalid_argument("unknown path element " + op);
    }
  }
  return path;
}

void PrintPath(const BezierPath& path) {
  auto xy = [](PointF p) { return Shortest(p.x) + " " + Shortest(p.y); };
  for (const auto& e : path.elements()) {
    switch (e.kind) {
      case BezierPath::Kind::MoveTo: std::cout << "M " << xy(e.points[0]) << '\n'; break;
      case BezierPath::Kind::LineTo: std::cout << "L " << xy(e.points[0]) << '\n'; break;
      case BezierPath::Kind::CurveTo:
        std::cout << "C " << xy(e.points[0]) << ' ' << xy(e.points[1]) << ' ' << xy(e.points[2]) << '\n';
        break;
      case BezierPath::Kind::ClosePath: std::cout << "Z\n"; break;
    }
  }
}

int RunPath(Args& args) {
  // The error bound, default 0.1, is used only by length, trim-to and trim-from.
  const double error = ParseDouble(args.TakeOption("--error").value_or("0.1"), "--error");
  auto words = args.Positional(1, 7);
  const std::string op = words[0];
  // Reading past the given words throws "OP: missing argument" instead of indexing out of range.
  auto num = [&](size_t i) {
    if (i >= words.size()) throw std::invalid_argument(op + ": missing argument");
    return ParseDouble(words[i], op + " argument");
  };
  auto point = [&](size_t i) { return PointF{float(num(i)), float(num(i + 1))}; };
  if (op == "arrowline") {
    // Either the four coordinates alone or the coordinates with arrow-head length and angle; any
    // other count is rejected.
    if (words.size() != 5 && words.size() != 7) throw std::invalid_argument("arrowline X0 Y0 X1 Y1 [H DEG]");
    PrintPath(words.size() == 7 ? BezierPath::arrowLineStart(point(1), point(3), num(5), num(6))
                                : BezierPath::arrowLineStart(point(1), point(3)));
    return 0;
  }
  if (op == "polygon") {
    BezierPath path;
    // The side count is truncated to int, so "5.9" gives a pentagon.
    PrintPath(BezierPath::makePolygonPath(path, int(num(1)), point(2), num(4)));
    return 0;
  }
  if (op == "roundrect") {
    PrintPath(BezierPath::bezierPathWithRoundRectInRect(QRectF(num(1), num(2), num(3), num(4)), num(5)));
    return 0;
  }
  if (op == "circle") {
    BezierPath path;
    path.appendBezierPathWithCircleWithCenter(point(1), num(3));
    PrintPath(path);
    return 0;
  }
  // The shape builders above return before this point, so only the remaining operations read a
  // path from stdin.
  const BezierPath path = ReadPath(std::cin);
  if (op == "length") {
    // Length is printed with 12 decimals.
    Print("length", Fixed(path.lengthWithMaximumError(error), 12));
  } else if (op == "trim-to") {
    PrintPath(path.bezierPathByTrimmingToLength(num(1), error));
  } else if (op == "trim-from") {
    PrintPath(path.bezierPathByTrimmingFromLength(num(1), error));
  } else if (op == "arrow-start") {
    PrintPath(path.bezierPathWithArrowHeadForStartOfLength(num(1), num(2)));
  } else if (op == "arrow-end") {
    PrintPath(path.bezierPathWithArrowHeadForEndOfLength(num(1), num(2)));
  } else {
    throw std::invalid_argument("unknown path operation " + op);
  }
  return 0;
}

Register path{{"path",
               "length|trim-to L|trim-from L|arrow-start H DEG|arrow-end H DEG (path on stdin) | "
               "arrowline X0 Y0 X1 Y1 [H DEG] | polygon N X Y R | roundrect X Y W H R | circle X Y R "
               "[--error E]",
               RunPath}};

}  // namespace
}  // namespace fwtool
