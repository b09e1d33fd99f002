// The alignment of an analysis gel image with the image the spot cutter's
// camera takes of the same gel on the stage. The user orients the camera
// image and places the data box (the camera pixels that cover the gel's
// physical area); the engine crops a working copy to the box, finds and
// matches its spots against the gel's, fits an affine map and places every
// cut request by normalised cross-correlation of the two images. Each cut
// keeps its camera position, its gel position, its further cut points and
// a confidence.
//
// Positions are real image coordinates (tenths of a millimetre): gel
// coordinates in the analysis image, camera coordinates in the camera
// image as acquired, oriented coordinates after the user's flips and turns,
// cropped coordinates in the working copy (near gel coordinates before any
// fit, since the box has the gel's physical size).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "detection/gel_spots.h"
#include "foundation/coordinates.h"

class CExcisionRequest;
class ImageAccess;
class SpotMatchList;
class SpotMatchListManager;
class VessaMatchDriver;
class Wsitem;

// The sensitivities and detection settings of spots found on the camera
// image, and the bounds of the detection adjustment.
constexpr float kAlignCutterSensitivity = 57.583035f;
constexpr int kAlignCutterSizeScale = 5;
constexpr float kAlignCutterMinPeak = 7.0f;
constexpr float kAlignCutterMinSpotMm = 3.5f;
constexpr double kAlignFirstRetrySensitivity = 2.25;
constexpr int kAlignMaxDetections = 10;
// Matching and fitting need more than this many spots on each side and
// primary matches.
constexpr int kAlignFewestSpots = 3;
// The correlation windows (real units): the refinement's half window, the
// small window that must lie inside both images, and the search grid.
constexpr float kAlignHalfWindow = 50;
constexpr float kAlignSmallHalfWindow = 4;
constexpr int kAlignSearchStep = 4;
constexpr int kAlignSearchReach = 8;
// A correlation window lies inside an image when its corner pixels keep
// this many pixels from the first row and column, and one more from the
// last.
constexpr int kAlignWindowMargin = 2;
// The speckle threshold, kernel and background radius of the camera
// image's processing ("Ruby Speckles", "PowerMean: 3x3", "Remove Bkgd:
// Floater" with "(49)").
constexpr double kAlignSpeckleThreshold = 50.0 / 150.0;
constexpr int kAlignPowerMeanKernel = 1;
constexpr int kAlignBackgroundRadius = 49;

// A pixel box with inclusive bounds.
struct AlignPixelBox {
  int xmin = 0, xmax = -1, ymin = 0, ymax = -1;
  int mWidth() const { return xmax - xmin + 1; }
  int mHeight() const { return ymax - ymin + 1; }
  bool operator==(const AlignPixelBox&) const = default;
};

// The image operations that orient the camera image.
enum class OrientationOp { FlipHorizontal, FlipVertical, Rotate180, Rotate90Left, Rotate90Right };

// The orientation of the camera image: the forward map camera to oriented
// (and, with the crop, to cropped) coordinates and its inverse. Every
// alignment keeps its own, so gels of one batch that lie differently keep
// their maps.
struct CImageOrientation {
  double a11 = 1, a12 = 0, a21 = 0, a22 = 1;  // forward matrix
  double fx = 0, fy = 0;                      // forward crop offset: minus the crop origin
  double cx = 0, cy = 0;                      // forward source centre (camera image)
  double tx0 = 0, ty0 = 0;                    // forward target centre (oriented image)
  double b11 = 1, b12 = 0, b21 = 0, b22 = 1;  // inverse matrix
  double ox = 0, oy = 0;                      // crop origin, camera coordinates
  double ix = 0, iy = 0;                      // inverse target centre (camera image)
  double jx = 0, jy = 0;                      // inverse source centre (oriented image)

  // Identity, no crop, every centre the half extent of a camera image of
  // that physical size (mm).
  void mReset(double width_mm, double height_mm);
  // The matrices after one operation on the image; the oriented centres
  // then follow the changed image's physical size (mm).
  void mApply(OrientationOp op);
  void mSetOrientedCentre(double width_mm, double height_mm);
  // The crop origin in camera coordinates (the data box's first pixel).
  void mSetCropOrigin(double x, double y);
  bool mIsIdentity() const { return a11 == 1 && a12 == 0 && a21 == 0 && a22 == 1; }

  CRealPoint mToOriented(const CRealPoint& p, bool cropped) const;
  CRealPoint mToCamera(const CRealPoint& p, bool cropped) const;
  // B (gel offset): an offset in oriented units turned into camera units.
  CRealPoint mInverseOffset(double dx, double dy) const;
};

// Camera to oriented (with the crop: cropped) coordinates and back.
CRealPoint align_to_oriented(const CImageOrientation& o, const CRealPoint& p, bool cropped);
CRealPoint align_to_camera(const CImageOrientation& o, const CRealPoint& p, bool cropped);

// The image operations that turn an image by a matrix of quarter turns and
// flips (the matrix read as b11, b12, b21, b22): empty for the identity.
std::vector<OrientationOp> orientation_steps(double m11, double m12, double m21, double m22);
// One operation on the pixels in place; a quarter turn also exchanges the
// pixel counts and the physical size. False when the pixels cannot be had.
bool orientation_apply(ImageAccess& image, OrientationOp op);

// The questions and notices of an alignment, replaceable (tests answer
// them): by default alert_yes_no, alert_info and a progress panel.
struct AlignmentDialogs {
  std::function<bool(const char* message, const char* detail)> ask;       // true: Yes
  std::function<void(const char* message, const char* detail)> inform;
  std::function<void(int done, int total)> progress;  // the cuts placed so far
};
AlignmentDialogs& alignment_dialogs();
void alignment_reset_dialogs();

// One aligned cut.
struct CAlignedCut {
  CRealPoint m_cutterPosition;  // camera coordinates
  CRealPoint m_gelPosition;     // gel coordinates: the request's first cut point
  int32_t m_reserved = 0;
  float m_confidence = 0;       // correlation; 0 without a fit, -1 when it failed
  std::vector<CRealPoint> m_gelPoints;     // the request's further cut points
  std::vector<CRealPoint> m_cutterPoints;  // the same in camera coordinates

  // The cutter position as the cutter pane shows it: through the crop when
  // it shows the working copy (shown 1).
  CRealPoint mDisplayPosition(const CImageOrientation& o, int shown) const;
  // Stores a position given as shown and moves the further points with it.
  void mSetCutterPosition(const CImageOrientation& o, const CRealPoint& position, int shown);
  // Every further point at the cutter position plus B (gel point - gel position).
  void mPlaceCutterPoints(const CImageOrientation& o);
};

// x' = c0 + c1 x + c2 y for each axis.
struct AlignAffineFit {
  double x[3] = {0, 0, 0};
  double y[3] = {0, 0, 0};
  bool valid = false;
  CRealPoint mMap(const CRealPoint& p) const;
};
// The least-squares affine map of the pairs (gel point, copy point) by the
// normal equations and Cramer's rule; singular equations give an invalid fit.
AlignAffineFit align_fit_affine(const std::vector<std::pair<CRealPoint, CRealPoint>>& pairs);

class CImageAlignment {
 public:
  // The analysis gel (a gel spots or gel image item) and the camera image
  // (a scan item); a missing one throws CTLException.
  CImageAlignment(Wsitem* gel, Wsitem* cutter);
  // Images outside the workset: the analysis image and its spots, the
  // camera image; the caller keeps them for the engine's life.
  CImageAlignment(ImageAccess* analysis, GelSpots* gel_spots, ImageAccess* cutter);
  ~CImageAlignment();
  CImageAlignment(const CImageAlignment&) = delete;
  CImageAlignment& operator=(const CImageAlignment&) = delete;

  // Step 1: the data box of the analysis image's physical size, centred on
  // the camera image when it fits, from 0 when it does not.
  void mCentreDataBox();
  // Orients the displayed camera image (in place) and the matrices.
  bool mOrient(OrientationOp op);
  // Step 1 again after an alignment: the camera image turned back to the
  // user's orientation (the working copy turned it back as acquired).
  bool mReorient();
  // Step 2: the working copy of the camera image, the data box applied to
  // it (the user asked when it lies outside), the spots found and matched.
  bool mMakeWorkingCopy();
  bool mApplyDataBox();
  bool mAutoAlign();
  // Matches the analysis gel's spots with the copy's and fits the affine
  // map; the primary match count.
  int mMatchSpots(GelSpots* gel, GelSpots* copy);
  void mAlignCuts(const std::vector<CRealPoint>& positions, const std::vector<const CExcisionRequest*>& requests);
  // A cropped position and its confidence.
  std::pair<CRealPoint, float> mRefinePosition(const CRealPoint& gel) const;
  // The correlation of the analysis image about gel with the copy about
  // cropped over a window of half size h (real units).
  double mCorrelate(const CRealPoint& gel, const CRealPoint& cropped, float h) const;
  CRealPoint mMapGelToCutter(const CRealPoint& gel) const;
  CRealPoint mMapAffine(const CRealPoint& gel) const { return m_fit.mMap(gel); }
  // Cuts at or below the threshold and above it.
  std::pair<int, int> mCountByConfidence(float threshold) const;
  // The data box in real coordinates of the oriented camera image.
  CRealRect mDataBoxRect() const;

  void mSetAutoMode(bool on) { m_autoMode = on; }
  bool mAutoMode() const { return m_autoMode; }
  bool mAligned() const { return m_aligned; }
  const AlignAffineFit& mFit() const { return m_fit; }
  const AlignPixelBox& mDataBox() const { return m_dataBox; }
  void mSetDataBox(const AlignPixelBox& box) { m_dataBox = box; }
  const AlignPixelBox& mCropBox() const { return m_cropBox; }
  const CImageOrientation& mOrientation() const { return m_orientation; }
  const std::vector<CAlignedCut>& mCuts() const { return m_cuts; }
  std::vector<CAlignedCut>& mCuts() { return m_cuts; }
  ImageAccess* mCopyAccess() const { return m_copy.get(); }
  Wsitem* mCopyItem() const { return m_copyItem.get(); }
  GelSpots* mCopySpots() const { return m_copySpots.get(); }
  // The matched pairs the fit was made of (gel spot centre, copy spot centre).
  std::vector<std::pair<CRealPoint, CRealPoint>> mMatchedPairs() const;

 private:
  void mStart();
  // The copy's spots found anew at a sensitivity; their valid count.
  int mDetectCopySpots(double sensitivity);
  void mAdjustDetection(int gel_count);
  // Crops the working copy to the crop box.
  bool mCropCopy();
  // Filters a duplicate of the copy as the camera image's processing does.
  std::unique_ptr<ImageAccess> mFilteredCopy() const;

  // The items (not owned) and their accesses.
  Wsitem* m_gelItem = nullptr;
  Wsitem* m_cutterItem = nullptr;
  std::unique_ptr<ImageAccess> m_ownAnalysis, m_ownCutter;
  ImageAccess* m_analysis = nullptr;
  ImageAccess* m_cutter = nullptr;
  GelSpots* m_gelSpots = nullptr;

  // What the engine makes: the working copy (an item of the workset when
  // the camera image is one) and the access on it.
  std::unique_ptr<Wsitem> m_copyItem;
  std::unique_ptr<ImageAccess> m_copy;
  std::unique_ptr<ImageAccess> m_filtered;
  GelSpotsPtr m_copySpots;
  // The spots the fit was made of on the copy's side.
  GelSpots* m_copySpotsView = nullptr;
  std::unique_ptr<VessaMatchDriver> m_matcher;
  std::unique_ptr<SpotMatchListManager> m_matchHolder;
  SpotMatchList* m_matchList = nullptr;

  CImageOrientation m_orientation;
  AlignPixelBox m_dataBox, m_cropBox;
  std::vector<CAlignedCut> m_cuts;
  AlignAffineFit m_fit;
  bool m_aligned = false;
  bool m_autoMode = true;
};
