// The detection service: the spots of a gel image found by the peak
// analysis, turned into gel spots, each fitted as a two-dimensional Gaussian
// on its own pixels with its neighbours' Gaussians taken off, the residual
// searched for spots hidden beside stronger ones, and duplicates cancelled.
// Every detected spot gets its quantity bstdpm = pi xsig ysig hgt, hgt in
// the image values it was fitted to (above the local background).
#pragma once
#include <cstdint>
#include <memory>

#include "detection/detection_parameters.h"

class GelImage;
class GelSpots;
class Gvrwin;
class ImageAccess;
class PeakAnalysis;
class Wsitem;
class WsGspFileItem;

// What a detection tells its caller besides the spots.
enum DetOutcomeStatus : int {
  DET_STATUS_OK = 0,
  DET_STATUS_FAILED = 1,     // no pixels, no memory, or the peak analysis failed
  DET_STATUS_TOO_MANY = 2,   // more spots than gel spots can hold: nothing kept
};
enum DetPolaritySource : int {
  DET_POLARITY_GIVEN = 0,       // the parameters named it
  DET_POLARITY_FROM_IMAGE = 1,  // the image's own values decided
};
struct DetectionOutcome {
  int status = DET_STATUS_OK;
  int spots = 0;                         // valid spots
  int found = 0;                         // spots the detection found (above the limit too)
  int polarity = DET_POLARITY_LIGHT;     // the polarity the detection took, never auto:
                                         // the caller keeps it with the parameter set
  int polarity_source = DET_POLARITY_GIVEN;
  double noise = 0;                      // robust s.d. of the background noise, image values
};

// What the processing before a detection did to the gel image's values, as
// far as their noise goes (the caller ran it: the image does not say).
struct DetImageProcessing {
  // A rank filter (the median) chose each value among the data's, which
  // keeps them on the data's value steps (PixelDetectionSettings::ranked_values).
  bool ranked = false;
};

// Modes of det_detect_spots (and of the engine's runs): mode 0 analyses the
// part of the image the window shows; mode 2 the whole image, asking
// nothing, and the new gel spots item is shown in the window (when there is
// one).
enum : int {
  DET_MODE_IN_VIEW = 0,
  DET_MODE_WHOLE_IMAGE = 2,
};
// Line-width kinds of the peak analysis by size scale.
constexpr int kDetSmallLineKind = 1;
constexpr int kDetLargeLineKind = 2;
constexpr int kDetLargeSizeScale = 8;

// ---- fits of single spots (after the buffers are prepared) ----

// Prepares the fits of the image's spots: the image without its background
// and streaks, and the model of every fitted spot of gs. 0, or -1 when the
// image has no pixels. The buffers stay until gsp_free_fit_buffers or the
// next preparation. An image whose pixels the last detection or preparation
// measured is taken from that (the same buffers as measured afresh, the
// values read as that detection read them: a median's as ranked);
// gsp_free_fit_buffers lets go of it as well.
int gsp_alloc_fit_buffers(GelSpots* gs, ImageAccess& image);
void gsp_free_fit_buffers();
// A run of spot edits (the automatic adds of a whole cell, one spot after
// another): while one lives, what the fits measured of each image read
// plainly outlives gsp_free_fit_buffers, and the run's next preparation of
// the same pixels starts from it; the fits come out as they would without
// it. Runs nest; the last to end lets go of the images.
class GspFitRun {
 public:
  GspFitRun();
  ~GspFitRun();
  GspFitRun(const GspFitRun&) = delete;
  GspFitRun& operator=(const GspFitRun&) = delete;
};
// Images the detections and the fits measured afresh (noise, polarity,
// background and streaks) since start-up: a running count.
int64_t det_images_measured();
// Fits xsig, ysig, hgt and the position of spot i on its own pixels with the
// other spots' Gaussians taken off, and sets its quantity, overlap, shift,
// fit value and quality; false when the fit failed (the spot stays as it
// was) or no buffers are prepared for the image.
bool gsp_fit_single_spot(GelSpots* gs, ImageAccess& image, int i);

// ---- detection ----

// Runs the peak analysis on the image with the settings the parameters give
// (coordinate mode 1; over the window's view in mode 0, the whole image in
// mode 2); 0, or -1 when it failed.
int det_run_peak_analysis(PeakAnalysis& engine, ImageAccess& image, Gvrwin* window, int mode,
                          const DetectionParameters& p);
// Turns the engine's spots into gel spots without a workset item (the
// item's own conversion is WsGspFileItem::mFillFromPeakAnalysis): the spots
// inside the frame, sorted by descending x, each valid, un-fit and without
// data, its widths from the inflections.
int det_fill_from_peak_analysis(GelSpots* gs, PeakAnalysis& engine);
// Sets the frame, pixel counts and steps of gs from the image.
void det_init_frame_from_image(GelSpots* gs, const ImageAccess& image);
// Fits every spot of gs, adds the spots the image shows beside them, cancels
// the candidates that hold no spot; answers the number of valid spots, or
// -1 when the image has no pixels or the fits found more spots than gel
// spots hold (the outcome says which; gs keeps its candidates unfitted).
// The polarity is decided from the image unless given.
int det_fit_spots(GelSpots* gs, ImageAccess& image, int polarity = DET_POLARITY_AUTO,
                  DetectionOutcome* outcome = nullptr);
// Peak analysis, conversion, fits and duplicate cancelling on one image into
// gel spots of the caller's; the number of valid spots, or -1 when the
// detection failed or found more spots than gel spots hold ("Too many spots
// were found.", nothing kept). The outcome, when given, says which.
int det_detect_spots_in_image(ImageAccess& image, Gvrwin* window, int mode, const DetectionParameters& p,
                              GelSpots* gs, DetectionOutcome* outcome = nullptr);
// The detection of a gel image item: the peak analysis, the gel's older gel
// spots items removed, the new item beside the gel image filled from the
// engine, every spot fitted, and the item's finish (duplicates cancelled,
// overlays, compaction, load); in mode 2 the new item is shown in the
// window. The new item, or null when the detection
// failed, found too many spots (alerted) or the item has no gel image; the
// gel's older gel spots then stay. The outcome, when given, says which and
// which polarity was taken; `processing`, what the steps run on the gel
// image before did to its values.
WsGspFileItem* det_detect_spots(Wsitem* gel_image_item, Gvrwin* window, int mode, const DetectionParameters& p,
                                DetectionOutcome* outcome = nullptr, const DetImageProcessing& processing = {});

// One spot of gs fitted on a gel image's pixels (the spot tools' single fit:
// a spot made from an overlay gets its Gaussian here); false when it did
// not fit.
bool det_fit_spot_on_gel_image(GelSpots* gs, GelImage* image, int i);
// An access object over a gel image's own pixels, in the gel image's
// frame; null when it has none.
std::unique_ptr<ImageAccess> det_access_of_gel_image(GelImage& image);
// Hands the single fit to the spot tools; run at start-up.
void det_install_detection_services();
