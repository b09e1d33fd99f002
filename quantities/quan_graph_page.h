// The quantity graph page: the quantity graphs of a list of selected
// master spots on a window, a page at a time. The page sits on its window
// as a draw handler (it redraws with the window and lays itself out again
// when the window is resized) and an event handler (a click on a graph
// marks its spot, with Shift it centres the images on it). Three layouts:
// one graph beside its spot on the image window, two columns of graphs
// along the image window's edges, and a grid in a window of its own.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "quantities/quan_graph.h"
#include "quantities/spot_quantity_source.h"
#include "quantities/spot_quantity_table.h"

class GelSpots;
class Gvrwin;
struct HandlerEntry;
struct PanelEvent;
struct PlacementDesc;
struct vgc;

// Layout modes.
enum : int32_t { QGP_MODE_BESIDE = 0, QGP_MODE_COLUMNS = 1, QGP_MODE_GRID = 2 };
// The side of the graph beside its spot.
enum : int32_t { QGP_SIDE_AUTOMATIC = 0, QGP_SIDE_LEFT = 1, QGP_SIDE_RIGHT = 2 };
// Page flags.
enum : uint32_t {
  QGP_FLAG_EXPERIMENT_NAMES = 1,  // the experiment's name above each plot
  QGP_FLAG_DSN_LABELS = 2,        // spots labelled by DSN instead of SSP
  QGP_FLAG_HIGHLIGHT_MARKS = 4,   // graphs of marked spots highlighted
};
// Click options: centre the images on a clicked spot (either option), show
// its match.
enum : uint32_t { QGP_CLICK_CENTER = 1, QGP_CLICK_CENTER_EXACT = 2, QGP_CLICK_SHOW_MATCH = 4 };
// The graph mark in a master spot's set word.
constexpr uint32_t kQgpGraphMark = 0x200000;
constexpr float kQgpInitialFontSize = 6.0f;
constexpr int kQgpInitialBarWidth = 1;
// The gap between a spot and the graph beside it, in window pixels at
// scale 1.
constexpr float kQgpBesideGap = 40.0f;
constexpr int kQgpVerticalMargin = 1;
// What a vanished spot or operand reads as at a redraw.
constexpr int kQgpGone = -1;

class QuanGraphPage : public virtual SpotQuanTypes {
 public:
  // Copies the source. Throws CTLException when the source has no
  // experiment or the experiment's master has no gel spots.
  QuanGraphPage(const SpotQuanSource& source, Gvrwin* window, int mode);
  ~QuanGraphPage();
  QuanGraphPage(const QuanGraphPage&) = delete;
  QuanGraphPage& operator=(const QuanGraphPage&) = delete;

  // The page whose draw handler sits on the window, or null.
  static QuanGraphPage* mFindInWindow(Gvrwin* window);

  void mSetSpot(int spot, const Crdloc& position);
  void mSetSpots(const int* spots, int count);
  void mSetSpotList(const std::vector<int>& spots);
  void mAddSpot(int spot, bool quiet, const PlacementDesc* placement);
  void mCalculatePlotsPerPage(vgc* g);
  void mShowPage();
  void mShowPageOfSpot(int spot);
  void mNextPage();
  void mPreviousPage();
  void mOnResize(vgc* g, bool reinstall);
  void mToggleMark(int spot);
  void mSetMark(int spot, bool on);
  void mClearMarks();
  void mSetHighlightMarks(bool on);
  void mSortByDsn(bool descending);
  void mSortBySsp(bool descending);
  void mSortByTrend(bool descending);
  void mSortByMaximum(bool descending);
  int mGetSelectedSpot(int i) const;
  bool mDrawSpotGraph(int i, vgc* g, const Imgloc& position, bool mark);

  // Draws the current page's graphs placed for the mode.
  void mDraw(vgc* g);
  // Builds the graphs of the current page for the context.
  void mBuildPage(vgc* g);
  // Places graph j of the current page (n graphs) for the mode.
  void mPlaceGraph(QuanSpotGraph& graph, int j, int n, vgc* g) const;
  // Registers the draw and event handlers (kept when already there).
  void mRegister();
  // The master spot's graph mark.
  bool mIsMarked(int spot) const;
  // Whether the master spot and the operand of a column are still there
  // (looked up at each redraw; a vanished one is not drawn).
  bool mSpotPresent(int spot) const;
  bool mOperandPresent(int column) const { return column >= 0 && column < int(m_operandPresent.size()) && m_operandPresent[std::size_t(column)]; }
  void mRefreshPresence();

  int mPlotsPerPage() const { return m_plotsPerPage; }
  int mPageCount() const { return m_pageCount; }
  int mCurrentPage() const { return m_currentPage; }
  int mSelectedCount() const { return m_selected.mSize(); }
  const SpotQuanTableList& mSelected() const { return m_selected; }
  const std::vector<std::unique_ptr<QuanSpotGraph>>& mGraphs() const { return m_graphs; }
  const SpotQuanSource& mSource() const { return *m_source; }
  MatchSet* mExperiment() const { return m_experiment; }
  // How often the slot size was measured over every master spot.
  int mAllSpotMeasures() const { return m_allSpotMeasures; }

  static int mDrawHandler(PanelEvent* event, HandlerEntry* entry);
  static int mEventHandler(PanelEvent* event, HandlerEntry* entry);

  std::unique_ptr<SpotQuanSource> m_source;
  MatchSet* m_experiment = nullptr;
  Gvrwin* m_window = nullptr;
  vgc* m_gc = nullptr;
  int32_t m_mode = QGP_MODE_BESIDE;
  bool m_installed = true;
  int32_t m_labelSide = QGP_SIDE_AUTOMATIC;
  int32_t m_barWidth = kQgpInitialBarWidth;
  uint32_t m_flags = 0;
  int32_t m_fontNumber = 0;
  float m_fontSize = kQgpInitialFontSize;
  GelSpots* m_masterSpots = nullptr;
  uint32_t m_clickOptions = 0;
  int32_t m_centerArgument = 0;
  int32_t m_markedCount = 0;
  int32_t m_maxWidth = 0, m_maxHeight = 0;
  int32_t m_slotWidth = 0, m_slotHeight = 0;
  int32_t m_top = 0, m_left = 0, m_right = 0, m_bottom = 0;
  int32_t m_plotsPerPage = 1;
  int32_t m_currentPage = 1, m_pageCount = 1;
  int32_t m_columns = 0, m_rows = 0;
  SpotQuanTableList m_selected;
  std::vector<std::unique_ptr<QuanSpotGraph>> m_graphs;

 private:
  void mClear();
  void mMeasureSlot(vgc* g);
  void mApplyClickOptions(int spot);
  void mRedrawWindow();
  std::string mOperandKey() const;

  // The size measured over every master spot, for the experiment and
  // operands of the key and the font height it was measured with.
  struct AllSpotSize {
    bool valid = false;
    std::string key;
    int32_t fontHeight = 0;
    int32_t width = 0, height = 0;
  } m_allSpotSize;
  int32_t m_allSpotMeasures = 0;
  std::vector<bool> m_operandPresent;
};
