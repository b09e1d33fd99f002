// "Spot Review...": pages through the master spots of an experiment, all
// matched ones or those of one analysis set, with the bar graph of each
// spot's quantities in a large drawing area, a page at a time, sorted by
// SSP, DSN, trend or quantity. Clicked graphs (or spots picked in an image)
// are selected and can be kept as a new analysis set. One tool per
// experiment.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "panels/panel_base.h"

class AnalysisSet;
class GelSpots;
class Gvrwin;
class MatchSet;
class QuanGraphPage;
class SpotQuanSource;
class SpotReviewOptions;
class Wsitem;
struct CommandRecord;
struct HandlerEntry;
struct PanelEvent;

constexpr int32_t kSpotReviewCmd = 6034;
constexpr int32_t kSpotReviewPickCmd = 1572;
constexpr int kSpotReviewHelpTopic = 64014;
// Height over width of the default graph area.
constexpr double kSrtPageAspect = 1.2941176;
// The graph area never gets smaller than this.
constexpr int kSrtMinGraphWidth = 100, kSrtMinGraphHeight = 100;

enum : int32_t {
  SRT_MODE_NONE = 105,
  SRT_ALL_SPOTS = 107,
  SRT_ANALYSIS_SET = 108,
  SRT_SET_FIELD = 109,
  SRT_SET_CHOOSER = 110,
  SRT_SORT_LABEL = 112,
  SRT_SORT_NONE = 113,
  SRT_SORT_SSP = 114,
  SRT_SORT_DSN = 115,
  SRT_SORT_TREND = 116,
  SRT_SORT_QUANTITY = 117,
  SRT_PAGE_LABEL = 119,
  SRT_PAGE_FIELD = 120,
  SRT_FIRST = 122,
  SRT_PREVIOUS = 123,
  SRT_NEXT = 124,
  SRT_LAST = 125,
  SRT_OPTIONS = 131,
  SRT_SAVE = 132,
  SRT_CLEAR = 133,
  SRT_SELECT_IN_IMAGE = 134,
  SRT_HELP = 135,
  SRT_DONE = 136,
  SRT_GRAPH = 153,
};

enum : int32_t {
  SRO_CENTER = 141,
  SRO_HIGHLIGHT = 142,
  SRO_CONFIGURE = 143,
  SRO_AUTO_ZOOM = 144,
  SRO_DONE = 145,
};

// The review's options, each a user preference.
struct SpotReviewPrefs {
  bool center = true;
  bool highlight = true;
  bool configure = true;
  bool autoZoom = true;
  bool operator==(const SpotReviewPrefs&) const = default;
};

// The default graph area for a document area: 75% of the side that bounds
// it, the other side at the page aspect.
void spot_review_default_graph_size(int areaWidth, int areaHeight, int* width, int* height);

class SpotReviewTool : public CPanel {
 public:
  // Throws CTLException without the experiment's item or master spots.
  SpotReviewTool(MatchSet* experiment, int32_t code);
  ~SpotReviewTool() override;
  static SpotReviewTool* mFindTool(const MatchSet* experiment);

  void mBuildControls() override;
  void mAfterBuild() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnEvent14(ControlEvent& event, PlacementDesc& placement) override;
  void mOnItemChanged(Wsitem* item) override;

  // A set with spots is shown; an empty one is refused and all spots come
  // back.
  void mSelectSet(AnalysisSet* set);
  // Selects or deselects the master spot and turns to its page.
  void mShowSpot(int masterSpot);
  void mReload(bool redraw, bool resetPage);
  // Throws CTLException when no spot has the bits.
  void mLoadSpots(uint32_t bits);
  void mChooseSet();
  void mSaveSelections(const PlacementDesc* placement);
  void mClearSelections();
  void mFitGraphArea();
  void mPlaceWindows();

  // The options as the tool uses them; the dialog's changes land here.
  void mSetOptions(const SpotReviewPrefs& options);
  const SpotReviewPrefs& mOptions() const { return m_options; }
  void mGiveOptionsToPage();
  void mOptionsClosed() { m_optionsDialog = nullptr; }
  SpotReviewOptions* mOptionsDialog() const { return m_optionsDialog; }

  int32_t mMode() const { return m_mode; }
  int32_t mSort() const { return m_sort; }
  const std::vector<int>& mSpots() const { return m_spots; }
  QuanGraphPage* mPage() const { return m_page.get(); }
  int mSelectedCount() const;
  const char* mPageText() const { return m_pageText; }
  const char* mSetTitleText() const { return m_setTitle; }
  int mInitialWidth() const { return m_initialWidth; }
  int mInitialHeight() const { return m_initialHeight; }
  // The graph area's requested size.
  void mGraphSize(int* width, int* height) const;
  bool mWindowMoved() const { return m_moved; }
  MatchSet* mExperiment() const { return m_experiment; }

  static int mGraphEventHandler(PanelEvent* event, HandlerEntry* entry);
  static int mGraphPostDrawHandler(PanelEvent* event, HandlerEntry* entry);

 private:
  void mSetSort(int32_t sort);
  void mApplySort();
  void mRecalculatePlots();
  int mPanelHeight();
  int mPanelWidth();

  MatchSet* m_experiment;
  int32_t m_code;
  Wsitem* m_item = nullptr;
  GelSpots* m_masterSpots = nullptr;
  Gvrwin* m_window = nullptr;
  Imgbox m_savedRect{};
  bool m_moved = false;
  int m_initialWidth = 0, m_initialHeight = 0;
  Gvrwin* m_graphWindow = nullptr;
  int m_minGraphWidth = 400, m_minGraphHeight = 100;
  std::unique_ptr<SpotQuanSource> m_source;
  std::unique_ptr<QuanGraphPage> m_page;
  int32_t m_mode = SRT_ALL_SPOTS;
  int32_t m_loadedMode = SRT_MODE_NONE;
  int32_t m_sort = SRT_SORT_SSP;
  int32_t m_appliedSort = SRT_SORT_NONE;
  std::vector<int> m_spots;
  SpotReviewPrefs m_options;
  SpotReviewOptions* m_optionsDialog = nullptr;
  char m_setTitle[41] = {};
  std::string m_saveName;
  std::string m_saveDescription;
  char m_pageText[12] = {};
};

// The options dialog: each change reaches the tool at once; Done also
// keeps them as the user's preferences.
class SpotReviewOptions : public CPanel {
 public:
  explicit SpotReviewOptions(SpotReviewTool* tool);
  ~SpotReviewOptions() override;
  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

 private:
  SpotReviewTool* m_tool;
};

int cmd_spot_review(CommandRecord* record);
int cmd_spot_review_pick(CommandRecord* record);
// Opens the experiment's tool on its last analysis set with spots; false
// when there is none.
bool spot_review_start_on_last_set(MatchSet* experiment);
void spot_review_install();
