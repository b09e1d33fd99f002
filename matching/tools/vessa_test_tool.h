// The matching test tool ("Vessa Test...", 4731): runs the point-pattern
// engine step by step on the master and one member of a gel-level
// experiment with an engine of its own in the engine's tracing form (the
// trace goes to the engine's debug files in "tmp path"), and draws what the
// engine sees over the experiment's two gel windows: the cell patterns and
// their local maps, the pairs of the first matching and of each extension
// pass, and for a clicked master spot its triangle of neighbours and the
// similarities of its candidates. The primary tolerances can be typed in.
// The experiment's match lists are left alone, except that a missing list
// of the pair is made.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "matching/engine/engine_tuning.h"
#include "matching/tools/gel_tool_windows.h"
#include "panels/panel_base.h"
#include "window/windows/panel_event.h"

class GelSpots;
class Gvrwin;
class MatchSet;
class VessaMatcher;
struct CommandRecord;
struct vgc;

constexpr int32_t kCmdVessaTest = 4731;

// The tool's controls.
enum : int32_t {
  VTP_MEMBERS_GROUP = 101,
  VTP_MASTER_LABEL = 102,
  VTP_MASTER_NAME = 103,
  VTP_MEMBER_LABEL = 104,
  VTP_MEMBER_NAME = 105,
  VTP_MEMBER_PICK = 106,
  VTP_SETTINGS_GROUP = 107,
  VTP_SETTINGS_LABEL = 108,
  VTP_SETTINGS_NAME = 109,
  VTP_SETTINGS_PICK = 110,
  VTP_LENGTH_LABEL = 111,
  VTP_LENGTH_INPUT = 112,
  VTP_SLOPE_LABEL = 113,
  VTP_SLOPE_INPUT = 114,
  VTP_CANDIDATES_LABEL = 115,
  VTP_CANDIDATES_INPUT = 116,
  VTP_MATCHING_GROUP = 117,
  VTP_FIRST_MATCHING = 118,
  VTP_GRID_LABEL = 119,
  VTP_GRID_SIZE = 120,
  VTP_MATCH_COUNT_LABEL = 121,
  VTP_MATCH_COUNT = 122,
  VTP_EXTEND_MATCHING = 123,
  VTP_EXTEND_COUNT_LABEL = 124,
  VTP_EXTEND_COUNT = 125,
  VTP_DISPLAY_GROUP = 126,
  VTP_PATTERN_LABEL = 127,
  VTP_PATTERN_INDEX = 128,
  VTP_PATTERN_PREVIOUS = 129,
  VTP_PATTERN_NEXT = 130,
  VTP_LOCAL_MAP_LABEL = 131,
  VTP_LOCAL_MAP_INDEX = 132,
  VTP_LOCAL_MAP_PREVIOUS = 133,
  VTP_LOCAL_MAP_NEXT = 134,
  VTP_SHOW_INTENSITY = 135,
  VTP_SHOW_NUMBERS = 136,
  VTP_CLOSE = 138,
  VTP_UPDATE_DISPLAY = 139,
};
// The members rows are the tool panels' own (GTP_MEMBERS_GROUP ... GTP_MEMBER_PICK).
static_assert(int32_t(VTP_MEMBERS_GROUP) == GTP_MEMBERS_GROUP && int32_t(VTP_MEMBER_PICK) == GTP_MEMBER_PICK);

// The valid ranges of the typed tolerances. The slope's upper bound lets
// 0.301 through, so that a value shown as "0.30" can be typed back.
constexpr double kVtpLengthMin = 1.1, kVtpLengthMax = 1.4;
constexpr double kVtpSlopeMin = 0.1, kVtpSlopeMax = 0.301;
constexpr int32_t kVtpCandidatesMin = 10, kVtpCandidatesMax = 35;
// The values a tool starts with.
constexpr double kVtpLengthStart = 1.25;
constexpr double kVtpSlopeStart = 0.2;
constexpr int32_t kVtpCandidatesStart = 23;

// Text sizes (characters, the terminator not counted).
constexpr int kVtpNameChars = 40;
constexpr int kVtpCountChars = 6;
constexpr int kVtpToleranceChars = 6;
constexpr int kVtpIndexChars = 4;

class VessaTestPanel : public GelToolPanel {
 public:
  VessaTestPanel(MatchSet* experiment, int member);
  // Removes the handlers, puts the recorded layout back, detaches the item
  // and deletes the engine, on every way out.
  ~VessaTestPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The buttons' work, also for tests.
  void mFirstMatching();
  void mExtendMatching();
  void mStepPattern(int step);
  void mStepLocalMap(int step);
  void mChooseMember();
  void mChooseSettings();
  // The settings named by the pair's list (made when missing) into the
  // engine and the fields.
  void mTakeListSettings();
  // A typed tolerance: taken when it lies in its range, else the alert and
  // the previous value stays. True when taken.
  bool mTakeLengthTolerance(const char* text);
  bool mTakeSlopeTolerance(const char* text);
  bool mTakeCandidates(const char* text);
  // A click at a point of the master: its nearest valid spot, or none.
  void mClickAt(const CRealPoint& point);

  const VessaMatcher* mEngine() const { return m_engine.get(); }
  double mLengthTolerance() const { return m_lengthTolerance; }
  double mSlopeTolerance() const { return m_slopeTolerance; }
  int32_t mCandidates() const { return m_candidates; }
  int mGridSize() const { return m_gridSize; }
  int mMatchCount() const { return m_matchCount; }
  int mExtendCount() const { return m_extendCount; }
  int mPattern() const { return m_pattern; }
  int mLocalMap() const { return m_localMap; }
  int mSelectedSpot() const { return m_selectedSpot; }
  const std::string& mSettingsName() const { return m_settingsName; }
  // What the last drawing over each kind of window drew, for tests.
  struct Drawn {
    int patternSpots = 0, localMapSpots = 0, primaryPairs = 0, extensionPairs = 0, labels = 0, candidates = 0;
    int triangleLines = 0, crosses = 0, similarityLabels = 0;
    bool cellBox = false;
  };
  const Drawn& mDrawnOnMaster() const { return m_drawnMaster; }
  const Drawn& mDrawnOnMember() const { return m_drawnMember; }


 private:
  void mArrangeWindows();
  void mDrawOn(Gvrwin* window, vgc* g) override;
  void mOnClick(Gvrwin* window, const CRealPoint& at) override;
  void mDrawMaster(vgc* g, const GelSpots* spots);
  void mDrawMember(vgc* g, const GelSpots* spots);
  void mDrawLabels(vgc* g, const GelSpots* spots, bool masterSide, Drawn& drawn);
  void mCentreOnPattern();
  void mRefuse(const char* range);
  bool mTakeInRange(const char* text, double low, double high, bool whole, const char* range, double* value);
  void mLoadPoints();
  // One engine run with the wait cursor; a failure is told and false returned.
  bool mRunEngine(const std::function<void()>& step);

  std::unique_ptr<VessaMatcher> m_engine;
  // The process-wide engine settings the tool changes (the tracing level,
  // the tolerances), put back when the tool goes.
  VessaTuning m_savedTuning;
  double m_lengthTolerance = kVtpLengthStart;
  double m_slopeTolerance = kVtpSlopeStart;
  int32_t m_candidates = kVtpCandidatesStart;
  int m_gridSize = 0;
  int m_matchCount = 0;
  int m_extendCount = 0;
  int m_pattern = -1;
  int m_localMap = -1;
  bool m_showIntensity = false;
  bool m_showNumbers = false;
  int m_selectedSpot = -1;
  std::string m_settingsName;
  Drawn m_drawnMaster, m_drawnMember;

  char m_settingsText[kVtpNameChars + 1] = "";
  char m_gridText[kVtpCountChars + 1] = "0";
  char m_matchText[kVtpCountChars + 1] = "0";
  char m_extendText[kVtpCountChars + 1] = "0";
  char m_lengthText[kVtpToleranceChars + 1] = "";
  char m_slopeText[kVtpToleranceChars + 1] = "";
  char m_candidatesText[kVtpToleranceChars + 1] = "";
  char m_patternText[kVtpIndexChars + 1] = "-1";
  char m_localMapText[kVtpIndexChars + 1] = "-1";
};

// Command 4731: the tool on the member of the context's gel spots; -1
// without an experiment and gel spots, and in a higher-level experiment.
int cmd_vessa_test(CommandRecord* record);
void vessa_test_install_commands();
