/*
 * Runs the data reduction of a series as a fixed chain of steps on one Reduction object: Run goes
 * Start, ExtractObjects, AlignImages, ReadReferenceStars, MatchLoop, then the moving-object
 * search, optional identification, logging, report and world-coordinate copies. The object keeps
 * per-image vectors (stationary, matched, astrometric and photometric counts, zero points) indexed
 * like images_ and lists_, and one reference catalogue shared by matching and reduction.
 * DoDataReduction builds it, runs it and calls CleanUp on every ending; any step may throw to stop
 * the run. ReduceLoadedSeries feeds it the loaded image slots after the position dialog.
 */
#include "quillmere/reduction/reduction.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "common/atomic_file.h"
#include "quillmere/core/catalogs.h"
#include "quillmere/core/ccd_image.h"
#include "quillmere/core/fits_writer.h"
#include "quillmere/core/globals.h"
#include "quillmere/core/log_file.h"
#include "quillmere/core/objects.h"
#include "quillmere/core/pattern_match.h"
#include "quillmere/core/photometry.h"
#include "quillmere/core/plate.h"
#include "quillmere/core/progress.h"
#include "quillmere/core/settings.h"
#include "quillmere/core/text_format.h"
#include "quillmere/core/time_coords.h"
#include "quillmere/reduction/identification.h"
#include "quillmere/reduction/match_recovery.h"
#include "quillmere/reduction/mover_verification.h"
#include "quillmere/reduction/reduction_dialogs.h"
#include "quillmere/reduction/reduction_state.h"
#include "quillmere/reduction/report.h"
#include "quillmere/reduction/series_objects.h"
#include "quillmere/reduction/star_catalogs.h"

namespace qm {
namespace {

// Multiplied by pixel size times pixel count over focal length it gives the frame size in
// arcseconds, when pixel size and focal length share a unit; ReadReferenceStars divides by 60 once
// more for arcminutes.
constexpr double kArcsecPerRadian = 206243.86;
constexpr double kPi = 3.14159265358979323846;
// Thrown for every user cancel (match-error dialog, manual alignment); DoDataReduction passes it
// on to the caller.
constexpr const char* kAbortedByUser = "Data reduction aborted by User!";

std::string BaseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// "yyyy/mm/dd" of the local date at `now`.
std::string LocalDate(std::time_t now) {
  // localtime_r counts years from 1900 and months from 0, hence the +1900 and +1 below.
  std::tm local{};
  localtime_r(&now, &local);
  return IntToSignedStr(local.tm_year + 1900, 4, false) + "/" + IntToSignedStr(local.tm_mon + 1, 2, false) +
         "/" + IntToSignedStr(local.tm_mday, 2, false);
}

// The catalogue's stars as the reference-star list: plain objects of kind Reference, a missing
// magnitude marked as such.
void AddCatalogStars(const CatalogStars& stars, TObjList& list) {
  for (const CatalogStar& s : stars) {
    auto star = std::make_unique<TObj>();
    star->RA = s.ra_h;
    star->Dec = s.dec_deg;
    // A catalogue magnitude at or above kNoCatalogMagnitude means none, so it is stored as
    // kNoMagnitude.
    star->Mag = s.mag >= kNoCatalogMagnitude ? kNoMagnitude : s.mag;
    star->NoPhot = s.no_photometry ? 1 : 0;
    star->Kind = ObjKind::Reference;
    list.Add(std::move(star));
  }
}

// One reduction run: Run and then CleanUp, each once; the vectors stationary_ to zero_point_ hold
// one entry per image, sized count_ in the constructor.
class Reduction {
 public:
  Reduction(UserInterface& ui, ReductionDialogs& dialogs, double ra_h, double dec_deg,
            double centre_x, double centre_y, std::span<TCCD* const> images,
            std::span<std::unique_ptr<TObjList>> lists, int count, bool detect_movers,
            bool identify_known)
      : ui_(ui), dialogs_(dialogs), ra_(ra_h), dec_(dec_deg), centre_x_(centre_x),
        centre_y_(centre_y), count_(size_t(count)), detect_movers_(detect_movers),
        identify_known_(identify_known), stationary_(count_), matched_(count_), astro_(count_),
        phot_(count_), zero_point_(count_) {
    // At least one image, and no more than either span holds; a list missing from `lists` is
    // created below so lists_ can keep plain pointers while the caller's unique_ptr keeps
    // ownership.
    if (count < 1 || count_ > images.size() || count_ > lists.size())
      throw std::invalid_argument("DoDataReduction: no images to reduce");
    if (!Log || !Report) throw std::logic_error("DoDataReduction: no log or report");
    for (size_t i = 0; i < count_; ++i) {
      if (!lists[i]) lists[i] = std::make_unique<TObjList>();
      images_.push_back(images[i]);
      lists_.push_back(lists[i].get());
    }
  }

  void Run() {
    Start();
    ExtractObjects();
    AlignImages();
    ReadReferenceStars();
    MatchLoop();
    // Set only after MatchLoop, so a stop before every image has a plate counts as failure and
    // CleanUp wipes the plates; a throw after this point keeps them.
    success_ = true;
    int movers = FindMovingObjects();
    // Identification runs only when asked for and an orbit database is loaded.
    if (identify_known_ && OrbitDatabase) {
      IdentifyMinorPlanets(images_, progress_.get(), ra_, dec_, MoverInfos, *OrbitDatabase, Log.get());
    }
    LogAndShowResults();
    progress_.reset();
    dialogs_.RedrawOverlays(false, true);
    // The report file exists on disk afterwards even when no observation was added to it.
    if (!std::filesystem::exists(Report->GetFileName())) sky::WriteFileAtomically(Report->GetFileName(), "");
    if (detect_movers_) ReportMovingObjects(movers);
    WriteWCSFiles();
  }

  // Whatever the ending: no plate survives a stop, the report is saved, the log closed.
  void CleanUp() {
    // After a stop each image loses its plate models and zero point, so no half-finished solution
    // stays on an image.
    if (!success_) {
      dialogs_.RedrawOverlays(true, true);
      for (TCCD* image : images_) {
        image->PlateX = image->PlateY = TPlateModel{};
        image->ZeroPoint = 0;
      }
    } else {
      dialogs_.RedrawOverlays(false, true);
    }
    progress_.reset();
    catalogue_.Clear();
    // A failed save is held until the log has its "End" line and is closed, then rethrown, so the
    // log closes whatever Save does.
    std::exception_ptr save_error;
    try {
      Report->Save();
    } catch (...) {
      save_error = std::current_exception();
    }
    if (Log->IsOpen()) {
      Log->WriteTimed("End\r");
      Log->Close();
    }
    if (save_error) std::rethrow_exception(save_error);
  }

 private:
  void Start() {
    dialogs_.ClearResults();
    dialogs_.RedrawOverlays(true, true);
    progress_ = std::make_unique<TProgressWin>(ui_);
    Log->Open();
    Log->WriteTimed("Start " + LocalDate(Log->now()));
    Log->WriteImageHeader(std::vector<const TCCD*>(images_.begin(), images_.end()));
    Log->WriteSettings();
  }

  void ExtractObjects() {
    const TSettings& s = Settings;
    // One stage per image for detection, one for the match (Match sets stage count_+1), one more
    // when movers are identified.
    progress_->SetStages(int(count_) + 1 + (detect_movers_ && identify_known_ ? 1 : 0));
    catalogue_.Clear();
    MoverInfos.clear();  // it points into the lists about to be cleared
    for (size_t i = 0; i < count_; ++i) {
      progress_->SetStage(int(i) + 1);
      lists_[i]->Clear();
      lists_[i]->DetectObjects(*images_[i], s.ApertureRadius, 0, progress_.get(), s.Saturation, s.SigmaLimit);
      lists_[i]->ApplyTransform();
    }
  }

  void AlignImages() {
    const TSettings& s = Settings;
    // The alignment size is the larger image side, each side capped by AlignPixels when that is
    // positive and smaller: 2048x1536 with AlignPixels 1000 gives 1000; AlignPixels 0 gives 2048.
    int w = images_[0]->Width, h = images_[0]->Height;
    if (s.AlignPixels > 0 && s.AlignPixels < w) w = s.AlignPixels;
    if (s.AlignPixels > 0 && s.AlignPixels < h) h = s.AlignPixels;
    const float size = float(std::max(w, h));
    // Every list from 1 on is shifted against list 0; both are re-sorted by flux before each call.
    for (size_t i = 1; i < count_; ++i) {
      lists_[0]->SetSortMode(SortMode::ByFlux);
      lists_[i]->SetSortMode(SortMode::ByFlux);
      FindShift(*lists_[0], *lists_[i], s.NoAlign, nullptr, false, size, s.NoAlign);
    }
    // Stationary objects need a second image to compare with, so stationary_ stays zero for a
    // single image.
    if (count_ > 1) MarkStationaryObjects(lists_, stationary_, s.SearchRadius);
  }

  void ReadReferenceStars() {
    TSettings& s = Settings;
    const TCCD& first = *images_[0];
    const double fw = kArcsecPerRadian * first.PixelWidth * first.Width / s.FocalLength / 60;
    const double fh = kArcsecPerRadian * first.PixelHeight * first.Height / s.FocalLength / 60;
    // The box around the turned frame; each term on its own, or a position angle of the second
    // or fourth quadrant would shrink it to a sliver.
    const double p = s.PA * kPi / 180, c = std::fabs(std::cos(p)), n = std::fabs(std::sin(p));
    // The catalogue box is the rotated frame widened by the pointing error on each side: PA 30, fw
    // 20, fh 15 gives c 0.866, n 0.5, bw 17.32+7.5 = 24.82 and bh 10+12.99 = 22.99, plus
    // 2*Pointing each.
    const double bw = fw * c + fh * n + 2 * s.Pointing;
    const double bh = fw * n + fh * c + 2 * s.Pointing;
    const StarField field{ra_, dec_, bw / 60, bh / 60};
    const float epoch = JDToYear(first.ObsTime);
    uint8_t catalog = s.Catalog;
    // Captures `catalog` by reference, so the retry below reads the catalogue switched to.
    auto read = [&] {
      CatalogStars stars;
      ReadStarCat(catalog, s.Color, stars, s.MinMag, epoch, field, ui_);
      catalogue_.Clear();
      AddCatalogStars(stars, catalogue_);
    };
    read();
    // UCAC-2 north of +37 degrees with too few stars north of the centre: offer USNO-B1.0 instead,
    // with USNOMode held at 0 during the question and the read and restored afterwards, also when
    // either throws.
    if (catalog == kUCAC2 && dec_ > 37.0 && !CoversNorth()) {
      const uint8_t usno_mode = s.USNOMode;
      s.USNOMode = 0;
      // Cleared first so a Cancel leaves an empty catalogue and the count check below stops the
      // run.
      catalogue_.Clear();
      try {
        if (ui_.Ask("Error", "This region is not covered by the UCAC 2.\rDownload data from USNO-B1.0 instead?",
                    Buttons::OkCancel) == ModalResult::Ok) {
          catalog = kUSNOB1;
          read();
        }
      } catch (...) {
        s.USNOMode = usno_mode;
        throw;
      }
      s.USNOMode = usno_mode;
    }
    catalogue_.CatalogId = catalog;
    const int read_count = int(catalogue_.Count());
    Log->WriteCatalogInfo(catalog, read_count, float(bw), float(bh), float(ra_), float(dec_));
    // Fewer than three reference stars cannot fix a plate: the object lists are emptied and the
    // run stops, with a separate message for none at all.
    if (read_count < 3) {
      for (TObjList* list : lists_) list->Clear();
      if (read_count == 0) throw std::runtime_error("Error: No Reference Star Records read.\rData reduction aborted!");
      throw std::runtime_error("Error: Only " + std::to_string(read_count) +
                               " Reference Star Records read.\rData reduction aborted!");
    }
  }

  // UCAC-2 ends near +40 degrees: a field north of its edge has too few stars north of its centre.
  bool CoversNorth() const {
    size_t north = 0;
    for (size_t i = 0; i < catalogue_.Count(); ++i)
      if (catalogue_[i].Dec > dec_) ++north;
    // Needs at least four stars and more than 30 % of them north of the centre: 3 of 10 fails (3
    // is not above 3.0), 4 of 10 passes.
    return catalogue_.Count() >= 4 && double(north) > 0.3 * double(catalogue_.Count());
  }

  // Steps 5 to 8: match, identify, reduce; on a failing image ask how to go on.
  void MatchLoop() {
    // NoMatch 0 means manual alignment from the start; otherwise it is the star count of the
    // automatic match.
    const TSettings& s = Settings;
    int stars = s.NoMatch;
    bool manual = s.NoMatch == 0, accept_present = false, match = true;
    for (;;) {
      if (match) {
        const size_t trials = Match(manual, stars);
        IdentifyReferenceStars(catalogue_, lists_, images_, s.MatchRadius, s.MaxMag, s.MinMag, matched_,
                               count_ > 1, trials);
      }
      // -1 ends the loop; else the index of the first failing image, whose statistics go into the
      // match-error dialog.
      const int failed = ReduceImages(accept_present);
      if (failed < 0) return;
      ui_.ShowProgress(false);
      dialogs_.RedrawOverlays(false, false);
      const MatchErrorAnswer answer = dialogs_.MatchError(
          MatchErrorText(images_[size_t(failed)]->FileName, *lists_[size_t(failed)], count_ > 1, stars));
      if (answer.choice == MatchChoice::Cancel) throw std::runtime_error(kAbortedByUser);
      // Present sticks for the rest of the run, so later passes accept weak fits without a new
      // match; Manual and Automatic change how the next match is done.
      accept_present = accept_present || answer.choice == MatchChoice::Present;
      match = answer.choice != MatchChoice::Present;
      if (answer.choice == MatchChoice::Manual) manual = true;
      if (answer.choice == MatchChoice::Automatic) {
        manual = false;
        stars = answer.stars;
      }
      ui_.ShowProgress(true);
      dialogs_.RedrawOverlays(true, false);
    }
  }

  // The transforms the match tried (1: placed by hand).
  size_t Match(bool manual, int stars) {
    const TSettings& s = Settings;
    const TCCD& first = *images_[0];
    progress_->SetStage(int(count_) + 1);
    // Earlier reference-star markings are reset before each new match attempt.
    ResetReferenceStars(lists_);
    if (manual) {
      ui_.ShowProgress(false);
      AlignmentRequest request{&first, &catalogue_, lists_[0], ra_, dec_, s.Distortion, 17.0f,
                               s.PA, s.FocalLength, float(s.ApertureRadius)};
      if (!dialogs_.AlignCatalogue(request)) throw std::runtime_error(kAbortedByUser);
      ui_.ShowProgress(true);
      return 1;
    }
    ProjectToImage(catalogue_, first.Width, first.Height, ra_, dec_, first.PixelWidth, first.PixelHeight,
                   s.FocalLength, s.PA, 0);
    // The catalogue sorted by magnitude lets IndexOfMag give the first star at MaxMag, where the
    // pattern search starts; VarPA goes to radians and VarFocalLen from percent to a fraction.
    catalogue_.SetSortMode(SortMode::ByMag);
    lists_[0]->SetSortMode(SortMode::ByFlux);
    const size_t start = catalogue_.IndexOfMag(s.MaxMag);
    return MatchPattern(*lists_[0], catalogue_, 0, progress_.get(), count_ > 1, s.MatchRadius,
                        float(std::min(first.Width, first.Height)), float(s.VarPA * kPi / 180),
                        s.VarFocalLen / 100, size_t(stars), size_t(stars), start)
        .trials;
  }

  // Plate and zero point of each image in turn; the first image that fails, or -1.
  int ReduceImages(bool accept_present) {
    const TSettings& s = Settings;
    for (size_t i = 0; i < count_; ++i) {
      // Fewer than three matched stars fails even when Present was chosen, because no plate can be
      // fitted.
      if (matched_[i] < 3) return int(i);
      TCCD& image = *images_[i];
      TObjList& list = *lists_[i];
      const PlateCentre centre{image.Width / 2.0, image.Height / 2.0, ra_, dec_};
      const AstrometryResult astrometry = ReduceReferenceStars(catalogue_, list, s.FitOrder, s.PosResidual, centre);
      astro_[i] = astrometry.used;
      // Overwritten with the reference count of the reduction, which the quality test below and
      // the log use.
      matched_[i] = astrometry.reference_count;
      image.PlateX = astrometry.plate.x;
      image.PlateY = astrometry.plate.y;
      PlateToWCS(image.Width, image.Height, astrometry.plate, ra_, dec_, image.WCS);
      image.CenterRA = ra_;
      image.CenterDec = dec_;
      const PhotometryResult photometry = PhotometricReduction(catalogue_, list, s.MagResidual);
      phot_[i] = photometry.used;
      // An image without a photometric solution gets zero point 0.
      zero_point_[i] = photometry.zero_point.value_or(0);
      image.ZeroPoint = zero_point_[i];
      // Quality needs more used stars than max(5, matched/2): 20 matched need 11, 8 matched need
      // 6; and all mean residuals within the settings. The plate is already stored when this
      // fails.
      const bool good = astro_[i] > std::max(5, matched_[i] / 2) && list.MeanDRA <= s.PosResidual &&
                        list.MeanDDec <= s.PosResidual && list.MeanDMag <= s.MagResidual;
      if (!good && !accept_present) return int(i);
    }
    return -1;
  }

  int FindMovingObjects() {
    if (!detect_movers_) return 0;
    const TSettings& s = Settings;
    MoverInfos.clear();
    // Both skipped cases return 0, so ReportMovingObjects shows "No moving Objects detected."
    if (count_ < 2) {  // nothing to follow an object into
      Log->WriteTimed("Moving-object search skipped: only one image");
      return 0;
    }
    const auto [earliest, latest] = std::minmax_element(
        images_.begin(), images_.end(), [](const TCCD* a, const TCCD* b) { return a->ObsTime < b->ObsTime; });
    if ((*earliest)->ObsTime == (*latest)->ObsTime) {  // no motion can be measured
      Log->WriteTimed("Moving-object search skipped: all images have the same time");
      return 0;
    }
    lists_[0]->SetSortMode(SortMode::ByFlux);
    const int movers = DetectMovingObjects(lists_, images_, s.SearchRadius, s.ApertureRadius, MoverInfos);
    if (movers > 0) {
      const TCCD& first = *images_[0];
      // Turns each mover's position angle by the sky rotation from image 0's plate terms and wraps
      // it into 0..360: PA 350 with rotation 20 gives 370, stored as 10.
      const double rotation = 90 - std::atan2(first.PlateX[1], first.PlateY[1]) * 180 / kPi;
      for (TMoverInfo& m : MoverInfos) {
        double pa = m.PA + rotation;
        while (pa < 0) pa += 360;
        while (pa > 360) pa -= 360;
        m.PA = float(pa);
      }
    }
    return movers;
  }

  PixelScale ScaleOf(const TCCD& image) const {
    return PlatePixelScale({image.PlateX, image.PlateY}, image.PixelWidth, image.PixelHeight);
  }

  void LogAndShowResults() {
    // All object lists are logged first, then the astrometry, photometry and object table of each
    // image.
    for (size_t i = 0; i < count_; ++i) Log->WriteObjectList(int(i), images_[i]->FileName, *lists_[i]);
    for (size_t i = 0; i < count_; ++i) {
      const TCCD& image = *images_[i];
      TObjList& list = *lists_[i];
      Log->WriteAstrometry(int(i), image.FileName, {image.PlateX, image.PlateY},
                           {centre_x_, centre_y_, ra_, dec_}, astro_[i], matched_[i], list.MeanDRA,
                           list.MeanDDec, image.Width, image.Height, image.PixelWidth, image.PixelHeight);
      Log->WritePhotometry(int(i), image.FileName, phot_[i], matched_[i], list.MeanDMag, zero_point_[i]);
      const PixelScale scale = ScaleOf(image);
      Log->WriteObjectTable(list, scale.x, scale.y);
      ResultsRow row;
      row.file_name = BaseName(image.FileName);
      // A single image has no stationary count, so its row shows the detections of its list
      // instead.
      row.count_title = count_ == 1 ? "Detections" : "Stars";
      row.count = count_ == 1 ? int(list.Count()) : stationary_[i];
      row.matched = matched_[i];
      row.astrometric = astro_[i];
      row.photometric = phot_[i];
      row.fit_order = list.FitOrder;
      row.mean_dra = list.MeanDRA;
      row.mean_ddec = list.MeanDDec;
      row.mean_dmag = list.MeanDMag;
      dialogs_.SetResultsRow(int(i) + 1, row, true);
    }
  }

  void ReportMovingObjects(int movers) {
    const TSettings& s = Settings;
    if (movers < 1) {
      ui_.ShowMessage(MessageKind::Information, "Information", "No moving Objects detected.");
      return;
    }
    // Verification may reject objects, so only objects still of kind Moving are reported below;
    // without an orbit database an empty list is used for O-C.
    VerifyMovingObjects(dialogs_, images_, lists_, MoverInfos);
    static const OrbitList kNoOrbits;
    const OrbitList& orbits = OrbitDatabase ? *OrbitDatabase : kNoOrbits;
    for (const TMoverInfo& m : MoverInfos) {
      if (!m.Obj || m.Obj->Kind != ObjKind::Moving) continue;
      Log->WriteTimed("Moving Object detected (" + FloatToStrFix(4, 2, false, m.Speed) + "\"/min, PA " +
                      FloatToStrFix(3, 1, false, m.PA) + "\xB0):");
      TCCDObj* o = m.Obj;
      // Follows the object's chain across the images with Next, stopping at the last image or the
      // chain's end.
      for (size_t i = 0; i < count_ && o; ++i, o = o->Next) {
        const TCCD& image = *images_[i];
        const TObjList& list = *lists_[i];
        // DeltaT is in seconds, so dividing by 86400 adds it in days to the Julian date.
        const double jd = image.ObsTime + s.DeltaT / 86400.0;
        const ObjectOC oc = ComputeObjectOC(m.Designation, orbits, {o->RA, o->Dec, o->Mag}, s.Longitude,
                                            s.Latitude, s.Height, s.DeltaT, jd);
        o->dRA = float(oc.d_ra_arcsec);
        o->dDec = float(oc.d_dec_arcsec);
        o->dMag = float(oc.d_mag);
        // Every linked object gets its O-C values, but only those of kind Moving go into the
        // report.
        if (o->Kind != ObjKind::Moving) continue;
        const PlateModels plate{image.PlateX, image.PlateY};
        Report->AddObservation(m.Designation, *o, image.ObsTime, list.MeanDRA, list.MeanDDec, plate,
                               image.PixelWidth, image.PixelHeight, uint8_t(list.CatalogId), m.Note);
        const PixelScale scale = ScaleOf(image);
        WriteObjectDetails(*Log, *Report,
                           ObservationOf(m.Designation, *o, image.ObsTime, list.MeanDRA, list.MeanDDec,
                                         plate, image.PixelWidth, image.PixelHeight),
                           *o, scale.x, scale.y);
      }
    }
    dialogs_.EnableMenuItems();
  }

  // The new world coordinates go into a copy of each FITS file: the original, whatever its
  // BITPIX, keeps its data and header.
  void WriteWCSFiles() {
    const TSettings& s = Settings;
    if (!s.SaveWCS) return;
    for (const TCCD* image : images_) {
      // Only FITS files, and only part 0 of a file, get a copy.
      if (image->FileType != kFileFits || image->Part != 0) continue;
      TWCSRecord wcs = image->WCS;  // of the loaded grid, which the flips may have mirrored
      if (s.FlipHoriz) FlipWCSHorizontal(wcs, image->Width);
      if (s.FlipVert) FlipWCSVertical(wcs, image->Height);
      // A failing file is reported and skipped; the others are still written.
      try {
        WriteFITSWithWCS(image->FileName, WCSCopyName(image->FileName), wcs);
      } catch (const std::exception& e) {
        ui_.ShowMessage(MessageKind::Error, "Error", e.what());
      }
    }
  }

  UserInterface& ui_;
  ReductionDialogs& dialogs_;
  const double ra_, dec_, centre_x_, centre_y_;
  const size_t count_;
  const bool detect_movers_, identify_known_;
  std::vector<TCCD*> images_;
  std::vector<TObjList*> lists_;
  TObjList catalogue_;
  std::unique_ptr<TProgressWin> progress_;
  std::vector<int> stationary_, matched_, astro_, phot_;
  std::vector<double> zero_point_;
  bool success_ = false;
};

}  // namespace

void DoDataReduction(UserInterface& ui, ReductionDialogs& dialogs, double ra_h, double dec_deg,
                     double centre_x, double centre_y, std::span<TCCD* const> images,
                     std::span<std::unique_ptr<TObjList>> lists, int count, bool detect_movers,
                     bool identify_known) {
  // The busy cursor lasts for the whole call, cleanup included.
  BusyCursor busy(ui);
  Reduction reduction(ui, dialogs, ra_h, dec_deg, centre_x, centre_y, images, lists, count, detect_movers,
                      identify_known);
  try {
    reduction.Run();
  } catch (...) {
    try {
      reduction.CleanUp();
    } catch (...) {
      // The stop's own message is the one the user needs.
    }
    throw;
  }
  reduction.CleanUp();
}

bool ReduceLoadedSeries(UserInterface& ui, ReductionDialogs& dialogs, bool movers) {
  const TCCD& first = *ImageSlots[0];
  // A header centre above -100 in both coordinates is offered; otherwise the last entered
  // position.
  const FieldCentre preset = first.CenterRA > -100 && first.CenterDec > -100 ? FieldCentre{first.CenterRA, first.CenterDec}
                                                                             : FieldCentre{LastRA, LastDec};
  const std::optional<FieldCentre> centre = dialogs.EnterPosition(preset);
  if (!centre) return false;
  LastRA = centre->ra_h;
  LastDec = centre->dec_deg;
  std::vector<TCCD*> images;
  for (int i = 0; i < LoadedImageCount; ++i) images.push_back(ImageSlots[size_t(i)].get());
  // The same flag asks for both the moving-object search and their identification.
  DoDataReduction(ui, dialogs, centre->ra_h, centre->dec_deg, first.Width / 2.0, first.Height / 2.0, images,
                  ObjListSlots, LoadedImageCount, movers, movers);
  return true;
}

std::string WCSCopyName(const std::string& file_name) {
  std::filesystem::path path(file_name);
  // Only the last extension is kept apart: "a.b.fit" has stem "a.b" and gives "a.b_wcs.fit"; a
  // name without extension just gets "_wcs" appended.
  return (path.parent_path() / (path.stem().string() + "_wcs" + path.extension().string())).string();
}

}  // namespace qm
