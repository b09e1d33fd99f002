// The automatic add-to-master panel ("Auto-Add Spots to Master...", 4500,
// and the combining of narrow-range gels, 4501): the user picks where spots
// come from (one gel, a replicate group or a sample class), narrows the
// choice (peak and quality filters for a gel, the fewest gels a spot is
// present in for a group or class), sees how many spots are chosen inside
// and outside the master's frame and where they would go, and adds them
// through a MasterSpotAdder, after which every member's matching is
// updated once; "Undo add" takes the spots added from one member away
// again. The panel is modeless.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "detection/spot_formats.h"
#include "panels/panel_base.h"
#include "panels/panel_component.h"

class CAutoAddToStdPanel;
class GelSpots;
class MasterSpotAdder;
class MatchSet;
class Wsitem;
struct CommandRecord;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

constexpr int32_t kCmdAutoAddToMaster = 4500;
constexpr int32_t kCmdCombineNarrowRangeGels = 4501;
// Help topics of the two commands.
constexpr int kAutoAddHelpTopic = 64012;
constexpr int kCombineGelsHelpTopic = 64027;
// The display settings entry of the symbol that marks the spots to add.
constexpr const char* kAutoAddSymbolEntry = "AddSpotSymbol";

// The panel's controls.
enum : int32_t {
  AAS_ICON = 101,
  AAS_INSTRUCTIONS = 102,
  AAS_FROM_FRAME = 103,
  AAS_SOURCE_KIND_FRAME = 104,
  AAS_FROM_GEL = 105,
  AAS_FROM_GROUP = 106,
  AAS_FROM_CLASS = 107,
  AAS_SEPARATOR = 108,
  AAS_SOURCE_FRAME = 109,
  AAS_SOURCE_LABEL = 110,
  AAS_SOURCE_NAME = 111,
  AAS_SOURCE_PICK = 112,
  AAS_COMPONENT_FRAME = 113,
  AAS_MARK_FRAME = 114,
  AAS_MARK_SPOTS = 115,
  AAS_SWATCH = 116,
  AAS_FORMAT = 117,
  AAS_MARK_LOCATIONS = 118,
  AAS_AUTO_CONFIGURE = 119,
  AAS_COUNT_FRAME = 120,
  AAS_SELECTED_LABEL = 121,
  AAS_INSIDE_LABEL = 122,
  AAS_INSIDE_COUNT = 123,
  AAS_OUTSIDE_LABEL = 124,
  AAS_OUTSIDE_COUNT = 125,
  AAS_BUTTON_FRAME = 126,
  AAS_PROCEED = 127,
  AAS_UNDO = 128,
  AAS_CLOSE = 129,
  AAS_HELP = 130,
};

// The first idents of the two source components.
constexpr int32_t kAasGelFirst = 1000;
constexpr int32_t kAasGroupFirst = 2000;

// Offsets inside the gel component.
enum : int32_t {
  AAG_FRAME = 2,
  AAG_IGNORE_OUTSIDE = 4,
  AAG_PEAK_FRAME = 5,
  AAG_FILTER_PEAK = 6,
  AAG_PEAK_INPUT = 7,
  AAG_PEAK_SLIDER = 8,
  AAG_PEAK_RANGE_FRAME = 9,
  AAG_PEAK_RANGE_LABEL = 10,
  AAG_PEAK_RANGE = 11,
  AAG_PEAK_MAX = 12,
  AAG_PEAK_AVG = 13,
  AAG_QUALITY_FRAME = 14,
  AAG_FILTER_QUALITY = 15,
  AAG_QUALITY_INPUT = 16,
  AAG_QUALITY_SLIDER = 17,
  AAG_QUALITY_RANGE_FRAME = 18,
  AAG_QUALITY_RANGE_LABEL = 19,
  AAG_QUALITY_RANGE = 20,
  AAG_QUALITY_MAX = 21,
  AAG_QUALITY_AVG = 22,
};

// Offsets inside the group component.
enum : int32_t {
  AAR_FRAME = 2,
  AAR_LABEL = 3,
  AAR_MINIMUM = 4,
  AAR_RAISE = 5,
  AAR_LOWER = 6,
};

// Text sizes (characters, the terminator not counted).
constexpr int kAasSourceChars = 40;
constexpr int kAasCountChars = 8;
constexpr int kAasFilterChars = 8;
constexpr int kAasMinimumChars = 4;
constexpr int kAasSliderWidth = 200;
// The swatch of the symbol format, in pixels.
constexpr int kAasSwatchSize = 16;

// The source component of the panel: what the criteria of a source are.
class CAutoAddToStdPanelComponent : public CPanelComponent {
 public:
  CAutoAddToStdPanelComponent(CAutoAddToStdPanel* panel, int32_t first_ident);
  // A new source was chosen (or the source was dropped).
  virtual void mOnSourceChanged() = 0;

 protected:
  CAutoAddToStdPanel* m_owner;
};

// The criteria of a gel source: the peak and quality filters.
class CAutoAddToStdGelPanelComponent : public CAutoAddToStdPanelComponent {
 public:
  explicit CAutoAddToStdGelPanelComponent(CAutoAddToStdPanel* panel);
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnSliderEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;
  void mOnSourceChanged() override;

  void mUpdateQualityThreshold();
  // The typed thresholds, as the inputs take them (for tests too).
  void mTakePeakText(const char* text);
  void mTakeQualityText(const char* text);

  bool m_ignoreOutside = true;
  bool m_filterByPeak = false;
  float m_peakThreshold = 0;
  float m_peakFraction = 0;
  float m_maxPeak = 0, m_meanPeak = 0;
  int32_t m_peakReference = AAG_PEAK_MAX;
  float m_unitScale = 1.0f;
  bool m_filterByQuality = false;
  int m_qualityThreshold = 0;
  float m_qualityFraction = 0;
  int m_maxQuality = 0, m_meanQuality = 0;
  int32_t m_qualityReference = AAG_QUALITY_MAX;
  char m_peakText[kAasFilterChars + 1] = "";
  char m_peakReferenceText[kAasFilterChars + 1] = "";
  char m_qualityText[kAasFilterChars + 1] = "";
  char m_qualityReferenceText[kAasFilterChars + 1] = "";

 private:
  GelSpots* mSourceSpots() const;
  float mPeakReferenceValue() const { return m_peakReference == AAG_PEAK_AVG ? m_meanPeak : m_maxPeak; }
  int mQualityReferenceValue() const {
    return m_qualityReference == AAG_QUALITY_AVG ? m_meanQuality : m_maxQuality;
  }
  void mShowText(int32_t offset, const char* text);
};

// The criteria of a group or class source: the fewest gels a spot is
// present in.
class CAutoAddToStdGroupPanelComponent : public CAutoAddToStdPanelComponent {
 public:
  explicit CAutoAddToStdGroupPanelComponent(CAutoAddToStdPanel* panel);
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;
  void mOnSourceChanged() override;
  // The typed minimum, as the input takes it.
  void mTakeMinimumText(const char* text);

  int m_minimum = 0;
  int m_maximum = 0;
  char m_minimumText[kAasMinimumChars] = "";

 private:
  int mSourceCount() const;
};

// The choosers and alerts of the panel, replaceable by tests; the defaults
// are the toolkit's.
class AutoAddPanelDialogs {
 public:
  virtual ~AutoAddPanelDialogs() = default;
  virtual void mAlert(const char* message, const char* detail, const PlacementDesc* placement);
  virtual void mInfo(const char* message, const char* detail, const PlacementDesc* placement);
  // A member number, -1 when none was chosen.
  virtual int mChooseMember(MatchSet* experiment, CPanel* panel, int32_t ident);
  // A replicate group's id, -1 when none was chosen.
  virtual int mChooseGroup(MatchSet* experiment, CPanel* panel, int32_t ident);
  // A class name from those given, empty when none was chosen.
  virtual std::string mChooseClass(const std::vector<std::string>& classes, CPanel* panel, int32_t ident);
  // A row of the list, -1 when none was chosen.
  virtual int mChooseRow(const char* message, const std::vector<std::string>& rows, const PlacementDesc* placement);
  // True when the user changed the format.
  virtual bool mQueryFormat(CGspSymbolFormat* format, const PlacementDesc* placement);
};

AutoAddPanelDialogs& auto_add_panel_dialogs();
// Null returns to the defaults; the caller keeps ownership.
void auto_add_panel_set_dialogs(AutoAddPanelDialogs* dialogs);

class CAutoAddToStdPanel : public CPanel {
 public:
  // Throws CTLException (the default tag) without experiment, master spots
  // or master window, or when the experiment has no item.
  CAutoAddToStdPanel(MatchSet* experiment, GelSpots* masterSpots, Gvrwin* masterWindow, int32_t functionCode);
  ~CAutoAddToStdPanel() override;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // The buttons' work, also for tests.
  void mSetSourceKind(int32_t kind);
  void mPickMember(const PlacementDesc* placement);
  void mPickGroupOrClass(const PlacementDesc* placement);
  void mApplySelection();
  bool mProceed(const PlacementDesc* placement);
  void mUndoAdd(const PlacementDesc* placement);
  void mReset();
  void mArrangeSubwindows();
  void mRestoreSubwindows();
  void mInstallDrawHandlers();
  void mRefreshMarks();
  void mDrawWindowMarks(Gvrwin* window, vgc* g);
  void mDrawMemberMarks(int member, vgc* g);
  void mDrawMasterMarks(vgc* g);

  MatchSet* mExperiment() const { return m_experiment; }
  int32_t mFunctionCode() const { return m_functionCode; }
  MasterSpotAdder* mAdder() const { return m_adder.get(); }
  CAutoAddToStdPanelComponent* mComponent() const { return m_component.get(); }
  int mGroupCount() const { return m_groupCount; }
  int mClassCount() const { return m_classCount; }
  int32_t mSourceKind() const { return m_sourceKind; }
  int mInsideCount() const { return m_insideCount; }
  int mOutsideCount() const { return m_outsideCount; }
  const char* mSourceName() const { return m_sourceName; }
  const char* mCountText(int index) const { return m_countText[index]; }
  bool mLayoutSaved() const { return m_layoutSaved; }
  bool m_markSpots = true;
  CGspSymbolFormat m_symbolFormat;
  bool m_markLocations = true;
  bool m_autoConfigure = false;

 private:
  void mMakeComponent();
  void mSetSourceName(const std::string& name);
  void mDropSource();
  // The classes of the experiment's item, by name.
  std::vector<std::string> mClassNames() const;
  std::vector<int> mMembersOfClass(const std::string& name) const;

  MatchSet* m_experiment;
  Wsitem* m_experimentItem;
  int32_t m_functionCode;
  std::unique_ptr<CAutoAddToStdPanelComponent> m_component;
  std::unique_ptr<MasterSpotAdder> m_adder;
  int m_groupCount = 0;
  int m_classCount = 0;
  int32_t m_sourceKind = AAS_FROM_GEL;
  int m_insideCount = 0, m_outsideCount = 0;
  bool m_layoutSaved = false;
  char m_sourceName[kAasSourceChars + 1] = "";
  char m_countText[2][kAasCountChars + 1] = {"0", "0"};
};

// Commands 4500 and 4501: the panel of the command's experiment, shown
// modeless; -1 when the context is refused.
int cmd_auto_add_to_master(CommandRecord* record);
// The draw handler of the marks in the experiment's windows (the owner is
// the panel), and its removal from every open window.
int auto_add_window_draw(PanelEvent* event, HandlerEntry* entry);
void remove_auto_add_draw_handlers(CAutoAddToStdPanel* panel);
// The swatch of the panel's symbol format.
int add_spot_symbol_draw(PanelEvent* event, HandlerEntry* entry);
// Enters the commands in the program's command table.
void auto_add_panel_install_commands();
