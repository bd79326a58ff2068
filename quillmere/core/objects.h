#pragma once
// Objects (stars, minor planets, catalogue stars) and the owning object list of an image or a
// catalogue field. Positions are pixels (column, row); RA in hours, Dec in degrees.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm {

enum class ObjKind : uint8_t {
  New = 0,         // not classified yet
  Stationary = 1,  // found in another image of the series
  Reference = 2,   // matched to a reference star
  Moving = 3,
  ByHand = 4,      // measured by hand
  Known = 5,       // placed from the orbit database
};

// Letter of a kind in listings: "S", "R", "M", "H", "?" for any other.
char KindLetter(ObjKind kind);

// Magnitude of a catalogue star without one, and of objects on an image without a zero point.
inline constexpr float kNoMagnitude = 99.9f;
inline bool MagnitudeKnown(float mag) { return mag >= -99 && mag <= 99; }

class TCCD;
class TCCDObj;
class TProgressWin;

// One star or object. Catalogue stars and objects placed from the orbit database are plain
// `TObj`; objects found or measured on an image are `TCCDObj`.
class TObj {
 public:
  virtual ~TObj() = default;

  float X = 0, Y = 0;    // position on the image [pixel]; centroid for measured objects
  float XT = 0, YT = 0;  // position after the list transform [pixel]
  uint8_t Aperture = 0;  // aperture radius of the measurement [pixel]
  double RA = 0;         // [h]
  double Dec = 0;        // [deg]
  float Mag = 0;         // catalogue or measured magnitude [mag]
  ObjKind Kind = ObjKind::New;
  uint8_t NoPhot = 0;  // 1: catalogue star kept out of the photometric zero point
  std::string Designation;

  // The measured object behind this one, or nullptr for a plain object.
  TCCDObj* Measured();
  const TCCDObj* Measured() const;

  // One listing line for the log and the object listing (fixed columns).
  //   scale_x, scale_y  pixel scale [arcsec/pixel], for the FWHM column
  // Residuals are listed for measured objects of kinds Reference, Moving and ByHand; a plain
  // object lists the measurement columns of a fresh `TCCDObj`.
  std::string GetCatalogLine(bool with_kind, bool with_residuals, bool with_designation,
                             float scale_x, float scale_y) const;
};

// An object found on an image, with its measurement.
class TCCDObj : public TObj {
 public:
  uint16_t PeakX = 0, PeakY = 0;  // peak pixel where it was found
  float PeakSNR = 100.0f;         // A / sqrt(noise^2 + A), A the fitted amplitude
  float SNR = 0;                  // signal-to-noise of the aperture flux
  float dRA = 0, dDec = 0;        // residuals against the catalogue star [arcsec]; dRA x cos Dec
  float dMag = 0;                 // measured minus catalogue magnitude [mag]
  float Flux = 0;                 // aperture flux above the background [ADU]
  float Background = 0;           // sky level used for the flux [ADU]
  float Amplitude = 0;            // fitted peak above the background [ADU]
  float Sigma = 0;                // Gaussian sigma [pixel]; FWHM = 2.35482 Sigma
  float FitRMS = 0;               // profile-fit quality; negative: no fit made
  uint8_t UseAstrometry = 0;      // 1: entered the last plate fit
  uint8_t UsePhotometry = 0;      // 1: entered the last zero point
  int32_t CatIndex = 0;           // index of the matched catalogue star (kind Reference)
  TCCDObj* Next = nullptr;        // the same object in a later image; not owned
};

// Order a list is known to be in.
enum class SortMode : uint8_t { None = 0, ByX = 1, ByMag = 2, ByFlux = 3, ByRaDec = 4 };

// Order of SortMode::ByFlux: measured objects first, brighter first; plain objects equal.
int CompareCCDObj(const TObj& a, const TObj& b);

// Two objects of one list, for pattern matching. The objects belong to the list.
struct TPair {
  float Distance = 0;  // [pixel]
  float Angle = 0;     // atan2(dx, dy) [rad]: 0 points along +y
  float MagDiff = 0;   // [mag]
  TObj* Obj1 = nullptr;
  TObj* Obj2 = nullptr;
};

// The objects of one image or catalogue field; owns them.
class TObjList {
 public:
  static constexpr std::array<double, 6> kIdentity{0, 1, 0, 0, 0, 1};

  int32_t KnownCount = 0;  // objects of kind Known added through Add
  int32_t CatalogId = 0;   // reference-star catalogue the stars came from
  uint8_t FitOrder = 0;    // plate polynomial order of the last fit
  float MeanDRA = 0, MeanDDec = 0;  // mean |residual| of the last plate fit [arcsec]
  float MeanDMag = 0;               // mean |residual| of the last zero point [mag]
  // Linear transform into another list's frame:
  //   x' = C[0] + C[1] x + C[2] y,  y' = C[3] + C[4] x + C[5] y
  std::array<double, 6> C = kIdentity;

  size_t Count() const { return objects_.size(); }
  bool Empty() const { return objects_.empty(); }
  TObj& operator[](size_t i) { return *objects_[i]; }
  const TObj& operator[](size_t i) const { return *objects_[i]; }
  // Checked access: throws std::out_of_range.
  TObj& At(size_t i) { return *objects_.at(i); }

  // Appends and owns; counts objects of kind Known. Returns the object.
  TObj& Add(std::unique_ptr<TObj> obj);
  // Frees every object and resets KnownCount, the sort mode and the transform; the catalogue id
  // and the results of the last reduction stay.
  void Clear();
  // Frees every object that is not of kind Known (KnownCount stays).
  void KeepKnownObjects();
  // Frees every object of kind Known; KnownCount becomes 0.
  void RemoveKnownObjects();

  SortMode GetSortMode() const { return sort_mode_; }
  // Sorts by `mode` unless the list is already in it (appending does not change the mode).
  void SetSortMode(SortMode mode);

  // Sorts by magnitude; index of the first object fainter than `mag`, or Count() when none.
  size_t IndexOfMag(float mag);
  // Sorts by X; nearest measured object to (x, y), nullptr when the list holds none.
  TCCDObj* FindNearest(double x, double y);
  // Sorts by X; measured object of the largest flux strictly within `radius` of (x, y), or
  // nullptr.
  TCCDObj* FindBrightestNear(double radius, double x, double y);
  // XT, YT of every object from X, Y through C.
  void ApplyTransform();

  // Appends a measured object (kind New) for every star found on `image`, in row order of the
  // peak pixels.
  //   radius       aperture radius [pixel]
  //   box          side of a centred square to search [pixel]; 0 the whole image
  //   progress     advanced by the fraction of rows done; may be null
  //   saturation   peaks at or above it are skipped [ADU]
  //   sigma_limit  least significance of a peak over the local sky [noise]
  //   threads      rows are shared among this many threads, 0 = one per core; the result is
  //                the same for any number
  // Reads the settings Overscan*, FitRMS, MinFWHM, PixelWide, PixelHigh, BkGround and
  // ApertureRadius.
  void DetectObjects(const TCCD& image, uint8_t radius, uint16_t box, TProgressWin* progress,
                     uint16_t saturation, float sigma_limit, unsigned threads = 0);

 private:
  std::vector<std::unique_ptr<TObj>> objects_;
  SortMode sort_mode_ = SortMode::None;
};

}  // namespace qm
