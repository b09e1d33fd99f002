// The scatter plot of two quantity operands of an experiment: for every
// master spot matched in the experiment, the spot's quantity under operand
// A (x axis) against operand B (y axis), as log10 B against log10 A
// (scatter mode) or as the log ratio against the log mean (ratio mode, the
// MA plot), with the identity and fold lines, the least-squares line, an
// optional local regression curve, axes, a legend and the report lines.
// It draws into any graphics context: a window, a printer page or a cell
// of a report page; attached to a window it redraws itself there, shows
// the nearest spot in the message line and centres the experiment's images
// on a clicked spot.
//
// The panels and reports that use the model set its display fields
// directly before drawing, so the fields are part of its interface.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "experiment/match_set.h"
#include "foundation/coordinates.h"

class AnalysisSet;
class GelSpots;
class Gvrwin;
class SpotQuanSource;
class Wsitem;
struct HandlerEntry;
struct NormalizationCurve;
struct PanelEvent;
struct vgc;

// The master spots the model plots (valid and matched in a member).
using MatchedSpotList = MatchSetSpotList;

// The set-word bit that marks the spots of the analysis set being shown;
// the model borrows it while it computes its points and gives every spot
// its own bit back afterwards.
constexpr uint32_t kScatterSetBit = 0x100000;

// Colour tags.
enum : int {
  SCATTER_TAG_INK = 201,         // points, axes, labels, report, identity line
  SCATTER_TAG_SET = 205,         // points of the analysis set, fold-down line
  SCATTER_TAG_REGRESSION = 206,
  SCATTER_TAG_FOLD_UP = 207,
  SCATTER_TAG_LOCAL_CURVE = 209,
  SCATTER_TAG_BACKGROUND = 219,
};
// Marker styles and scalings.
enum : int32_t { SCATTER_MARK_POINTS = 1, SCATTER_MARK_CROSS = 2, SCATTER_MARK_CIRCLE = 3 };
enum : int32_t { SCATTER_SCALE_AUTO = 0, SCATTER_SCALE_SYMMETRIC = 1, SCATTER_SCALE_ZERO_ORIGIN = 2 };
// The commands a click runs on the master's window.
constexpr int32_t kScatterCmdAtCursor = 2056;
constexpr int32_t kScatterCmdShowMatch = 4543;

// The texts of the model.
inline constexpr const char* kScatterDefaultTag = "HA";
inline constexpr const char* kScatterNoMatchedSpots = "No matched spots.";
inline constexpr const char* kScatterNotAvailable = "n/a";

struct ScatterPoint {
  int32_t m_spot = -1;  // master spot index
  int32_t m_ssp = 0;
  float m_x = 0, m_y = 0;  // log10 units
  bool m_inSet = false;
};

class ScatterPlotModel {
 public:
  // Over a copy of the source (the caller keeps its own). Throws
  // CTLException "HA" when the source's experiment, its master gel spots or
  // its item is missing, "No matched spots." when no master spot is matched.
  // The points are computed on the first draw.
  static std::unique_ptr<ScatterPlotModel> mLoad(const SpotQuanSource& source, bool ratioMode);
  // Over the experiment without a source (mSetOperands gives it one); the
  // same checks.
  static std::unique_ptr<ScatterPlotModel> mInit(MatchSet* experiment, bool ratioMode);
  ~ScatterPlotModel();
  ScatterPlotModel(const ScatterPlotModel&) = delete;
  ScatterPlotModel& operator=(const ScatterPlotModel&) = delete;

  // Operand A = member gel a, operand B = member gel b, read normalised
  // exactly when the experiment is; then the points are computed.
  void mSetOperands(int a, int b);
  void mComputePoints();

  void mDraw(vgc* g, const Crdbox& rect);
  void mDrawInView(vgc* g);
  // One page "Scatter Plot" on the printer the user chooses.
  void mPrint(Gvrwin* window);

  void mAttachWindow(Gvrwin* window);
  void mDetachWindow(Gvrwin* window);
  void mShowOptions();

  // The display name of operand A (axis 0) or B (axis 1); "<unknown>" for
  // any other axis or a missing operand.
  std::string mPointLabel(int axis) const;
  // The lines of the report block below the title lines: correlation,
  // slope and intercept ("n/a" without a fit), the spot count and, for
  // normalised quantities, the units.
  std::vector<std::string> mReportLines() const;
  // Whether the points define a line: two or more points, not all at one x.
  bool mHasFit() const { return m_fitValid; }

  void mLoadOptionDefaults();
  void mSaveOptionDefaults();

  // The point nearest to the event's pointer, measured on the drawn plot
  // (world units of the event's context); null without points or when the
  // plot has no area.
  const ScatterPoint* mFindNearestPoint(const PanelEvent& event) const;
  // A click on the plot: with a click flag set, the nearest spot is centred
  // in the master's window, its match shown, and it becomes the selected
  // spot.
  void mOnClick(const PanelEvent& event);

  // ---- fields ----
  std::unique_ptr<SpotQuanSource> m_source;
  bool m_ratioMode = false;
  MatchSet* m_experiment = nullptr;
  Wsitem* m_experimentItem = nullptr;
  GelSpots* m_masterSpots = nullptr;
  Gvrwin* m_window = nullptr;
  std::unique_ptr<MatchedSpotList> m_matchedSpots;
  int32_t m_selectedSpot = -1;
  AnalysisSet* m_analysisSet = nullptr;
  bool m_showReport = true;
  bool m_showLegend = true;
  bool m_showFoldUp = false;
  float m_foldUpFactor = 0.5f;
  int32_t m_foldUpColor = SCATTER_TAG_FOLD_UP;
  bool m_showFoldDown = false;
  float m_foldDownFactor = 2.0f;
  int32_t m_foldDownColor = SCATTER_TAG_SET;
  bool m_showRegression = false;
  int32_t m_regressionColor = SCATTER_TAG_REGRESSION;
  int32_t m_markerStyle = SCATTER_MARK_POINTS;
  bool m_show45Line = false;
  bool m_showAxes = false;
  int32_t m_scaling = SCATTER_SCALE_AUTO;
  bool m_centerOnClick = false;
  bool m_showMatchOnClick = false;
  float m_xMax = 0, m_yMax = 0, m_xMin = 0, m_yMin = 0;
  float m_leftMargin = 0, m_rightMargin = 0, m_topMargin = 0, m_bottomMargin = 0, m_tickLength = 0;
  double m_slope = 0, m_intercept = 0, m_correlation = 0;
  const NormalizationCurve* m_localCurve = nullptr;
  std::vector<ScatterPoint> m_points;

 private:
  ScatterPlotModel(MatchSet* experiment, bool ratioMode);
  void mSetRanges(double xMin, double xMax, double yMin, double yMax, bool anyPoint);
  void mFit();
  void mComputeMargins(vgc* g);
  void mDrawFactorLine(vgc* g, const Crdbox& r, float factor, int tag);
  void mDrawLocalCurve(vgc* g, const Crdbox& r);
  void mDrawAxes(vgc* g, const Crdbox& r);
  void mDrawPoints(vgc* g, const Crdbox& r);
  void mDrawLegend(vgc* g);
  void mDrawReport(vgc* g);

  bool m_fitValid = false;
};

// The steps of the tick labels for a range: 10, 5, 1 or 0.5.
float scatter_tick_step(float range);

// The window callbacks of an attached model (the entry's owner).
int scatter_draw_handler(PanelEvent* event, HandlerEntry* entry);
int scatter_event_handler(PanelEvent* event, HandlerEntry* entry);
