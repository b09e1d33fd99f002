/*
 * Runs the service tests of the second-model cutter: passes over the grid points the camera finds,
 * a lamp measured at set levels, and a diagnostic cycle that works through the cutter's devices.
 * The caller hands in the cutter and the camera steps. Camera points arrive in image coordinates,
 * are ordered into columns, converted to stage positions and held against the cutting area before
 * the head moves there. Random choices draw on one engine whose seed is logged. A CTLException
 * ends a run with an alert and a false result; the diagnostic cycle also clears its running flag
 * and sends the head home.
 */
#include "cutters/veyra_service_runs.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "cutters/cutter_clock.h"
#include "cutters/veyra_commands.h"
#include "cutters/veyra_cutter_settings.h"
#include "cutters/veyra_spot_cutter.h"
#include "cutters/veyra_status_page.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "window/services/command_services.h"

namespace {

constexpr long kMicrosecondsPerSecond = 1000000;
constexpr int kFreeGel = 1, kMembrane = 4, kTipSmall = 1, kTipLarge = 2;
constexpr int kPlate384 = 2, kRowByRow = 1;
// The validation's cut lies this far below the stage height; the tool's
// drop on the membrane head deeper.
constexpr float kValidationCutBelowStageMm = 2.0f;
// Z grows downwards here: these depths are added to the stage height, so a stage height of 30
// gives a drop to 32, or 34 with the membrane head.
constexpr float kDropBelowStageMm = 2.0f, kMembraneDropBelowStageMm = 4.0f;
// The tool's fixed points: the insets of the first ring and the share of
// the rest each ring moves in.
constexpr float kFixedInsetX = 45.0f, kFixedInsetY = 25.0f, kFixedShrink = 0.2f;
// The tool's hydration: the box side and the inset of the area it lies in.
constexpr float kHydrateBoxMm = 10.0f, kHydrateInsetMm = 10.0f;
// The tool's head move: Z held to 0..40 mm.
constexpr float kToolZMax = 40.0f;
// The M-code devices' states.
constexpr int kDeviceOn = 0, kDeviceOff = 1;
// Lights: 1 halogen, 3 UV.
constexpr int kHalogen = 1, kUv = 3;
constexpr int kFullIntensity = 100;

void wait_seconds(int seconds) { cutter_sleep_us(long(seconds) * kMicrosecondsPerSecond); }

void show_cutter_error(const char* text) { app_commands().mAlert(ALERT_ERROR, kVeyraCutterErrorText, text, nullptr); }

CRealPoint centre_of(const CRealRect& r) { return {(r.m_left + r.m_right) / 2, (r.m_top + r.m_bottom) / 2}; }

// Sides that crossed are swapped back.
CRealRect uncrossed(CRealRect r) {
  // Left must not exceed right and bottom must not exceed top, because Y grows upwards in these
  // rectangles. Random draws and mContains tests further down rely on that order.
  if (r.m_left > r.m_right) std::swap(r.m_left, r.m_right);
  if (r.m_bottom > r.m_top) std::swap(r.m_bottom, r.m_top);
  return r;
}

// Asks the cutter for a new page on each call, so the caller sees the lamps and switches as they
// are now, not as they were at an earlier step.
VeyraStatusPage read_page(CVeyraSpotCutter& cutter) {
  uint8_t page[kVeyraStatusPageBytes] = {};
  cutter.mLink().mReadStatusPage(page);
  return veyra_decode_status_page(page);
}

}  // namespace

// ---- grid points ----

void veyra_order_grid_points(std::vector<CRealPoint>& points) {
  // Sorts by X first, then cuts the row of points into columns wherever two X neighbours lie at
  // least kVeyraGridColumnPixels apart, and sorts each column by Y. With a limit of 10, X values
  // 3, 8 and 40 would give the columns {3, 8} and {40}.
  std::stable_sort(points.begin(), points.end(),
                   [](const CRealPoint& a, const CRealPoint& b) { return a.m_x < b.m_x; });
  size_t first = 0;
  // Runs one past the last index so that the final column is sorted too; the size test must stay
  // in front, as it keeps points[i] from being read there. An empty list never enters the loop.
  for (size_t i = 1; i <= points.size(); ++i) {
    if (i < points.size() && points[i].m_x - points[i - 1].m_x < kVeyraGridColumnPixels) continue;
    std::stable_sort(points.begin() + long(first), points.begin() + long(i),
                     [](const CRealPoint& a, const CRealPoint& b) { return a.m_y < b.m_y; });
    first = i;
  }
}

// ---- random draws ----

CServiceDraws::CServiceDraws(uint64_t seed) : m_seed(seed), m_engine(seed) {}

// Differs from one run to the next. The runs log the seed they were given, so a sequence of draws
// can be repeated by constructing CServiceDraws with the logged value.
uint64_t CServiceDraws::sTimeSeed() {
  return uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
}

// Gives 0 to count - 1. A count of 0 or 1 gives 0 without advancing the engine, so with an empty
// list the caller must not use the result as an index.
int CServiceDraws::mIndex(int count) {
  if (count <= 1) return 0;
  return std::uniform_int_distribution<int>(0, count - 1)(m_engine);
}

float CServiceDraws::mReal(float low, float high) {
  // Written as a negated comparison so that a NaN bound also ends here; the distribution needs low
  // <= high. An empty or reversed range yields its low end.
  if (!(high > low)) return low;
  // The distribution's half-open range, closed at the top.
  const float value = std::uniform_real_distribution<float>(low, high)(m_engine);
  return std::min(value, high);
}

bool CServiceDraws::mBit() { return std::uniform_int_distribution<int>(0, 1)(m_engine) == 1; }

// ---- the camera's part ----

namespace {
// Shared by the whole program: a make function set here supplies the camera steps for each later
// veyra_service_camera_for call until the state is reset.
VeyraServiceStepsState g_steps;
}  // namespace

VeyraServiceStepsState& veyra_service_steps() { return g_steps; }
void veyra_service_steps_reset() { g_steps = VeyraServiceStepsState(); }

// The installed make function wins; without one the steps come from the cutter's own imaging.
VeyraServiceCamera veyra_service_camera_for(CVeyraSpotCutter& cutter) {
  return g_steps.make ? g_steps.make(cutter) : veyra_cutter_image_steps(cutter);
}

// The progress display lives as long as this object. When an exception leaves a run, unwinding
// closes the display before the handler shows its alert.
ServiceProgress::ServiceProgress(const char* title) { app_commands().mProgressOpen(title); }
ServiceProgress::~ServiceProgress() { app_commands().mProgressClose(); }
// True means stop: the loops that call this break on it.
bool ServiceProgress::mCount(int done, int total) { return app_commands().mProgressCount(done, total); }

// ---- grid accuracy ----

namespace {

// The camera step comes first, so all positions are known before the head travels. The stage
// conversion is done point by point, just before the move.
void target_grid_points(CVeyraSpotCutter& cutter, VeyraServiceCamera& camera, const VeyraGridAccuracyOptions& o) {
  std::vector<CRealPoint> points = camera.grid_points();
  veyra_order_grid_points(points);
  ServiceProgress progress(kVeyraGridProgressTitle);
  const CRealRect area = cutter.mGetCuttingArea();
  // The lowering height is the load height for free gel with the large tip, whatever the cutter
  // holds.
  const float lowered = cutter.mVeyraSettings().mGetHeights(kFreeGel, kTipLarge).load;
  const CRealPoint wash = cutter.mGetWashPosition();
  for (size_t j = 0; j < points.size(); ++j) {
    const CRealPoint stage = cutter.mImageToStage(points[j]);
    // A point outside the cutting area gets no wash and no move, but it still counts in the
    // progress, so the total remains the number of points found.
    if (area.mContains(stage)) {
      if (o.wash) cutter.mMoveTo(wash, true, true);
      cutter.mMoveTo(stage, true, true);
      if (o.lower) cutter.mLink().mSetZ(lowered);
    }
    cutter.mLink().mWaitUntilDone(-1, true);
    // Stopping leaves only this pass: the head still goes home below, and the caller then writes
    // its row and goes on to the next repetition.
    if (progress.mCount(int(j), int(points.size()))) break;
  }
  cutter.mMoveToHome(true);
}

}  // namespace

// Performs one pass per repetition and adds one row to the file for each. The file must be open,
// since it is written without a test, while the progress callback may be empty. Zero repetitions
// write nothing and return true.
bool veyra_run_grid_accuracy(CVeyraSpotCutter& cutter, VeyraServiceCamera& camera,
                             const VeyraGridAccuracyOptions& options, FILE* file,
                             const std::function<void(const std::string&)>& progress) {
  for (int i = 0; i < options.repetitions; ++i) {
    char text[64];
    std::snprintf(text, sizeof text, "%d of %d", i + 1, options.repetitions);
    if (progress) progress(text);
    dbg_printf("\nlens calibration test %d\n", i);
    try {
      if (options.mode == kVeyraGridModeTargeting) {
        target_grid_points(cutter, camera, options);
      } else {
        // The lens step counts from 1, like the progress text, whereas the debug log counts from
        // 0.
        camera.lens_step(i + 1);
      }
      // Read after the step, so the row shows the pixel size the cutter holds once this pass is
      // done.
      const CutterFloatPair pixel = cutter.mGetPixelSize();
      std::fprintf(file, "%.4f\t%.4f\n", double(pixel.first), double(pixel.second));
      // Flushed row by row, so that finished passes are already handed to the system if a later
      // one fails.
      std::fflush(file);
    } catch (const CTLException& e) {
      // The failure gets a row of its own, so the file shows after which pass the run ended.
      std::fprintf(file, "ERROR\t%s\n", e.text());
      std::fflush(file);
      show_cutter_error(e.text());
      return false;
    }
  }
  return true;
}

// ---- validation ----

VeyraValidationWell veyra_validation_well(int point) {
  // The plate is picked by masking the low bits of the point, which works only while the number of
  // plates is a power of two that matches this table.
  static constexpr int kPositions[kVeyraValidationPlates] = {1, 2, 3, 4};
  constexpr int kGroup = 8, kForwardBit = 4;
  // Each group of eight points covers two wells on all four plates, one counted from the end and
  // one from the start. With 384 wells, point 0 goes to position 1, well 383; point 4 to position
  // 1, well 0; point 9 to position 2, well 382; point 13 to position 2, well 1. Points 0 to 1535
  // thus reach every well of the four plates once.
  const int well = (point & kForwardBit) ? point / kGroup : kVeyra384Wells - 1 - point / kGroup;
  return {kPositions[point & (kVeyraValidationPlates - 1)], well};
}

namespace {

// Gathered once before the first repetition, so that all targets of a run use the same heights and
// syringe moves.
struct ValidationSetup {
  int model = 0;
  bool membrane = false;
  float full = 0;
  std::array<float, 5> moves{};
  float cut_height = 0, wash_height = 0, transit = 0, eject_height = 0;
  CRealPoint wash;
};

// Returns stage positions in the order they are to be visited, possibly fewer than asked: 12 asked
// of 10 candidates gives 10. The candidate count is stored before the draws shrink the list.
std::vector<CRealPoint> draw_targets(CVeyraSpotCutter& cutter, CServiceDraws& draws, std::vector<CRealPoint> grid,
                                     int asked, int* candidates_out) {
  // A fixed order makes the draw depend on the seed and the points, not on the order in which the
  // camera step listed them.
  veyra_order_grid_points(grid);
  CRealRect area = cutter.mGetCuttingArea();
  area.m_left += kVeyraValidationMarginMm;
  area.m_right -= kVeyraValidationMarginMm;
  // On an area narrower than twice the margin the sides have crossed by now and must be swapped
  // back before the mContains test.
  area = uncrossed(area);
  std::vector<CRealPoint> candidates;
  for (const CRealPoint& p : grid) {
    const CRealPoint stage = cutter.mImageToStage(p);
    if (area.mContains(stage)) candidates.push_back(stage);
  }
  *candidates_out = int(candidates.size());
  const int n = std::min(asked, int(candidates.size()));
  std::vector<CRealPoint> drawn;
  for (int i = 0; i < n; ++i) {
    // Each draw is uniform over the candidates not drawn yet.
    const int k = draws.mIndex(int(candidates.size()));
    drawn.push_back(candidates[size_t(k)]);
    // Taking the drawn point out is what keeps a target from being chosen twice in one pass.
    candidates.erase(candidates.begin() + k);
  }
  return drawn;
}

// With a syringe head, each target is a full round: wash, cut, fill, carry to the well and eject.
// The membrane head skips everything to do with the syringe and only travels from the wash to the
// target and presses down.
void deposit_points(CVeyraSpotCutter& cutter, const ValidationSetup& s, const std::vector<CRealPoint>& targets,
                    const VeyraValidationOptions& options, ServiceProgress& progress) {
  CVeyraCommandLink& link = cutter.mLink();
  for (size_t i = 0; i < targets.size(); ++i) {
    cutter.mMoveTo(s.wash, true, true);
    if (!s.membrane) {
      link.mSetZ(s.wash_height);
      link.mShiftA(s.moves[0], CVeyraSpotCutter::kDispenseSpeed);
    }
    cutter.mMoveTo(targets[i], true, true);
    link.mSetZ(s.cut_height);
    // The cut has to be finished before the syringe is filled or the head travels on.
    link.mWaitUntilDone(-1, true);
    if (!s.membrane) {
      cutter.mFillSyringe(s.full, 0);
      link.mSetZ(s.transit);
      // The well follows from the target's place in this pass, so each repetition begins again at
      // the wells of point 0.
      const VeyraValidationWell w = veyra_validation_well(int(i));
      cutter.mMoveTo(cutter.mGetWellPosition(kPlate384, w.carrier_position, kRowByRow, w.well), true, true);
      link.mSetZ(s.eject_height);
      // Without ejection the head still goes to the well and down to the eject height; only the
      // syringe move is left out.
      if (!options.no_eject) link.mShiftA(s.moves[4], CVeyraSpotCutter::kDispenseSpeed);
      cutter.mPenUp(true);
    }
    if (progress.mCount(int(i), int(targets.size()))) break;
  }
}

}  // namespace

// The passes list may be null. A pass is added after its run has been finished, so one that throws
// is missing from it, while one the user stopped is listed with all its targets.
bool veyra_run_validation(CVeyraSpotCutter& cutter, VeyraServiceCamera& camera, CServiceDraws& draws,
                          const VeyraValidationOptions& options, std::vector<VeyraValidationPass>* passes) {
  try {
    const CVeyraSpotCutterSettings settings = cutter.mVeyraSettings();
    ValidationSetup s;
    s.model = cutter.mModel();
    s.membrane = s.model == CSpotCutterTypes::kModelStrenixMembraneHead;
    const int material = s.membrane ? kMembrane : kFreeGel;
    s.full = CVeyraSpotCutter::kSyringeFullMm;
    s.moves = cutter.mGetSyringeMoves(material, kTipSmall);
    s.cut_height = settings.mHeightStage + kValidationCutBelowStageMm;
    s.wash_height = settings.mHeightWash;
    s.transit = settings.mHeightTransit;
    s.eject_height = settings.mGetEjectHeight(kPlate384);
    s.wash = cutter.mGetWashPosition();
    dbg_printf("validation test seed %llu\n", static_cast<unsigned long long>(draws.mSeed()));

    // Declared inside the try block, so one display spans all repetitions and is gone before an
    // error alert appears.
    ServiceProgress progress(kVeyraValidationProgressTitle);
    std::vector<CRealPoint> previous;
    for (int r = 0; r < options.repetitions; ++r) {
      if (options.repetitions >= 2) {
        char text[48];
        std::snprintf(text, sizeof text, "Test %d of %d", r + 1, options.repetitions);
        if (options.repetition_text) options.repetition_text(text);
      }
      // With same_points the first draw is kept and reused. If that draw found no candidates the
      // list is still empty, and the next repetition draws again.
      if (!options.same_points) previous.clear();
      // The camera step is carried out in every repetition, even when its points are not needed
      // because the earlier targets are reused.
      std::vector<CRealPoint> grid = camera.grid_points();
      VeyraValidationPass pass;
      // The candidate count is filled in only when a draw takes place; a pass that reuses targets
      // keeps the default.
      if (previous.empty()) previous = draw_targets(cutter, draws, std::move(grid), options.points, &pass.candidates);
      pass.targets = previous;
      if (!s.membrane) cutter.mFillSyringe(s.full, 0);
      deposit_points(cutter, s, previous, options, progress);
      cutter.mFinishRun(false, nullptr);
      if (passes) passes->push_back(std::move(pass));
    }
    return true;
  } catch (const CTLException& e) {
    show_cutter_error(e.text());
    return false;
  }
}

// ---- bulb test ----

VeyraImageLevel veyra_image_level(const std::vector<uint16_t>& pixels) {
  // The deviation is the mean absolute distance from the rounded mean, not a standard deviation.
  // Pixels 10, 11 and 13 have the mean 11.33, rounded to 11, and distances 1, 0 and 2, so the
  // deviation is 1.0. An empty image returns the default level.
  VeyraImageLevel level;
  if (pixels.empty()) return level;
  double sum = 0;
  for (uint16_t p : pixels) sum += p;
  level.mean = sum / double(pixels.size());
  const double rounded = std::round(level.mean);
  double deviation = 0;
  for (uint16_t p : pixels) deviation += std::fabs(double(p) - rounded);
  level.deviation = deviation / double(pixels.size());
  return level;
}

// Writes a heading with the exposure, then a row per lamp level with the lux reading and the
// image's mean and deviation. The file must be open.
bool veyra_run_bulb_test(CVeyraSpotCutter& cutter, VeyraServiceCamera& camera, const std::string& manufacturer,
                         FILE* file) {
  // The exposure is changed for the test, so the former value is kept and put back on both ways
  // out.
  const unsigned kept = cutter.mGetExposureTime();
  try {
    // The exposure is optimized at full intensity and then held for all levels, so the image means
    // can be compared with one another.
    cutter.mSetHalogenIntensity(kFullIntensity);
    const unsigned exposure = camera.optimize_exposure();
    cutter.mSetExposureTime(exposure);
    std::fprintf(file, "\n%s\tExpos=%d\n", manufacturer.c_str(), int(exposure));
    for (const int level : kVeyraBulbLevels) {
      cutter.mSetHalogenIntensity(level);
      cutter.mLightOn(kHalogen);
      // Lux and image are taken after the lamp has been set to this level, so both belong to the
      // same row.
      const int lux = read_page(cutter).halogen_lux;
      const VeyraImageLevel image = veyra_image_level(camera.raw_image());
      std::fprintf(file, "%s\t %d\t %d\t %f\t %f\n", manufacturer.c_str(), level, lux, image.mean, image.deviation);
      std::fflush(file);
      dbg_printf("%s lvl %d lux %d avg %f err %f\n", manufacturer.c_str(), level, lux, image.mean, image.deviation);
    }
    cutter.mSetExposureTime(kept);
    return true;
  } catch (const CTLException& e) {
    // An exposure of 0 is not written back after a failure.
    if (kept > 0) cutter.mSetExposureTime(kept);
    app_commands().mAlert(ALERT_ALERT, kVeyraTestFailedText, e.text(), nullptr);
    return false;
  }
}

// ---- the diagnostic tool ----

std::vector<CRealPoint> veyra_fixed_points(const CRealRect& cutting_area) {
  // Returns rings of eight points from the outside in, then the centre. For an area from 0 to 200
  // both ways the first ring spans X 45 to 155 and Y 25 to 175; the steps are 11 and 15, so the
  // second spans X 56 to 144 and Y 40 to 160.
  const CRealRect whole = uncrossed(cutting_area);
  const CRealPoint c = centre_of(whole);
  const float half = (whole.m_top - whole.m_bottom) / 2;
  // CRealRect takes its sides in the order top, left, right, bottom.
  CRealRect r(whole.m_top - kFixedInsetY, whole.m_left + kFixedInsetX, whole.m_right - kFixedInsetX,
              whole.m_bottom + kFixedInsetY);
  const float dx = (half - kFixedInsetX) * kFixedShrink, dy = (half - kFixedInsetY) * kFixedShrink;
  std::vector<CRealPoint> points;
  for (int ring = 0; ring < kVeyraFixedRings; ++ring) {
    // Insets and steps can carry opposite sides past each other on a small area, so each ring is
    // put in order before its points are read.
    r = uncrossed(r);
    // Goes round the ring from the bottom left corner: up the left side, along the top, down the
    // right side and back to the middle of the bottom.
    points.insert(points.end(), {{r.m_left, r.m_bottom}, {r.m_left, c.m_y}, {r.m_left, r.m_top}, {c.m_x, r.m_top},
                                 {r.m_right, r.m_top}, {r.m_right, c.m_y}, {r.m_right, r.m_bottom},
                                 {c.m_x, r.m_bottom}});
    r.m_left += dx, r.m_right -= dx, r.m_top -= dy, r.m_bottom += dy;
  }
  points.push_back(c);
  return points;
}

CVeyraToolCycle::CVeyraToolCycle(CVeyraSpotCutter& cutter, CServiceDraws& draws) : m_cutter(cutter), m_draws(draws) {
  dbg_printf("diagnostic tool seed %llu\n", static_cast<unsigned long long>(draws.mSeed()));
}

// The callback may be unset. An empty text clears the frame, which is how the device tests end.
void CVeyraToolCycle::mSay(int frame, const std::string& text) {
  if (show) show(frame, text);
}

// Out-of-range values are clamped, so 130 becomes 100. With the light off the value is only
// remembered, and mSetLight sends it when the light goes on.
void CVeyraToolCycle::mSetIntensity(int percent) {
  m.intensity = std::clamp(percent, 0, kFullIntensity);
  if (m.light_on) {
    m_cutter.mSetHalogenIntensity(m.intensity);
    m_cutter.mLightOn(kHalogen);
  }
}

void CVeyraToolCycle::mSetLight(bool on) {
  m.light_on = on;
  if (on) {
    m_cutter.mSetHalogenIntensity(m.intensity);
    m_cutter.mLightOn(kHalogen);
  } else {
    m_cutter.mLightOff(kHalogen, false);
  }
}

// One call is one round of the chosen tests. It returns false only in the call that ends the run,
// after sending the head home; an idle tool returns true and does nothing.
bool CVeyraToolCycle::mCycle() {
  if (!m.running) return true;
  ++m.counter;
  // The counter goes up before this test: with iterations at 3, the first two calls perform tests
  // and the third ends the run. Zero means no limit.
  if (m.iterations != 0 && m.counter >= m.iterations) {
    m.running = false;
  } else {
    try {
      const Options& o = m.options;
      if (o.xyz) mXyzStep();
      if (o.light) mLightTest();
      if (o.pump) mPumpTest();
      if (o.door) mDoorTest();
      if (o.head) mHeadTest();
      // The puck step needs the start angle and the placed puck from mPuckSetup, so it is skipped
      // until that has completed.
      if (o.puck && m.puck_ready) mPuckStep();
    } catch (const CTLException& e) {
      app_commands().mAlert(ALERT_ERROR, kVeyraErrorOccurredText, e.text(), nullptr);
      m.running = false;
    }
  }
  if (m.running) return true;
  m_cutter.mMoveToHome(true);
  return false;
}

void CVeyraToolCycle::mXyzStep() {
  // Put in order because mReal returns its low bound for a reversed range, which would pin the
  // random target to one side.
  const CRealRect stage = uncrossed(m_cutter.mGetStageArea());
  const CRealRect area = m_cutter.mGetCuttingArea();
  CVeyraCommandLink& link = m_cutter.mLink();
  m_cutter.mPenUp(true);
  char text[96];
  switch (m.options.mode) {
    case VeyraXyzMode::random: {
      const float rate = m_draws.mReal(kRateLow, kRateHigh);
      const CRealPoint target(m_draws.mReal(stage.m_left, stage.m_right),
                              m_draws.mReal(stage.m_bottom, stage.m_top));
      std::snprintf(text, sizeof text, "X = %.2f  Y = %.2f  rate = %.2f", double(target.m_x), double(target.m_y),
                    double(rate));
      mSay(kVeyraFrameXyz, text);
      link.mMoveXYAtSpeed(target, rate, true);
      // The stage reaches beyond the cutting area, so Z is lowered only where the target lies
      // inside that area.
      if (area.mContains(target)) {
        const float z = m_draws.mReal(0, kRandomZMax);
        std::snprintf(text, sizeof text, "Z = %.2f", double(z));
        mSay(kVeyraFrameXyz, text);
        link.mSetZ(z);
        m_cutter.mPenUp(true);
      }
      break;
    }
    case VeyraXyzMode::limits: {
      // Two independent bits choose one of the four stage corners, so the same corner can come up
      // twice running.
      const CRealPoint target(m_draws.mBit() ? stage.m_right : stage.m_left,
                              m_draws.mBit() ? stage.m_bottom : stage.m_top);
      std::snprintf(text, sizeof text, "X = %.2f  Y = %.2f", double(target.m_x), double(target.m_y));
      mSay(kVeyraFrameXyz, text);
      m_cutter.mMoveTo(target, true, true);
      break;
    }
    case VeyraXyzMode::fixed: {
      // The points are computed once and kept for later laps; clear fixed_built to have them
      // follow a changed cutting area.
      if (!m.fixed_built) {
        m.fixed = veyra_fixed_points(area);
        m.fixed_built = true;
        m.next_fixed = 0;
      }
      if (m.next_fixed >= m.fixed.size()) m.next_fixed = 0;
      // Homing, checks and hydration belong to the start of a lap, so they run once before its
      // first point and again after the list wraps round.
      if (m.next_fixed == 0) {
        if (m.options.home) m_cutter.mInitialize(false);
        if (m.options.prepare) {
          m_cutter.mCheckVolumes(kFreeGel, kTipSmall);
          m_cutter.mCheckReady();
          m_cutter.mMoveToHome(true);
          if (m.options.hydrate) {
            const CRealRect inner = uncrossed(CRealRect(area.m_top - kHydrateInsetMm, area.m_left + kHydrateInsetMm,
                                                        area.m_right - kHydrateInsetMm,
                                                        area.m_bottom + kHydrateInsetMm));
            // The box centre stays 10 mm inside the area and the box reaches 5 mm from it. On an
            // area from 0 to 100 the centre falls in 10 to 90 and the box within 5 to 95.
            const CRealPoint p(m_draws.mReal(inner.m_left, inner.m_right), m_draws.mReal(inner.m_bottom, inner.m_top));
            const float half = kHydrateBoxMm / 2;
            m_cutter.mHydrateArea(CRealRect(p.m_y + half, p.m_x - half, p.m_x + half, p.m_y - half));
          }
        }
      }
      const CRealPoint target = m.fixed[m.next_fixed++];
      std::snprintf(text, sizeof text, "X = %.2f  Y = %.2f", double(target.m_x), double(target.m_y));
      mSay(kVeyraFrameXyz, text);
      m_cutter.mMoveTo(target, true, true);
      if (m.options.drop) {
        const bool membrane = m_cutter.mModel() == CSpotCutterTypes::kModelStrenixMembraneHead;
        // The head is left down here; the mPenUp at the start of the next mXyzStep lifts it.
        link.mSetZ(m_cutter.mVeyraSettings().mHeightStage + (membrane ? kMembraneDropBelowStageMm : kDropBelowStageMm));
      }
      break;
    }
  }
}

void CVeyraToolCycle::mLightTest() {
  mSay(kVeyraFrameLight, "halogen light on");
  m_cutter.mSetHalogenIntensity(m.intensity);
  m_cutter.mLightOn(kHalogen);
  wait_seconds(kLightSeconds);
  m_cutter.mLightOff(kHalogen, false);
  // The door is read after the halogen part, just before the UV lamp would go on; while its open
  // bit is set, the UV part is skipped.
  if (!(read_page(m_cutter).switches & kVeyraSwitchDoorOpen)) {
    mSay(kVeyraFrameLight, "UV light on");
    m_cutter.mLightOn(kUv);
    wait_seconds(kLightSeconds);
    m_cutter.mLightOff(kUv, false);
  }
  mSay(kVeyraFrameLight, "");
}

// The device state runs against habit: 0 switches on and 1 switches off.
void CVeyraToolCycle::mSwitchDevice(int device) {
  m_cutter.mLink().mSendMCode(device, kDeviceOn);
  wait_seconds(kSwitchSeconds);
  m_cutter.mLink().mSendMCode(device, kDeviceOff);
}

void CVeyraToolCycle::mPumpTest() {
  static constexpr std::pair<int, const char*> kDevices[] = {
      {kVeyraSprayValve, "Spray head valve"}, {kVeyraSyringeValve, "Syringe valve"},
      {kVeyraDrainPump, "Drain waste pump"}};
  for (const auto& [device, name] : kDevices) {
    mSay(kVeyraFramePump, name);
    mSwitchDevice(device);
  }
  mSay(kVeyraFramePump, "");
}

void CVeyraToolCycle::mDoorTest() {
  mSay(kVeyraFrameDoor, "Door lock");
  mSwitchDevice(kVeyraDoorLock);
  mSay(kVeyraFrameDoor, "");
}

void CVeyraToolCycle::mHeadTest() {
  mSay(kVeyraFrameHead, "Ejection pin");
  m_cutter.mEjectPinOut();
  wait_seconds(kSwitchSeconds);
  m_cutter.mEjectPinIn();
  mSay(kVeyraFrameHead, "");
}

// A point on a circle round the centre of the cutting area, with the angle counted anticlockwise
// from +X. The start angle of 1.5 pi gives the point straight below the centre, at minimum Y.
CRealPoint CVeyraToolCycle::mPuckPoint() const {
  const CRealPoint c = centre_of(m_cutter.mGetCuttingArea());
  return {c.m_x + kPuckRadiusMm * float(std::cos(m.puck_angle)), c.m_y + kPuckRadiusMm * float(std::sin(m.puck_angle))};
}

// Brings the head to the start point, asks the user to position the puck, then lowers to the
// placement height and lifts again. puck_ready is set last, so a move that throws does not set it.
void CVeyraToolCycle::mPuckSetup() {
  constexpr double kStartAngle = 1.5 * std::numbers::pi;
  m.puck_angle = kStartAngle;
  const CVeyraSpotCutterSettings& s = m_cutter.mVeyraSettings();
  m_cutter.mMoveTo(mPuckPoint(), true, true);
  app_commands().mAlert(ALERT_INFO, kVeyraPositionPuckText, nullptr, nullptr);
  m_cutter.mLink().mSetZAtSpeed(s.mHeightPuckPlacement, s.mPuckPlaceElevSpeed);
  m_cutter.mPenUp(true);
  m.puck_ready = true;
}

void CVeyraToolCycle::mPuckStep() {
  constexpr double kTurn = 2 * std::numbers::pi;
  const float step = m_draws.mReal(kPuckStepLow, kPuckStepHigh);
  // Turns a step along the circle into an angle. With a radius of 50, a step of 10 gives
  // asin(0.2), about 0.201 radians or 11.5 degrees. The step must not exceed the radius, or asin
  // returns NaN.
  m.puck_angle += std::asin(double(step) / kPuckRadiusMm);
  // One subtraction is enough, as asin adds at most a quarter turn.
  if (m.puck_angle > kTurn) m.puck_angle -= kTurn;
  const CVeyraSpotCutterSettings& s = m_cutter.mVeyraSettings();
  m_cutter.mMoveTo(mPuckPoint(), true, true);
  m_cutter.mLink().mSetZAtSpeed(s.mHeightPuckPlacement, s.mPuckPlaceElevSpeed);
  m_cutter.mPenUp(true);
}

// ---- the diagnostic tool's status display ----

namespace {

std::string print_int(long value) { return std::to_string(value); }
std::string print_hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}
std::string print_position(float value) {
  char text[32];
  // No decimals are shown: 12.6 appears as 13.
  std::snprintf(text, sizeof text, "%.f", double(value));
  return text;
}

// One line of the status display. With inverted set, the row counts as on while its bit is 0.
struct BitRow {
  int32_t ident;
  const char* label;
  uint16_t bit;
  bool inverted;
};

// Bits 3, 7 and 13 to 15 of the status word have no row; they can still be seen in the hex field
// "status".
constexpr BitRow kStatusRows[] = {
    {176, "Command executing", 1u << 0, false}, {177, "Run state", 1u << 1, false},
    {178, "Abs. dist. mode", 1u << 2, false},   {179, "UV lamp", 1u << 4, false},
    {180, "Spray hed solenoid", 1u << 5, false}, {181, "Aspirate solenoid", 1u << 6, false},
    {182, "Ejection pin solenoid", 1u << 8, false}, {183, "Door lock solenoid", 1u << 9, false},
    {184, "Drain pump", 1u << 10, false},       {185, "Halogen lamp", 1u << 11, false},
    {186, "Units = cm", 1u << 12, false},
};
constexpr BitRow kSwitchRows[] = {
    {194, "X axis home", 1u << 0, true},          {195, "Y axis home", 1u << 1, true},
    {196, "Z axis home", 1u << 2, true},          {197, "Syringe home", 1u << 3, true},
    {198, "Bottle empty", 1u << 4, false},        {199, "Head change button", 1u << 5, true},
    {200, "Halogen lamp button", 1u << 6, true},  {201, "Main door open", 1u << 7, false},
    {202, "Tray inserted", 1u << 8, true},        {203, "Eject solenoid in", 1u << 9, true},
    {204, "Fan", 1u << 10, false},                {205, "Waste full", 1u << 11, true},
    {206, "Motor fan", 1u << 12, false},          {207, "Bottle door open", 1u << 13, true},
    {208, "Rinse full", 1u << 14, true},          {209, "Pause button", 1u << 15, true},
};

template <std::size_t N>
std::vector<VeyraShownBit> shown_bits(const BitRow (&rows)[N], uint16_t word) {
  std::vector<VeyraShownBit> bits;
  // Comparing the bit with the inverted flag flips just the inverted rows. For a switch word of 0,
  // "X axis home" is on and "Main door open" is off.
  for (const BitRow& r : rows) bits.push_back({r.ident, r.label, bool(word & r.bit) != r.inverted});
  return bits;
}

}  // namespace

// Each entry pairs a control ident with its label and text. The free byte count is shown as signed
// 16-bit, so 65535 reads -1. The firmware text is bounded by strnlen because it may fill its field
// without a terminator, and a bad status of 0 gives an empty text instead of a null character.
std::vector<VeyraShownField> veyra_status_fields(const VeyraStatusPage& p) {
  return {
      {158, "x pos", print_position(p.x)},
      {160, "y pos", print_position(p.y)},
      {162, "z pos", print_position(p.z)},
      {164, "a pos", print_position(p.a)},
      {166, "block", print_int(p.block)},
      {168, "inbuf", print_int(int16_t(p.free_bytes))},
      {170, "error", print_int(p.message)},
      {172, "status", print_hex(p.status)},
      {174, "status 2", print_hex(p.status2)},
      {188, "hal lux", print_int(p.halogen_lux)},
      {190, "uv lux", print_int(p.uv_lux)},
      {192, "switches", print_hex(p.switches)},
      {211, "x encoder", print_int(p.x_encoder)},
      {213, "y encoder", print_int(p.y_encoder)},
      {215, "z encoder", print_int(p.z_encoder)},
      {217, "fw vers", std::string(p.firmware, strnlen(p.firmware, kVeyraFirmwareChars))},
      {219, "bad stat", std::string(p.bad_status ? 1 : 0, p.bad_status)},
  };
}

std::vector<VeyraShownBit> veyra_status_bits(const VeyraStatusPage& p) { return shown_bits(kStatusRows, p.status); }
std::vector<VeyraShownBit> veyra_switch_bits(const VeyraStatusPage& p) { return shown_bits(kSwitchRows, p.switches); }
