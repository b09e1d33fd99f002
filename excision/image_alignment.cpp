/*
 * Works out where the cuts chosen on a gel image lie in the cutter's camera image. The expected
 * order is mOrient while the user turns the camera image, mMakeWorkingCopy, mApplyDataBox to crop
 * the copy to the gel's area, mAutoAlign to match spots, then mAlignCuts. Three coordinate frames
 * are in play: the gel image, the oriented and cropped working copy, and the camera image as
 * acquired; CImageOrientation converts between the last two. Matching and correlation take gel
 * positions to the copy, and each cut is stored in camera coordinates. When no automatic fit is
 * found the cuts are still placed, at the same physical place inside the data box, so that they
 * can be dragged by hand.
 */
#include "excision/image_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "detection/busy_cursor.h"
#include "detection/detection_parameters.h"
#include "detection/gel_spots.h"
#include "detection/spot_detection.h"
#include "excision/excision_request.h"
#include "foundation/exceptions.h"
#include "imaging/crop_image.h"
#include "imaging/filter_commands.h"
#include "imaging/orientation.h"
#include "matching/spot_match_list.h"
#include "matching/tools/vessa_match_driver.h"
#include "panels/alert_panel.h"
#include "panels/progress_panel.h"
#include "window/commands/message_line.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

// Real units per millimetre, and the half extent of an image in real units
// per millimetre (and per centimetre) of its physical size.
constexpr double kRealPerMm = 10;
// An image 100 mm wide spans 1000 real units, so its centre lies at 100 * 5 = 500.
constexpr double kHalfRealPerMm = kRealPerMm / 2;
constexpr double kMmPerCm = 10;

constexpr const char* kOutsideQuestion = "Data box is outside the cutter image.";
constexpr const char* kOutsideDetail = "This may result in reduced alignment accuracy. Do you want to proceed?";
constexpr const char* kNegativeQuestion = "This image appears to be from a negative stain.";
constexpr const char* kNegativeDetail =
    "Would you like to invert it?  (Auto-alignment will fail unless is is correct.)";
constexpr const char* kAutoFailure = "Failure in auto-alignment.";
constexpr const char* kAutoFailureDetail = "Unable to process the image.";
constexpr const char* kNoSpotsTitle = "Difficulty in auto-alignment.";
constexpr const char* kNoSpotsDetail =
    "Please try to reposition the data area box more accurately,\nor manually perform the alignment by dragging "
    "the cut marks in the camera image.\n";
constexpr const char* kNoFitTitle = "Difficulty in auto-alignment. Follow either of the two remedial steps:";
constexpr const char* kNoFitDetail =
    "1. MANUAL Correction: Manual alignment can be done anytime by dragging the cut marks in the camera image.\n2. "
    "Reposition Data Box: Repositioning of the data area box more accurately may help auto-alignment.";
// Left is the gel's spot count and right the working copy's, in the order mMatchSpots passes them.
constexpr const char* kSpotCountFormat = "Number of spots: On left = %d, on right = %d.";
constexpr const char* kMatchCountFormat = "Number of spots: On left = %d, on right = %d. Matches = %d.";
constexpr const char* kProgressTitle = "Auto Alignment";
// The working copy is a whole clone of the camera image item.
constexpr int kWorkingCopyMode = 3;
// The button of alert_yes_no that means Yes.
constexpr int kAnswerYes = 0;

// True only for Yes. A replaced ask answers in place of the alert panel, so a run without a user
// is possible.
bool ask(const char* message, const char* detail) {
  const AlignmentDialogs& d = alignment_dialogs();
  return d.ask ? d.ask(message, detail) : alert_yes_no(message, detail, 0, nullptr) == kAnswerYes;
}

void inform(const char* message, const char* detail) {
  const AlignmentDialogs& d = alignment_dialogs();
  if (d.inform) d.inform(message, detail);
  else alert_info(message, detail, nullptr);
}

// Sample counts up to this keep N sum(PQ) and sum(P)^2 of 16-bit values
// within 64 bits: (2 * 50 + 1)^2 samples of a window of half size 50 and
// more than twice that.
constexpr int64_t kExactSampleLimit = 40000;


// The physical size of an access in millimetres.
double width_mm(const ImageAccess& a) { return double(a.mImageSizeCm().m_width) * kMmPerCm; }
double height_mm(const ImageAccess& a) { return double(a.mImageSizeCm().m_height) * kMmPerCm; }

// Pixel counts of physical sizes kept in single precision: 3.6 cm is
// 35.999999 mm there, and 360 pixels must not become 359.
constexpr double kSizeRounding = 1e-4;
// The conversion to int drops the fraction, so only values within 1e-4 below a whole number are
// lifted: 359.99999 gives 360, while 359.5 still gives 359.
int whole_pixels(double pixels) { return int(pixels + kSizeRounding); }

// Whether a window of half size h about p lies inside the image: its corner
// pixels kAlignWindowMargin inside the first row and column and one more
// inside the last.
bool window_inside(const ImageAccess& a, const CRealPoint& p, float h) {
  const int w = int(a.mPixelCounts().m_width), ht = int(a.mPixelCounts().m_height);
  for (const float dx : {-h, h})
    for (const float dy : {-h, h}) {
      int c = 0, r = 0;
      // A negative result counts as a corner off the image, so the column and row are not looked
      // at.
      if (a.mRealToPixel(p.m_x + dx, p.m_y + dy, &c, &r) < 0) return false;
      if (c < kAlignWindowMargin || r < kAlignWindowMargin || c > w - 1 - kAlignWindowMargin ||
          r > ht - 1 - kAlignWindowMargin)
        return false;
    }
  return true;
}

// The distances from p to the real coordinates of pixel 1 and of the pixel
// before the last, in each axis.
struct SideDistances {
  double left, right, top, bottom;
};
// A distance is negative when p lies beyond that pixel. mCorrelate asks for these only after a
// window of the small half size has been found to fit.
SideDistances side_distances(const ImageAccess& a, const CRealPoint& p) {
  float x1 = 0, y1 = 0, xn = 0, yn = 0;
  a.mPixelToReal(1, 1, &x1, &y1);
  a.mPixelToReal(int(a.mPixelCounts().m_width) - 2, int(a.mPixelCounts().m_height) - 2, &xn, &yn);
  return {double(p.m_x) - x1, double(xn) - p.m_x, double(p.m_y) - y1, double(yn) - p.m_y};
}

// The extents of one axis: each side the nearer of the two images' distances
// limited to h, a clipped side handing its share to the other.
std::pair<int, int> clipped_extents(double near_a, double near_b, double far_a, double far_b, double h) {
  // The nearer limit of the two images counts, because both windows must have the same shape for
  // their pixels to be paired.
  const double near_full = std::min(near_a, near_b), far_full = std::min(far_a, far_b);
  double lo = std::min(near_full, h), hi = std::min(far_full, h);
  // With h = 50, 30 units free on the near side and 100 on the far side, lo is 30 and hi becomes
  // min(100, 2 * 50 - 30) = 70, so the window still spans 100. If the far side has only 60, hi
  // stops at 60 and the window shrinks.
  if (lo < h) hi = std::min(far_full, 2 * h - lo);
  if (hi < h) lo = std::min(near_full, 2 * h - hi);
  return {int(lo), int(hi)};
}

// One row of 8- or 16-bit pixels, read as unsigned values.
class RowReader {
 public:
  // The reader keeps a pointer into the access's row, so the access must stay open and its buffer
  // claimed while it is used. The pixel depth decides which of the two pointers is set.
  RowReader(const ImageAccess& a, int row)
      : m_wide(a.mIsSixteenBit() ? static_cast<const uint16_t*>(a.mRow(row)) : nullptr),
        m_narrow(a.mIsSixteenBit() ? nullptr : static_cast<const uint8_t*>(a.mRow(row))) {}
  uint32_t operator[](int column) const { return m_wide ? m_wide[column] : m_narrow[column]; }

 private:
  const uint16_t* m_wide;
  const uint8_t* m_narrow;
};

// Adding 0.5 before the fraction is dropped gives the nearest index for coordinates from zero up:
// 23 units at a pitch of 5 are 4.6, then 5.1, so index 5.
int nearest_index(double real, float pitch) { return int(real / pitch + 0.5); }

double distance(const CRealPoint& a, const CRealPoint& b) {
  return std::hypot(double(a.m_x) - b.m_x, double(a.m_y) - b.m_y);
}

// The 3 x 3 determinant of the rows.
double det3(const double m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Cramer's rule; false for a zero determinant.
bool solve3(const double m[3][3], const double rhs[3], double out[3]) {
  const double d = det3(m);
  // For the fit this happens with no pairs at all, for instance. The zeros give the caller defined
  // values, but it has to go by the result.
  if (d == 0) {
    out[0] = out[1] = out[2] = 0;
    return false;
  }
  for (int k = 0; k < 3; ++k) {
    double c[3][3];
    for (int r = 0; r < 3; ++r)
      for (int col = 0; col < 3; ++col) c[r][col] = col == k ? rhs[r] : m[r][col];
    // Unknown k is the determinant with column k replaced by the right-hand side, divided by the
    // determinant of the whole matrix.
    out[k] = det3(c) / d;
  }
  return true;
}

}  // namespace

// One set serves the whole process, so a replaced dialog stays in force for every alignment until
// alignment_reset_dialogs empties it.
AlignmentDialogs& alignment_dialogs() {
  static AlignmentDialogs dialogs;
  return dialogs;
}

void alignment_reset_dialogs() { alignment_dialogs() = AlignmentDialogs{}; }

// ---- orientation ----

void CImageOrientation::mReset(double w_mm, double h_mm) {
  *this = CImageOrientation{};
  // Before any turn the camera image and the oriented image coincide, so the centres of both start
  // equal. For 100 x 80 mm they are (500, 400).
  cx = tx0 = ix = jx = w_mm * kHalfRealPerMm;
  cy = ty0 = iy = jy = h_mm * kHalfRealPerMm;
}

// Adds one more operation on top of those already recorded. The a matrix leads from camera to
// oriented and changes by rows; b is its inverse and changes by columns. Both must change
// together, or mToOriented and mToCamera no longer undo each other.
void CImageOrientation::mApply(OrientationOp op) {
  switch (op) {
    case OrientationOp::FlipHorizontal:
      a11 = -a11, a12 = -a12;
      b11 = -b11, b21 = -b21;
      break;
    case OrientationOp::FlipVertical:
      a21 = -a21, a22 = -a22;
      b12 = -b12, b22 = -b22;
      break;
    case OrientationOp::Rotate180:
      a11 = -a11, a12 = -a12, a21 = -a21, a22 = -a22;
      b11 = -b11, b12 = -b12, b21 = -b21, b22 = -b22;
      break;
    case OrientationOp::Rotate90Left: {
      // Both results are built before anything is assigned, since each entry is read from another
      // one's place. From the identity, a becomes 0, -1, 1, 0 and b becomes 0, 1, -1, 0.
      const double f[4] = {-a21, -a22, a11, a12}, i[4] = {-b12, b11, -b22, b21};
      a11 = f[0], a12 = f[1], a21 = f[2], a22 = f[3];
      b11 = i[0], b12 = i[1], b21 = i[2], b22 = i[3];
      break;
    }
    case OrientationOp::Rotate90Right:
      // Three quarter turns to the left.
      for (int k = 0; k < 3; ++k) mApply(OrientationOp::Rotate90Left);
      break;
  }
}

// Only the oriented side moves. A 100 x 80 mm camera image turned by a quarter is 80 x 100 mm, so
// this centre becomes (400, 500) while cx, cy and ix, iy stay at the camera's (500, 400).
void CImageOrientation::mSetOrientedCentre(double w_mm, double h_mm) {
  tx0 = jx = w_mm * kHalfRealPerMm;
  ty0 = jy = h_mm * kHalfRealPerMm;
}

// The origin is kept with both signs, one for each direction of mapping. Setting them here
// together keeps the two directions inverse.
void CImageOrientation::mSetCropOrigin(double x, double y) {
  ox = x, oy = y;
  fx = -x, fy = -y;
}

// Turns p about the camera centre and puts it back about the oriented one. For a 100 x 80 mm image
// turned left, camera point (500, 300) is (0, -100) from the centre and lands at (400 + 100, 500 +
// 0) = (500, 500), before the crop origin is taken off.
CRealPoint CImageOrientation::mToOriented(const CRealPoint& p, bool cropped) const {
  const double X = p.m_x - cx, Y = p.m_y - cy;
  double x = a11 * X + a12 * Y + tx0, y = a21 * X + a22 * Y + ty0;
  if (cropped) x += fx, y += fy;
  return CRealPoint(float(x), float(y));
}

CRealPoint CImageOrientation::mToCamera(const CRealPoint& p, bool cropped) const {
  double X = p.m_x - jx, Y = p.m_y - jy;
  // The crop origin is measured in the oriented image, so it has to be added before the matrix
  // turns the offset back to the camera.
  if (cropped) X += ox, Y += oy;
  return CRealPoint(float(b11 * X + b12 * Y + ix), float(b21 * X + b22 * Y + iy));
}

// Turns a difference of two positions, in which centres and crop origin cancel out, so only the
// matrix is applied.
CRealPoint CImageOrientation::mInverseOffset(double dx, double dy) const {
  return CRealPoint(float(b11 * dx + b12 * dy), float(b21 * dx + b22 * dy));
}

CRealPoint align_to_oriented(const CImageOrientation& o, const CRealPoint& p, bool cropped) {
  return o.mToOriented(p, cropped);
}
CRealPoint align_to_camera(const CImageOrientation& o, const CRealPoint& p, bool cropped) {
  return o.mToCamera(p, cropped);
}

// Gives the operations, in order, that turn an unturned image into the orientation of the matrix.
// The order matters: a horizontal flip and then a right turn gives 0, 1, 1, 0, while the same turn
// before the flip gives 0, -1, -1, 0.
std::vector<OrientationOp> orientation_steps(double m11, double m12, double m21, double m22) {
  using Op = OrientationOp;
  struct Row {
    double m[4];
    std::vector<Op> ops;
  };
  static const Row rows[] = {
      {{1, 0, 0, 1}, {}},
      {{1, 0, 0, -1}, {Op::FlipVertical}},
      {{-1, 0, 0, 1}, {Op::FlipHorizontal}},
      {{-1, 0, 0, -1}, {Op::Rotate180}},
      {{0, 1, -1, 0}, {Op::Rotate90Right}},
      {{0, 1, 1, 0}, {Op::FlipHorizontal, Op::Rotate90Right}},
      {{0, -1, 1, 0}, {Op::Rotate90Left}},
      {{0, -1, -1, 0}, {Op::FlipHorizontal, Op::Rotate90Left}},
  };
  // Exact comparison works because mApply only swaps entries and changes their signs, so they stay
  // 0, 1 or -1, and a negative zero equals zero. A matrix outside the table gives no steps, just
  // as the identity does.
  for (const Row& r : rows)
    if (r.m[0] == m11 && r.m[1] == m12 && r.m[2] == m21 && r.m[3] == m22) return r.ops;
  return {};
}

// Changes the pixels in place. False means that the buffer could not be claimed or held no pixels,
// and the image's size is then left as it was.
bool orientation_apply(ImageAccess& image, OrientationOp op) {
  if (image.mClaimBuffer(ACCESS_WRITE) < 0) return false;
  void* pixels = image.mPixels();
  const int w = int(image.mPixelCounts().m_width), h = int(image.mPixelCounts().m_height);
  const bool s = image.mIsSixteenBit();
  auto* p16 = static_cast<uint16_t*>(pixels);
  auto* p8 = static_cast<uint8_t*>(pixels);
  bool turned = false;
  if (pixels) {
    switch (op) {
      case OrientationOp::FlipHorizontal:
        s ? flip_rows_s(p16, w, h) : flip_rows_b(p8, w, h);
        break;
      case OrientationOp::FlipVertical:
        s ? flip_vertical_s(p16, w, h) : flip_vertical_b(p8, w, h);
        break;
      case OrientationOp::Rotate180:
        s ? rotate_180_s(p16, w, h) : rotate_180(p8, w, h);
        break;
      case OrientationOp::Rotate90Left:
        s ? rotate_90_s(p16, w, h) : rotate_90(p8, w, h);
        turned = true;
        break;
      case OrientationOp::Rotate90Right:
        s ? rotate_270_s(p16, w, h) : rotate_270(p8, w, h);
        turned = true;
        break;
    }
  }
  const bool done = pixels != nullptr;
  image.mReleaseBuffer(done);
  // A quarter turn swaps the sides, so pixel counts and physical size must follow. 400 x 300
  // pixels on 10 x 7.5 cm become 300 x 400 pixels on 75 x 100 mm; the size is read in centimetres
  // and set in millimetres.
  if (turned) {
    const CRealSize size = image.mImageSizeCm();
    image.mSetPixelCounts(CImageSize(uint32_t(h), uint32_t(w)));
    image.mSetImageSize(float(size.m_height * kMmPerCm), float(size.m_width * kMmPerCm));
  }
  return done;
}

// ---- cuts ----

CRealPoint CAlignedCut::mDisplayPosition(const CImageOrientation& o, int shown) const {
  // The value 1 for shown selects the coordinates of the oriented and cropped copy; any other
  // value leaves the camera coordinates in which the cut is stored.
  return shown == 1 ? o.mToOriented(m_cutterPosition, true) : m_cutterPosition;
}

void CAlignedCut::mSetCutterPosition(const CImageOrientation& o, const CRealPoint& position, int shown) {
  m_cutterPosition = shown == 1 ? o.mToCamera(position, true) : position;
  // The further points hang on the cut's position, so they are placed again whenever it moves.
  mPlaceCutterPoints(o);
}

void CAlignedCut::mPlaceCutterPoints(const CImageOrientation& o) {
  m_cutterPoints.resize(m_gelPoints.size());
  for (std::size_t k = 0; k < m_gelPoints.size(); ++k) {
    // Each point keeps its gel offset from the cut, turned back to the camera's orientation. After
    // a left turn, a point 20 units to the right in the gel, (20, 0), lies at (0, -20) from the
    // cut in the camera image.
    const CRealPoint d = o.mInverseOffset(double(m_gelPoints[k].m_x) - m_gelPosition.m_x,
                                          double(m_gelPoints[k].m_y) - m_gelPosition.m_y);
    m_cutterPoints[k] = CRealPoint(m_cutterPosition.m_x + d.m_x, m_cutterPosition.m_y + d.m_y);
  }
}

// ---- the affine fit ----

CRealPoint AlignAffineFit::mMap(const CRealPoint& p) const {
  // Without a usable fit a position maps to itself, which is the same physical place in the data
  // box.
  if (!valid) return p;
  return CRealPoint(float(x[0] + x[1] * p.m_x + x[2] * p.m_y), float(y[0] + y[1] * p.m_x + y[2] * p.m_y));
}

// Least squares by the normal equations: each output axis gets a constant and a factor for x and
// for y. Both axes share one matrix and differ only in the right-hand side. Fewer than three
// pairs, or pairs on one line, do not determine the fit.
AlignAffineFit align_fit_affine(const std::vector<std::pair<CRealPoint, CRealPoint>>& pairs) {
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, su = 0, sxu = 0, syu = 0, sv = 0, sxv = 0, syv = 0;
  for (const auto& [g, c] : pairs) {
    const double x = g.m_x, y = g.m_y, u = c.m_x, v = c.m_y;
    n += 1, sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    su += u, sxu += x * u, syu += y * u, sv += v, sxv += x * v, syv += y * v;
  }
  const double m[3][3] = {{n, sx, sy}, {sx, sxx, sxy}, {sy, sxy, syy}};
  const double ru[3] = {su, sxu, syu}, rv[3] = {sv, sxv, syv};
  AlignAffineFit fit;
  const bool ok_x = solve3(m, ru, fit.x);
  const bool ok_y = solve3(m, rv, fit.y);
  fit.valid = ok_x && ok_y;
  return fit;
}

// ---- the engine ----

CImageAlignment::CImageAlignment(Wsitem* gel, Wsitem* cutter) : m_gelItem(gel), m_cutterItem(cutter) {
  // Checked before the gel is searched for its scan and spots below.
  if (!gel || !cutter) throw CTLException();
  m_ownCutter = std::make_unique<ImageAccess>(cutter);
  // Correlation reads the gel's scan when it has one.
  Wsitem* scan = gel->mFindRelated(WS_KIND_SCAN, 0, 0);
  m_ownAnalysis = std::make_unique<ImageAccess>(scan ? scan : gel);
  m_analysis = m_ownAnalysis.get();
  m_cutter = m_ownCutter.get();
  // The spots come from the gel itself if it is a Gaussian item, otherwise from its related one.
  // m_gelSpots may end up null, which mAutoAlign counts as no spots.
  Wsitem* spots = gel->mType() == WS_KIND_GAUSSIAN ? gel : gel->mFindRelated(WS_KIND_GAUSSIAN, 0, 0);
  m_gelSpots = spots ? spots->mGetGelSpots() : nullptr;
  mStart();
}

// The accesses and spots stay the caller's and must outlive the engine. mOrient turns the caller's
// cutter image itself, and with no item to clone the working copy is a duplicate of the access.
CImageAlignment::CImageAlignment(ImageAccess* analysis, GelSpots* gel_spots, ImageAccess* cutter)
    : m_analysis(analysis), m_cutter(cutter), m_gelSpots(gel_spots) {
  if (!analysis || !cutter) throw CTLException();
  mStart();
}

CImageAlignment::~CImageAlignment() = default;

void CImageAlignment::mStart() {
  m_autoMode = true;
  m_fit = AlignAffineFit{};
  m_aligned = false;
  m_orientation.mReset(width_mm(*m_cutter), height_mm(*m_cutter));
  mCentreDataBox();
}

// Lays a box of the gel's physical size over the middle of the cutter image. An 80 x 60 mm gel on
// a 100 x 80 mm image of 400 x 320 pixels gives x 40 to 359 and y 40 to 279, both ends included. A
// larger gel starts at 0 and runs past the last pixel, which mApplyDataBox deals with.
void CImageAlignment::mCentreDataBox() {
  const double A = width_mm(*m_analysis), B = height_mm(*m_analysis);
  const double C = width_mm(*m_cutter), D = height_mm(*m_cutter);
  const CImageSize counts = m_cutter->mPixelCounts();
  // An image without a physical size would divide by zero; a scale of 0 is used instead.
  const double r = D > 0 ? counts.m_height / D : 0, k = C > 0 ? counts.m_width / C : 0;
  m_dataBox.ymin = whole_pixels(r * (D - std::min(B, D)) * 0.5);
  m_dataBox.ymax = m_dataBox.ymin + whole_pixels(B * r) - 1;
  m_dataBox.xmin = whole_pixels(k * (C - std::min(A, C)) * 0.5);
  m_dataBox.xmax = m_dataBox.xmin + whole_pixels(A * k) - 1;
  m_cropBox = m_dataBox;
}

bool CImageAlignment::mOrient(OrientationOp op) {
  // The pixels go first: if they cannot be turned, the recorded orientation still describes the
  // image.
  if (!orientation_apply(*m_cutter, op)) return false;
  m_orientation.mApply(op);
  m_orientation.mSetOrientedCentre(width_mm(*m_cutter), height_mm(*m_cutter));
  // After a quarter turn the image's sides are swapped and the old box no longer fits it. Flips
  // and half turns keep the size, so the box stays where the user put it.
  if (op == OrientationOp::Rotate90Left || op == OrientationOp::Rotate90Right) {
    mCentreDataBox();
  }
  return true;
}

// Brings the camera image from its acquired state back to the user's orientation, the reverse of
// what mMakeWorkingCopy does at its end. A failed step does not stop the later ones, but the
// result is then false.
bool CImageAlignment::mReorient() {
  bool done = true;
  for (const OrientationOp op : orientation_steps(m_orientation.a11, m_orientation.a12, m_orientation.a21,
                                                  m_orientation.a22))
    done = orientation_apply(*m_cutter, op) && done;
  return done;
}

CRealRect CImageAlignment::mDataBoxRect() const {
  // The oriented image's pitch: the copy's once it is made (the camera
  // image then shows as acquired).
  const ImageAccess& oriented = m_copy ? *m_copy : *m_cutter;
  return oriented.mPixelRectToRealRect(CImageRect(m_dataBox.ymax, m_dataBox.xmin, m_dataBox.xmax, m_dataBox.ymin));
}

bool CImageAlignment::mMakeWorkingCopy() {
  // The access goes before the item it was opened on.
  m_copy.reset();
  m_copyItem.reset();
  try {
    if (m_cutterItem) {
      m_copyItem.reset(m_cutterItem->mClone(kWorkingCopyMode, m_cutterItem->mSubtype()));
      if (m_copyItem) {
        m_copyItem->mAttachToRoot(false);
        m_copyItem->mClearFlags(WS_UNSAVED | WS_UNTITLED, false);
        m_copyItem->mSetFlags(WS_TEMPORARY | WS_NO_DELETE);
        m_copy = std::make_unique<ImageAccess>(m_copyItem.get());
      }
    } else {
      m_copy = m_cutter->mDuplicate();
    }
  } catch (const CTLException&) {
    // A failure halfway leaves neither an item nor an access behind, so a non-null m_copy means
    // the copy is complete.
    m_copy.reset();
    m_copyItem.reset();
  }
  // Returning before the loop below leaves the camera image in the user's orientation, still
  // matching m_orientation.
  if (!m_copy) return false;
  // The copy keeps the user's orientation; the camera image shows as acquired.
  for (const OrientationOp op : orientation_steps(m_orientation.b11, m_orientation.b12, m_orientation.b21,
                                                  m_orientation.b22))
    orientation_apply(*m_cutter, op);
  return true;
}

// Crops the working copy to the data box and sets the crop origin that the later mappings rely on.
// False means no working copy, a No from the user, a box with no overlap, or a failed crop.
bool CImageAlignment::mApplyDataBox() {
  if (!m_copy) return false;
  const CImageSize counts = m_copy->mPixelCounts();
  const AlignPixelBox whole{0, int(counts.m_width) - 1, 0, int(counts.m_height) - 1};
  const bool inside = m_dataBox.xmin >= whole.xmin && m_dataBox.xmax <= whole.xmax && m_dataBox.ymin >= whole.ymin &&
                      m_dataBox.ymax <= whole.ymax;
  if (inside) {
    m_cropBox = m_dataBox;
  } else {
    if (!ask(kOutsideQuestion, kOutsideDetail)) return false;
    // Clips the box to the image: x from -20 to 299 on an image 256 pixels wide becomes 0 to 255.
    m_cropBox = {std::max(m_dataBox.xmin, whole.xmin), std::min(m_dataBox.xmax, whole.xmax),
                 std::max(m_dataBox.ymin, whole.ymin), std::min(m_dataBox.ymax, whole.ymax)};
    // A box wholly beside the image comes out reversed, such as 300 to 255, and leaves nothing to
    // crop.
    if (m_cropBox.mWidth() <= 0 || m_cropBox.mHeight() <= 0) return false;
  }
  // The crop origin: the oriented coordinates of the crop box's first
  // pixel (where that pixel begins), and the oriented image's centre.
  m_orientation.mSetCropOrigin(m_cropBox.xmin * double(m_copy->mPixelWidth()),
                               m_cropBox.ymin * double(m_copy->mPixelHeight()));
  // This and the crop origin must be set before mCropCopy, after which m_copy has the size of the
  // box and no longer that of the whole image.
  m_orientation.mSetOrientedCentre(width_mm(*m_copy), height_mm(*m_copy));
  if (!mCropCopy()) return false;
  // Asked after the crop, so that the statistics describe the data box and not the stage around
  // it.
  if (m_copy->mRegionStatistics() && ask(kNegativeQuestion, kNegativeDetail))
    m_copy->mInvert();
  return true;
}

bool CImageAlignment::mCropCopy() {
  if (!m_copyItem) {
    std::unique_ptr<ImageAccess> cropped =
        crop_image(*m_copy, m_cropBox.xmin, m_cropBox.ymin, m_cropBox.mWidth(), m_cropBox.mHeight());
    // The uncropped copy is kept when cropping fails.
    if (!cropped) return false;
    m_copy = std::move(cropped);
    return true;
  }
  // The item is cropped in place; the access is opened again on its new pixels.
  m_copy.reset();
  // The item form takes the first and last pixel, both included, while the access form above takes
  // the first pixel with width and height.
  const Imgbox box{{m_cropBox.xmin, m_cropBox.ymin}, {m_cropBox.xmax, m_cropBox.ymax}};
  const bool done = crop_image(m_copyItem.get(), box, m_copyItem.get());
  // Opened again even when the crop failed, because m_copy was released above and the other
  // methods read it.
  m_copy = std::make_unique<ImageAccess>(m_copyItem.get());
  return done;
}

// Filters a duplicate for spot detection only; mCorrelate goes on comparing the unfiltered pixels
// of m_copy. Null if the duplicate, its buffer or one of the filters fails.
std::unique_ptr<ImageAccess> CImageAlignment::mFilteredCopy() const {
  std::unique_ptr<ImageAccess> f = m_copy->mDuplicate();
  if (!f || f->mClaimBuffer(ACCESS_WRITE) < 0) return nullptr;
  // The filters run in this order, and the first one that does not return 0 ends the chain.
  const bool ok = f->mApplyFilter(IMAGE_FILTER_SPECKLES, kAlignSpeckleThreshold, nullptr) == 0 &&
                  f->mApplyFilter(IMAGE_FILTER_POWER_MEAN, kAlignPowerMeanKernel, nullptr) == 0 &&
                  f->mSubtractBackground(BKGD_METHOD_FLOATER, kAlignBackgroundRadius, nullptr) == 0;
  f->mReleaseBuffer(true);
  return ok ? std::move(f) : nullptr;
}

int CImageAlignment::mDetectCopySpots(double sensitivity) {
  m_copySpots.reset(gsp_create());
  if (!m_copySpots || !m_filtered) return 0;
  DetectionParameters p;
  p.sensitivity = float(sensitivity);
  p.size_scale = kAlignCutterSizeScale;
  p.min_peak = kAlignCutterMinPeak;
  p.min_spot_diam_mm = kAlignCutterMinSpotMm;
  const int found = det_detect_spots_in_image(*m_filtered, nullptr, DET_MODE_WHOLE_IMAGE, p, m_copySpots.get());
  // A failed detection drops the spot set, so that callers see no spots and not a partial result.
  if (found < 0) m_copySpots.reset();
  return std::max(found, 0);
}

// Repeats the detection until the copy shows between n and 2n spots, n being the gel's count, or
// the attempts run out. The spots of the last detection remain in m_copySpots.
void CImageAlignment::mAdjustDetection(int n) {
  int m = m_copySpots ? m_copySpots->mCountValidSpots() : 0;
  if (n <= m && m <= 2 * n) return;
  double f = kAlignFirstRetrySensitivity;
  // The sensitivity is scaled by n / m each round. With n = 40, finding 10 spots multiplies it by
  // 4, up to the largest value, and finding 160 divides it by 4. Once it falls below the first
  // retry value the loop ends without another detection.
  for (int detections = 0; f >= kAlignFirstRetrySensitivity;) {
    m = mDetectCopySpots(f);
    ++detections;
    if ((n <= m && m <= 2 * n) || detections >= kAlignMaxDetections) break;
    // No spot at all would make the step infinite: the largest sensitivity.
    f = m == 0 ? double(kAlignCutterSensitivity) : std::min(f * n / m, double(kAlignCutterSensitivity));
  }
  // Reached with too few spots when the attempts ran out; the largest sensitivity is then the last
  // resort.
  if (m < n && f < kAlignCutterSensitivity) mDetectCopySpots(kAlignCutterSensitivity);
}

// The result says whether the run can go on, not whether a fit was found, which m_aligned tells.
// It is false only without a working copy or when filtering fails.
bool CImageAlignment::mAutoAlign() {
  if (!m_copy) return false;
  // With automatic alignment off, or with one and the same image on both sides, there is nothing
  // to match; mRefinePosition then hands positions back unchanged.
  if (!m_autoMode || m_analysis->mImageId() == m_cutter->mImageId()) {
    m_aligned = false;
    return true;
  }
  m_filtered.reset();
  m_copySpots.reset();
  m_filtered = mFilteredCopy();
  if (!m_filtered) {
    inform(kAutoFailure, kAutoFailureDetail);
    return false;
  }
  mDetectCopySpots(kAlignCutterSensitivity);
  const int n = m_gelSpots ? m_gelSpots->mCountValidSpots() : 0;
  mAdjustDetection(n);
  if (!m_copySpots || m_copySpots->mCountValidSpots() == 0) {
    inform(kNoSpotsTitle, kNoSpotsDetail);
    m_aligned = false;
    return true;
  }
  const GspBusyScope busy;
  mMatchSpots(m_gelSpots, m_copySpots.get());
  return true;
}

int CImageAlignment::mMatchSpots(GelSpots* gel, GelSpots* copy) {
  // The list comes from the holder, so the pointer is cleared before the holder goes.
  m_matchList = nullptr;
  m_matchHolder.reset();
  m_matcher = std::make_unique<VessaMatchDriver>();
  m_aligned = false;
  const int n = gel ? gel->mCountValidSpots() : 0, m = copy ? copy->mCountValidSpots() : 0;
  skel_msgf(kSpotCountFormat, n, m);
  int primary = 0;
  // Both sets need more than kAlignFewestSpots spots before matching is tried, and the match in
  // turn needs more than that many primary pairs to count as an alignment.
  if (n > kAlignFewestSpots && m > kAlignFewestSpots) {
    m_matchHolder = m_matcher->mMatchSpotSets(gel, copy);
    if (m_matchHolder) m_matchList = m_matchHolder->mGetList(gel->m_gspId, copy->m_gspId, SPOT_MATCH_LIST_LOOKUP);
    primary = m_matcher->mGetPrimaryPairCount();
    skel_msgf(kMatchCountFormat, n, m, primary);
    if (m_matchList && primary > kAlignFewestSpots) {
      // mMatchedPairs reads these two members, so they have to be set before the fit.
      m_gelSpots = gel;
      m_copySpotsView = copy;
      m_fit = align_fit_affine(mMatchedPairs());
      m_aligned = true;
    }
  }
  if (!m_aligned) inform(kNoFitTitle, kNoFitDetail);
  // This is 0 when matching was not tried, and it can be above 0 without an alignment.
  return primary;
}

std::vector<std::pair<CRealPoint, CRealPoint>> CImageAlignment::mMatchedPairs() const {
  std::vector<std::pair<CRealPoint, CRealPoint>> pairs;
  GelSpots* copy = m_copySpotsView;
  if (!m_matchList || !m_gelSpots || !copy) return pairs;
  for (int i = 0; i < m_gelSpots->totspots; ++i) {
    if (!m_gelSpots->mTestSpotFlags(i, kVessaValidBit)) continue;
    // A negative index means the gel spot has no partner. Pairs in which either spot is not valid
    // are left out of the fit too.
    const int j = m_matchList->mGetMatch(i);
    if (j < 0 || !copy->mTestSpotFlags(j, kVessaValidBit)) continue;
    pairs.emplace_back(m_gelSpots->mGetSpotPosition(i), copy->mGetSpotPosition(j));
  }
  return pairs;
}

// The correlation coefficient of the pixels around p in the gel image and around q in the working
// copy, sampled one real unit apart, which is 0.1 mm. It is 0 without a copy or when even the
// small window does not fit, and not a number when there is nothing to compare.
double CImageAlignment::mCorrelate(const CRealPoint& p, const CRealPoint& q, float h) const {
  ImageAccess* a = m_analysis;
  ImageAccess* b = m_copy.get();
  if (!b) return 0;
  if (!window_inside(*a, p, kAlignSmallHalfWindow) || !window_inside(*b, q, kAlignSmallHalfWindow)) return 0;
  int left = int(h), right = int(h), top = int(h), bottom = int(h);
  // Near an edge the window is shifted and, if need be, shrunk, equally in both images.
  if (!window_inside(*a, p, h) || !window_inside(*b, q, h)) {
    const SideDistances da = side_distances(*a, p), db = side_distances(*b, q);
    std::tie(left, right) = clipped_extents(da.left, db.left, da.right, db.right, h);
    std::tie(top, bottom) = clipped_extents(da.top, db.top, da.bottom, db.bottom, h);
  }
  const ImageReadClaim claim_a(a), claim_b(b);
  if (!a->mPixels() || !b->mPixels()) return 0;
  const int wa = int(a->mPixelCounts().m_width), ha = int(a->mPixelCounts().m_height);
  const int wb = int(b->mPixelCounts().m_width), hb = int(b->mPixelCounts().m_height);
  const float pax = a->mPixelWidth(), pay = a->mPixelHeight(), pbx = b->mPixelWidth(), pby = b->mPixelHeight();
  // Whole sums: exact, so that N sum(P^2) - sum(P)^2 of bright windows with
  // a small spread keeps its digits.
  // The columns of both windows, the same for every row.
  std::vector<int> columns_a, columns_b;
  for (int dx = -left; dx <= right; ++dx) {
    const int ca = nearest_index(double(p.m_x) + dx, pax), cb = nearest_index(double(q.m_x) + dx, pbx);
    // A column missing in one image is skipped in both, so that entry k of the two lists stays a
    // pair.
    if (ca < 0 || ca >= wa || cb < 0 || cb >= wb) continue;
    columns_a.push_back(ca);
    columns_b.push_back(cb);
  }
  int64_t n = 0, sp = 0, sq = 0, spp = 0, sqq = 0, spq = 0;
  for (int dy = -top; dy <= bottom; ++dy) {
    const int ra = nearest_index(double(p.m_y) + dy, pay), rb = nearest_index(double(q.m_y) + dy, pby);
    if (ra < 0 || ra >= ha || rb < 0 || rb >= hb) continue;
    const RowReader line_a(*a, ra), line_b(*b, rb);
    for (std::size_t k = 0; k < columns_a.size(); ++k) {
      const int64_t P = line_a[columns_a[k]], Q = line_b[columns_b[k]];
      sp += P, sq += Q, spp += P * P, sqq += Q * Q, spq += P * Q;
    }
    n += int64_t(columns_a.size());
  }
  if (n == 0) return std::numeric_limits<double>::quiet_NaN();
  double num = 0, vp = 0, vq = 0;
  // At the limit the largest product is 40000 * 40000 * 65535 * 65535, about 6.9e18, still below
  // the 9.2e18 a signed 64-bit value holds. Larger windows are worked out in doubles.
  if (n <= kExactSampleLimit) {
    num = double(n * spq - sp * sq);
    vp = double(n * spp - sp * sp);
    vq = double(n * sqq - sq * sq);
  } else {
    const double N = double(n);
    num = N * double(spq) - double(sp) * double(sq);
    vp = N * double(spp) - double(sp) * double(sp);
    vq = N * double(sqq) - double(sq) * double(sq);
  }
  // A window of one single grey value has no spread, so the exact branch divides 0 by 0 here;
  // mRefinePosition catches the outcome.
  return num / std::sqrt(vp * vq);
}

// Takes a gel position to the working copy and returns it with its correlation as confidence. The
// position comes back unchanged with 0 when there is no alignment, and with -1 when one of the two
// starting points cannot be correlated.
std::pair<CRealPoint, float> CImageAlignment::mRefinePosition(const CRealPoint& p) const {
  if (!m_aligned) return {p, 0.0f};
  CRealPoint a = p;
  float ax = 0, ay = 0;
  // If the matcher cannot map the point, the first candidate stays the unchanged position p.
  if (m_matcher && m_matcher->mMapMasterToMember(p.m_x, p.m_y, &ax, &ay)) a = CRealPoint(ax, ay);
  const CRealPoint b = mMapAffine(p);
  const double ra = mCorrelate(p, a, kAlignHalfWindow), rb = mCorrelate(p, b, kAlignHalfWindow);
  // Written as a negated comparison because a value that is not a number fails each comparison and
  // must end up here as well.
  if (!(std::fabs(ra) <= 1) || !(std::fabs(rb) <= 1)) return {p, -1.0f};
  CRealPoint centre = ra > rb ? a : b;
  double best_r = ra > rb ? ra : rb;
  CRealPoint best = centre;
  // Searches a square grid around the better candidate. The centre stays fixed while the best
  // position moves, so the result is at most kAlignSearchReach away from it in each axis.
  for (int dx = -kAlignSearchReach; dx <= kAlignSearchReach; dx += kAlignSearchStep)
    for (int dy = -kAlignSearchReach; dy <= kAlignSearchReach; dy += kAlignSearchStep) {
      const CRealPoint c(centre.m_x + float(dx), centre.m_y + float(dy));
      const double r = mCorrelate(p, c, kAlignHalfWindow);
      // A correlation that is not a number fails this test and is passed over.
      if (r > best_r) best_r = r, best = c;
    }
  return {best, float(best_r)};
}

void CImageAlignment::mAlignCuts(const std::vector<CRealPoint>& positions,
                                 const std::vector<const CExcisionRequest*>& requests) {
  // Positions and requests belong together by index; extras in the longer list are ignored.
  const std::size_t count = std::min(positions.size(), requests.size());
  const GspBusyScope busy;
  const AlignmentDialogs& dialogs = alignment_dialogs();
  std::unique_ptr<CProgressIndicator> panel;
  if (!dialogs.progress) {
    panel = std::make_unique<CProgressIndicator>(true);
    panel->mSetText(kProgressTitle);
    panel->mOpen(nullptr, false);
  }
  for (std::size_t i = 0; i < count; ++i) {
    auto nearest = m_cuts.end();
    double nearest_d = std::numeric_limits<double>::infinity();
    for (auto it = m_cuts.begin(); it != m_cuts.end(); ++it) {
      const double d = distance(it->m_gelPosition, positions[i]);
      // The new cut goes in just before the existing cut nearest to it, which keeps neighbours
      // together in the list. On a tie the first one found counts, and in an empty list the cut
      // goes to the end.
      if (d < nearest_d) nearest_d = d, nearest = it;
    }
    CAlignedCut cut;
    const CExcisionRequest* r = requests[i];
    const std::vector<CExcision>& points = r->mExcisions();
    // The request's first excision becomes the cut and the others its further points. A request
    // without excisions uses the given position.
    cut.m_gelPosition = points.empty() ? positions[i] : points.front().m_point;
    for (std::size_t k = 1; k < points.size(); ++k) cut.m_gelPoints.push_back(points[k].m_point);
    // Only the cut itself is refined by correlation; its further points follow by their offsets.
    // The result is in the cropped copy, so it is converted to the camera below.
    const auto [q, confidence] = mRefinePosition(cut.m_gelPosition);
    cut.m_confidence = confidence;
    cut.m_cutterPosition = m_orientation.mToCamera(q, true);
    cut.mPlaceCutterPoints(m_orientation);
    m_cuts.insert(nearest, std::move(cut));
    if (panel) panel->mSetCount(int(i + 1), int(count));
    else dialogs.progress(int(i + 1), int(count));
  }
}

// Maps a gel position by the nearest known correspondence, taken from the cuts and their further
// points, so cuts moved by hand also steer the positions around them.
CRealPoint CImageAlignment::mMapGelToCutter(const CRealPoint& g) const {
  // Without a cut there is no correspondence: the same physical place
  // inside the data box, as a manual alignment has it.
  if (m_cuts.empty()) return m_orientation.mToCamera(g, true);
  CRealPoint gel = m_cuts.front().m_gelPosition, camera = m_cuts.front().m_cutterPosition;
  double best = distance(gel, g);
  for (const CAlignedCut& c : m_cuts) {
    const double d = distance(c.m_gelPosition, g);
    if (d < best) best = d, gel = c.m_gelPosition, camera = c.m_cutterPosition;
    for (std::size_t k = 0; k < c.m_gelPoints.size() && k < c.m_cutterPoints.size(); ++k) {
      const double dk = distance(c.m_gelPoints[k], g);
      if (dk < best) best = dk, gel = c.m_gelPoints[k], camera = c.m_cutterPoints[k];
    }
  }
  // A position that is itself a known point gets its camera position exactly.
  if (best <= 0) return camera;
  // The remaining offset is turned but not scaled. With no turn, a known point (300, 200) at
  // camera (520, 410) takes (310, 200) to (530, 410).
  const CRealPoint d = m_orientation.mInverseOffset(double(g.m_x) - gel.m_x, double(g.m_y) - gel.m_y);
  return CRealPoint(camera.m_x + d.m_x, camera.m_y + d.m_y);
}

// A confidence equal to t counts as low. The first number is the low count, which for t of 0 or
// more includes the cuts marked 0 or -1 by mRefinePosition.
std::pair<int, int> CImageAlignment::mCountByConfidence(float t) const {
  int low = 0, high = 0;
  for (const CAlignedCut& c : m_cuts) (t >= c.m_confidence ? low : high)++;
  return {low, high};
}
