// The analysis set dialog and the chooser of a new set's kind.
//
// AnalysisSetTypePanel is the small modal chooser of the kind of a new set.
// AnalysisTemplatePanel is the modeless dialog that shows the name,
// description and display options of one set and hosts the editor of the
// set's kind, which works on a working set; at most one such dialog runs at
// a time in the program. The mouse-button commands "Add Spot To Set" and
// "Remove Spot From Set" hand their picks to the running dialog.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "analysis/editors/analysis_set_template_component.h"
#include "panels/panel_base.h"

class AnalysisSet;
class AnalysisSetManager;
class GelSpots;
class MatchSet;
class PanelBuilder;
class Wsitem;
struct CommandRecord;

// The chooser's controls.
enum : int32_t {
  ASTP_ROOT = 101,
  ASTP_AB_TITLE = 105,
  ASTP_AB_FRAME = 106,
  ASTP_OTHER_TITLE = 109,
  ASTP_OTHER_FRAME = 110,
  ASTP_QUALITATIVE = 111,
  ASTP_QUANTITATIVE = 112,
  ASTP_STATISTICAL = 113,
  ASTP_ARBITRARY = 119,
  ASTP_BOOLEAN = 120,
  ASTP_MATCHING = 121,
  ASTP_CANCEL = 123,
  ASTP_HELP = 124,
};
constexpr int32_t kAstpHelpTopic = 64031;
// The chooser's result: a kind was chosen, or it was cancelled.
constexpr int kAstpChosen = 0;
constexpr int kAstpCancelled = PANEL_RESULT_CLOSED;

class AnalysisSetTypePanel : public CPanel {
 public:
  explicit AnalysisSetTypePanel(MatchSet* experiment);
  void mBuildControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  int32_t mGetSetType() const { return m_setType; }
  bool mIsHigherLevel() const { return m_higherLevel; }

 private:
  MatchSet* m_experiment;
  int32_t m_setType = ASET_QUANTITATIVE;
  bool m_higherLevel = false;
};

// The dialog's controls.
enum : int32_t {
  ATP_ROOT = 101,
  ATP_NAME_LABEL = 102,
  ATP_NAME = 103,
  ATP_DESCRIPTION_LABEL = 104,
  ATP_DESCRIPTION = 105,
  ATP_SEPARATOR = 108,
  ATP_OPTIONS = 110,
  ATP_ESTIMATE_MISSING = 115,
  ATP_ESTIMATE_SATURATED = 116,
  ATP_INCLUDE_QUALITATIVE = 117,
  ATP_FOLD_FRAME = 118,
  ATP_FOLD_LABEL = 119,
  ATP_FOLD = 120,
  ATP_DISPLAY_FRAME = 121,
  ATP_MARK_SPOTS = 122,
  ATP_HIDE_OTHERS = 123,
  ATP_SWATCH = 124,
  ATP_MARK_ON = 125,
  ATP_MARK_MASTER = 127,
  ATP_MARK_OPERANDS = 128,
  ATP_MARK_ALL = 129,
  ATP_SHOW = 130,
  ATP_SHOW_LABELS = 131,
  ATP_SHOW_SSPS = 132,
  ATP_FORMAT = 133,
  ATP_COUNT_LABEL = 134,
  ATP_COUNT = 135,
  // The editor frames of the kinds.
  ATP_FRAME_QUALITATIVE = 136,
  ATP_FRAME_QUANTITATIVE = 137,
  ATP_FRAME_STATISTICAL = 138,
  ATP_FRAME_BOOLEAN = 143,
  ATP_FRAME_ARBITRARY = 145,
  ATP_FRAME_MATCHING = 146,
  ATP_SAVE = 147,
  ATP_CANCEL = 148,
  ATP_HELP = 149,
};
// The first idents of the kinds' editors.
enum : int32_t {
  ATP_EDITOR_QUALITATIVE = 1000,
  ATP_EDITOR_QUANTITATIVE = 2000,
  ATP_EDITOR_STATISTICAL = 3000,
  ATP_EDITOR_MATCHING = 8000,
  ATP_EDITOR_ARBITRARY = 9000,
  ATP_EDITOR_BOOLEAN = 10000,
};
// Text sizes (characters shown; the buffers hold one more).
constexpr int kAtpNameChars = 40;
constexpr int kAtpDescriptionChars = 60;
constexpr int kAtpFoldChars = 6;
constexpr int kAtpCountChars = 6;

inline constexpr const char* kAtpTitleFormat = "Analysis Set Template - %s";
inline constexpr const char* kAtpNoMasterSpots = "The Master has no spots.";
inline constexpr const char* kAtpNoMembers = "This Experiment has no members.";
inline constexpr const char* kAtpRunningCreate = "The Analysis Template Panel is already running.";
inline constexpr const char* kAtpRunningEdit = "The Analysis Template Panelanel is already runnning.";
inline constexpr const char* kAtpNameConflict = "Name conflict.";
inline constexpr const char* kAtpNameConflictDetail =
    "There is already an analysis set with this name\nPlease enter another name.";
inline constexpr const char* kAtpEnterName = "Please enter a name.";
inline constexpr const char* kAtpBadFold = "Min. fold over background";

// Told when the dialog it opened closes.
class AnalysisTemplateOwner {
 public:
  virtual ~AnalysisTemplateOwner() = default;
  virtual void mTemplatePanelClosed() = 0;
};

class AnalysisTemplatePanel : public CPanel, public AnalysisSetEditorHost {
 public:
  // A new set of the kind in the experiment, or the set edited. Throws
  // CTLException when the experiment cannot have one (see the checks in
  // the constructor) or another dialog is running; no dialog is left then.
  AnalysisTemplatePanel(AnalysisTemplateOwner* owner, MatchSet* experiment, int32_t setType);
  AnalysisTemplatePanel(AnalysisTemplateOwner* owner, AnalysisSet* set);
  ~AnalysisTemplatePanel() override;

  // The running dialog, or null.
  static AnalysisTemplatePanel* mRunning();

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;
  void mOnItemNotify(int notice, Wsitem* item) override;

  // ---- AnalysisSetEditorHost ----
  MatchSet* mGetMatchSet() const override { return m_experiment; }
  Wsitem* mGetExperimentItem() const override { return m_experimentItem; }
  CPanel* mGetHostPanel() override { return this; }
  void mRefreshViews() override;
  void mShowDescription(const std::string& text) override;
  void mUpdateHostControls() override { mUpdateControls(); }

  AnalysisSet* mGetWorkingSet() const;
  AnalysisSetTemplateComponent* mGetEditor() const { return m_editor.get(); }
  int32_t mGetSetType() const { return m_setType; }
  // The quantitative editor's sliders moved.
  void mOnSliderChanged();
  // A spot pick of the mouse-button commands: the editor's answer, -1
  // without an editor.
  int mOnSpotCommand(const CommandRecord* command);
  bool mCheckSetName(const std::string& name);
  bool mSave();

  bool m_optionsShown = false;
  bool m_estimateOptionsShown = false;
  bool m_qualitativeOptionsShown = false;
  char m_nameText[kAtpNameChars + 1] = {};
  char m_descriptionText[kAtpDescriptionChars + 1] = {};
  char m_foldText[kAtpFoldChars + 1] = {};
  char m_spotCountText[kAtpCountChars + 1] = {};

 private:
  void mCheckExperiment(bool editing);
  void mMakeEditor(AnalysisSet* edited);
  void mBuildOptions(PanelBuilder& frame);
  // The alert of a refused value, beside the dialog.
  void mAlert(const char* message, const char* detail);
  // Takes back what the dialog gave the experiment's manager.
  void mReleaseManager();

  AnalysisTemplateOwner* m_owner;
  int32_t m_setType;
  MatchSet* m_experiment;
  Wsitem* m_experimentItem = nullptr;
  GelSpots* m_masterSpots = nullptr;
  Wsitem* m_masterSpotsItem = nullptr;
  std::unique_ptr<AnalysisSetTemplateComponent> m_editor;
  bool m_running = false;
  AnalysisSet* m_onlySetGiven = nullptr;
};

// The frame and first ident of a kind's editor (false for the kinds without
// an editor).
bool atp_editor_place(int32_t setType, int32_t* frameIdent, int32_t* firstIdent);
// "Add Spot To Set" and "Remove Spot From Set".
constexpr int32_t kAtpCmdAddSpot = 1582;
constexpr int32_t kAtpCmdRemoveSpot = 1583;
int atp_spot_command(CommandRecord* record);
