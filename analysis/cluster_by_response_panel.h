// The clustering by response ("Cluster By Response...", 1630): one modeless
// panel over an experiment that fits a principal component analysis with
// the valid master spots as variables and the member gels as samples, and
// draws the typical responses (each component's scores over the members)
// and the scaled response profiles of up to 100 spots, those with the
// largest loading on the first component first.
//
// A spot missing from a member takes the quantity source's estimate for
// it (the member's background), as every other quantity tool does. No
// grouping of the spots is worked out yet: the groups' controls are shown
// but disabled, so that nothing looks as though sets were made.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/principal_component_analysis.h"
#include "panels/panel_base.h"

class MatchSet;
class GelSpots;
struct CommandRecord;
struct vgc;

constexpr int32_t kClusterByResponseCommand = 1630;

// The panel's controls.
enum : int32_t {
  CBR_LEFT_FRAME = 101,
  CBR_RIGHT_FRAME = 102,
  CBR_INPUT_FRAME = 103,
  CBR_ALL_SPOTS = 104,
  CBR_ANALYSIS_SET = 105,
  CBR_SET_NAME = 106,
  CBR_SET_PICK = 107,
  CBR_PREPROCESS_FRAME = 108,
  CBR_DARK_AND_LIGHT = 109,
  CBR_REMOVE_NOISY = 110,
  CBR_CONFIDENCE_LABEL = 111,
  CBR_CONFIDENCE_90 = 112,
  CBR_CONFIDENCE_95 = 113,
  CBR_CONFIDENCE_98 = 114,
  CBR_CONFIDENCE_99 = 115,
  CBR_GROUPS_FRAME = 116,
  CBR_GROUPS_LABEL = 117,
  CBR_GROUP_COUNT = 118,
  CBR_GROUPS_ROW = 119,
  CBR_SELECTED_GROUPS = 121,
  CBR_CREATE_SETS = 122,
  CBR_TYPICAL_LIST = 123,
  CBR_TYPICAL_TITLE = 124,
  CBR_SPOT_LIST = 125,
  CBR_BAR_GRAPH = 127,
  CBR_LINE_GRAPH = 128,
  CBR_DONE = 129,
  CBR_HELP = 130,
  // Row i of a plot list: frame base + 3i, its number base + 3i + 1, its
  // drawing area base + 3i + 2.
  CBR_TYPICAL_ROW_BASE = 2000,
  CBR_SPOT_ROW_BASE = 3000,
  CBR_ROW_STEP = 3,
};

constexpr int kCbrSetNameChars = 40;
constexpr int kCbrGroupCountChars = 6;
// At most this many spot profiles are drawn.
constexpr int kCbrMaxSpotPlots = 100;
constexpr int kCbrPlotWidth = 110;
constexpr int kCbrPlotHeight = 80;
constexpr int kCbrVisibleRows = 5;

inline constexpr const char* kCbrLaunchFailed = "Unable to launch cluster by response panel.";
inline constexpr const char* kCbrNotAllMatched = "Not all members are matched.";
inline constexpr const char* kCbrComputeFailed = "Unable to cluster the spots by response.";
inline constexpr const char* kCbrNoSpotKept = "No spot varies enough between the member gels to be clustered.";
inline constexpr const char* kCbrGuideText = "Cluster spots by protein response.";

class ClusterByResponsePanel : public CPanel {
 public:
  // Throws CTLException without the experiment's item, a master whose gel
  // spots hold a spot, or the master gel spots' item.
  explicit ClusterByResponsePanel(MatchSet* experiment);
  ~ClusterByResponsePanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Fits the model anew and refills the results; false (the results as
  // they were) when a member has no gel spots item or a spot's cells do not
  // match the members; false with an alert and no results when a quantity
  // is missing or no spot is kept.
  bool mCompute();
  void mDrawTypicalResponse(vgc* g, int index);
  void mDrawSpotProfile(vgc* g, int index);

  MatchSet* mExperiment() const { return m_experiment; }
  int mMemberCount() const { return m_memberCount; }
  int mSpotPlotCount() const { return m_spotPlotCount; }
  const CPrincipalComponentAnalysis* mModel() const { return m_model.get(); }
  const std::vector<std::vector<double>>& mMemberScores() const { return m_memberScores; }
  const std::vector<std::vector<double>>& mSpotLoadings() const { return m_spotLoadings; }
  const std::vector<double>& mExplainedVariance() const { return m_explained; }
  // (loading on the first component, kept variable), largest first.
  const std::vector<std::pair<double, int>>& mSpotOrder() const { return m_spotOrder; }
  // The values a plot draws: a component's member scores, or the scaled
  // profile of the spot at a place of the order; empty when there is none.
  std::vector<double> mTypicalValues(int index) const;
  std::vector<double> mSpotValues(int index) const;
  int mGroupCount() const { return m_groupCount; }
  bool mBarGraph() const { return m_barGraph; }
  bool mLineGraph() const { return m_lineGraph; }

  // A typed number of groups: a whole number above 0; false for anything
  // else (text, 0, negative, not finite).
  static bool mParseGroupCount(const char* text, int* value);
  // Draws one plot of the values into the drawable box of g.
  static void mDrawPlot(vgc* g, const std::vector<double>& values, int count, bool bar, bool line);

  // The open panel, or null.
  static ClusterByResponsePanel* mOpenPanel();

 private:
  void mRedrawPlots();
  // Says why no model was fitted and drops the results; false.
  bool mRefuse(const std::string& reason);

  MatchSet* m_experiment;
  GelSpots* m_masterSpots = nullptr;
  int32_t m_input = CBR_ALL_SPOTS;
  char m_setName[kCbrSetNameChars + 1] = {};
  bool m_darkAndLight = true;
  bool m_removeNoisy = true;
  int32_t m_confidence = CBR_CONFIDENCE_90;
  int m_groupCount = 0;
  char m_groupText[kCbrGroupCountChars + 1] = {};
  bool m_selectedGroups = false;
  bool m_barGraph = true;
  bool m_lineGraph = false;
  int m_memberCount = 0;
  int m_spotPlotCount = 0;
  std::unique_ptr<CPrincipalComponentAnalysis> m_model;
  std::vector<std::vector<double>> m_memberScores;
  std::vector<std::vector<double>> m_spotLoadings;
  std::vector<double> m_explained;
  std::vector<std::pair<double, int>> m_spotOrder;
};

int cmd_cluster_by_response(CommandRecord* record);
// Registers the command in the program's start-up.
void cluster_by_response_install();
// Forgets the open panel (tests).
void cluster_by_response_reset();
