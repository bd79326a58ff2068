// Numerical services: psf-fit, lsq, regression. Inputs are plain text tables so that an outside
// solver can be given the same numbers.
#include <span>
#include <string>
#include <vector>

#include "command.h"
#include "quillmere/core/least_squares.h"
#include "quillmere/core/psf_fit.h"
#include "table.h"

namespace {

using qmtool::Args;
using qmtool::ParseDouble;
using qmtool::Print;
using qmtool::ReadTable;

// qmtool psf-fit IMAGE.txt X Y RADIUS B A XC YC SIGMA: IMAGE.txt holds one pixel row a line.
int RunPsfFit(Args& args) {
  auto p = args.Positional(9, 9);
  auto image = ReadTable(p[0]);
  int width = int(image[0].size()), height = int(image.size());
  auto pixel = [&](int x, int y) { return uint16_t(image[size_t(y)][size_t(x)]); };
  qm::PsfParams start{ParseDouble(p[4], "B"), ParseDouble(p[5], "A"), ParseDouble(p[6], "XC"),
                      ParseDouble(p[7], "YC"), ParseDouble(p[8], "SIGMA")};
  qm::PsfFit fit = qm::FitPSF(pixel, width, height, int(qmtool::ParseInt(p[1], "X")),
                              int(qmtool::ParseInt(p[2], "Y")), int(qmtool::ParseInt(p[3], "RADIUS")),
                              start);
  Print("converged", fit.converged ? "1" : "0");
  Print("background", fit.params.background, 9);
  Print("amplitude", fit.params.amplitude, 9);
  Print("xc", fit.params.xc, 9);
  Print("yc", fit.params.yc, 9);
  Print("sigma", fit.params.sigma, 9);
  Print("quality", fit.quality, 9);
  return 0;
}

// qmtool lsq ROWS.csv: each row a_1 .. a_m, b of a_1 x_1 + .. + a_m x_m = b.
int RunLsq(Args& args) {
  auto rows = ReadTable(args.Positional(1, 1)[0]);
  size_t m = rows[0].size() - 1;
  qm::LsqRows system(m);
  for (const auto& row : rows) system.Add(std::span(row).first(m), row[m]);
  std::string solution;
  for (double v : qm::LinLsqFit(system)) solution += (solution.empty() ? "" : ",") + qmtool::Fixed(v, 12);
  Print("solution", solution);
  return 0;
}

// qmtool regression POINTS.csv: each row x, y.
int RunRegression(Args& args) {
  auto rows = ReadTable(args.Positional(1, 1)[0]);
  std::vector<double> x, y;
  for (const auto& row : rows) {
    if (row.size() != 2) throw std::runtime_error("regression: rows of x, y");
    x.push_back(row[0]);
    y.push_back(row[1]);
  }
  qm::Line line = qm::LinearRegression(x, y);
  Print("slope", line.slope, 12);
  Print("intercept", line.intercept, 12);
  return 0;
}

qmtool::Register psf_fit{{"psf-fit", "IMAGE.txt X Y RADIUS B A XC YC SIGMA", RunPsfFit}};
qmtool::Register lsq{{"lsq", "ROWS.csv", RunLsq}};
qmtool::Register regression{{"regression", "POINTS.csv", RunRegression}};

}  // namespace
