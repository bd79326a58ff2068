#pragma once
// Where the viewer draws a star: the plot geometry in twips (15 twips a pixel at 96 dpi), on a
// drawing of the form's inner size. The field lies right of the 2200-twip control column, with
// right ascension increasing to the left and declination upwards.
#include <array>
#include <cstdint>
#include <vector>

#include "drubelle/selection.h"
#include "drubelle/star_list.h"

namespace drubelle {

inline constexpr int kTwipsPerPixel = 15;

enum class Direction { kFuture, kPast };

struct InnerSize {
  long width;   // [twips]
  long height;  // [twips]
};

struct Rgb {
  uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};
inline constexpr Rgb kOutline{50, 50, 50};  // star outlines and guide lines

// A star's disc on the drawing.
struct StarMark {
  long x, y;      // centre [twips], rounded halves to even
  double radius;  // [twips]: 75 - 10 x magnitude; 0 or less is drawn as a one-pixel dot
};

// The star moved by its proper motion over `years` (towards the future or the past).
StarMark PlaceStar(const Star& star, double years, const Field& field, Direction direction,
                   InnerSize size);

// Where the drawing goes: cleared, then discs.
class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual InnerSize Size() const = 0;
  virtual void Clear() = 0;
  virtual void Discs(const std::vector<StarMark>& marks, Rgb outline, Rgb fill) = 0;
};

// PlotStars: every star moved over `years`, drawn with `fill`.
void PlotStars(const std::vector<Star>& stars, double years, const Field& field,
               Direction direction, Rgb fill, Canvas& canvas);

// The field's guide lines [twips]: Line1 and Line2 the left and right edges (right ascension
// ra0 + range and ra0 at declination 0) from y 100 to 0.98 x height; Line3 and Line4 the top
// and bottom edges (declination dec0 and dec0 - range) between them.
struct GuideLine {
  double x1, y1, x2, y2;
};
std::array<GuideLine, 4> GuideLines(InnerSize size);

}  // namespace drubelle
