// The matching panel ("Automated Matching...", 4530): the point-pattern
// matching settings of each member of the current experiment (primary
// precision and overlapped pH-range matching, the extension method and its
// stringency), a named settings file per member, warping before matching,
// and matching one member ("Match") or all of them ("Match All") with the
// matching driver. Edited values are saved under a name the user types
// before they are used for more than the member in view. At most one is
// open.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "matching/tools/vessa_match_settings.h"
#include "panels/panel_base.h"
#include "panels/panel_component.h"

class MatchSet;
struct CommandRecord;

constexpr int32_t kCmdVessaMatch = 4530;
// The help topic of the panel.
constexpr int kVessaMatchHelpTopic = 64021;

// The panel's own controls.
enum : int32_t {
  VMP_PAGE_FRAME = 102,
  VMP_PRIMARY_TOGGLE = 103,
  VMP_PRIMARY_PAGE = 104,
  VMP_EXTENSION_TOGGLE = 105,
  VMP_EXTENSION_PAGE = 106,
  VMP_SETTINGS_LABEL = 110,
  VMP_SETTINGS_NAME = 111,
  VMP_SETTINGS_PICK = 112,
  VMP_MEMBER_LABEL = 113,
  VMP_MEMBER_NAME = 114,
  VMP_MEMBER_PICK = 115,
  VMP_WARP = 116,
  VMP_MATCHES_LABEL = 118,
  VMP_MATCHES = 119,
  VMP_EXTENSIONS_LABEL = 120,
  VMP_EXTENSIONS = 121,
  VMP_SUM_LABEL = 124,
  VMP_SUM = 125,
  VMP_MATCH_ALL = 130,
  VMP_MATCH = 131,
  VMP_DONE = 132,
  VMP_CANCEL = 133,
  VMP_HELP = 135,
};
// The first idents of the two pages' components.
constexpr int32_t kVmpPrimaryFirst = 1000;
constexpr int32_t kVmpExtensionFirst = 2000;

// Offsets inside the slider component.
enum : int32_t {
  VMS_CAPTION = 5,
  VMS_LIBERAL = 6,
  VMS_STRICT = 7,
  VMS_SLIDER = 10,
  VMS_INPUT = 11,
};
// Offsets inside the primary component.
enum : int32_t {
  VMP_PRIMARY_TEXT = 3,
  VMP_PRIMARY_COLOUR = 6,
  VMP_PRIMARY_FRAME = 7,
  VMP_PRIMARY_OVERLAP = 10,
  VMP_PRIMARY_SLIDER = 20,
};
// Offsets inside the extension component.
enum : int32_t {
  VMP_EXTEND_TEXT = 1,
  VMP_EXTEND_COLOUR = 4,
  VMP_EXTEND_METHOD_LABEL = 5,
  VMP_EXTEND_METHOD = 6,
  VMP_EXTEND_METHOD_PICK = 7,
  VMP_EXTEND_FRAME = 8,
  VMP_EXTEND_SLIDER = 20,
};

// A counter that does not apply.
constexpr int32_t kVmpNoCount = -1;
// Text sizes (characters, the terminator not counted).
constexpr int kVmpNameChars = 39;
constexpr int kVmpCounterChars = 5;
constexpr int kVmpMethodChars = 19;
constexpr int kVmpSliderChars = 3;
// Both sliders run from 0 to this.
constexpr float kVmpSliderMaximum = 100.0f;
constexpr int kVmpSliderWidth = 300;

// The names of the extension methods, by value.
const char* vessa_extension_method_name(int method);

// A slider with its caption, "liberal" and "strict" at its ends and a
// number input beside it holding the value.
class VessaMatchSliderComponent : public CPanelComponent {
 public:
  VessaMatchSliderComponent(CPanel* panel, int32_t first_ident, const char* caption);
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnSliderEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // trunc(fraction x maximum + 0.5).
  int32_t mGetValue() const;
  void mSetValue(int32_t value);
  // Takes the number typed into the input: clamped to 0..maximum; a text
  // that is no number leaves the value as it was. The input shows the value.
  void mTakeInput();
  void mEnable(bool on);
  float mFraction() const { return m_fraction; }
  const char* mInputText() const { return m_text; }

 private:
  void mShow();
  void mTakeSlider();

  std::string m_caption;
  float m_maximum = kVmpSliderMaximum;
  float m_fraction = 0;
  char m_text[kVmpSliderChars + 2] = "0";
};

// The primary page: overlapped pH-range matching and the precision.
class VessaMatchSubPanel : public CPanelComponent {
 public:
  explicit VessaMatchSubPanel(CPanel* panel);
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  void mShowSettings(const VessaMatchSettings& settings);
  void mCollect(VessaMatchSettings* settings) const;
  VessaMatchSliderComponent& mSlider() { return *m_slider; }
  bool mOverlap() const { return m_overlap; }

 private:
  std::unique_ptr<VessaMatchSliderComponent> m_slider;
  bool m_overlap = false;
  bool m_extensionRetry = true;
};

// The extension page: the method (Disabled, Restricted, Classic) and the
// stringency, which only the restricted method reads.
class VessaExtendSubPanel : public CPanelComponent {
 public:
  explicit VessaExtendSubPanel(CPanel* panel);
  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  void mShowSettings(const VessaMatchSettings& settings);
  void mCollect(VessaMatchSettings* settings) const;
  void mSetMethod(int32_t method);
  int32_t mMethod() const { return m_method; }
  const char* mMethodText() const { return m_methodText; }
  VessaMatchSliderComponent& mSlider() { return *m_slider; }

 private:
  std::unique_ptr<VessaMatchSliderComponent> m_slider;
  int32_t m_method = VESSA_EXTEND_DISABLED;
  char m_methodText[kVmpMethodChars + 1] = "";
};

// The questions and choosers of the panel, replaceable by tests; the
// defaults are the toolkit's alerts and choosers.
class VessaMatchPanelDialogs {
 public:
  virtual ~VessaMatchPanelDialogs() = default;
  virtual void mAlert(const char* message, const char* detail, CPanel* panel);
  // True for Yes.
  virtual bool mAskYesNo(const char* message, const char* detail, CPanel* panel);
  // True when the prompt ended on its button with the name in the buffer
  // (up to kVmpNameChars characters).
  virtual bool mPromptName(const char* message, const char* detail, std::string* name, CPanel* panel);
  // ws_check_item_name, which shows its own alert.
  virtual bool mCheckName(const std::string& name, CPanel* panel);
  // What vessa_choose_settings answers.
  virtual int mChooseSettings(std::string* name, CPanel* panel, int32_t ident);
  // A member number, -1 when none was chosen.
  virtual int mChooseMember(MatchSet* experiment, CPanel* panel, int32_t ident);
  // An extension method, -1 when none was chosen.
  virtual int mChooseMethod(CPanel* panel, int32_t ident);
};

VessaMatchPanelDialogs& vessa_match_panel_dialogs();
// Null returns to the defaults; the caller keeps ownership.
void vessa_match_panel_set_dialogs(VessaMatchPanelDialogs* dialogs);

class VessaMatchPanel : public CPanel {
 public:
  VessaMatchPanel(int32_t functionCode, MatchSet* experiment);
  ~VessaMatchPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The buttons' work, also for tests. mConfirmEdits answers false when
  // the user cancelled.
  void mChooseSettings();
  void mChooseMember();
  void mMatch();
  void mMatchAll();
  bool mDone();
  bool mConfirmEdits();

  MatchSet* mExperiment() const { return m_experiment; }
  int mCurrentMember() const { return m_member; }
  bool mAllMembers() const { return m_allMembers; }
  bool mWarpBeforeMatching() const { return m_warp; }
  const std::vector<std::unique_ptr<VessaMatchSettings>>& mMemberSettings() const { return m_settings; }
  const std::vector<std::string>& mMemberSettingsNames() const { return m_names; }
  const std::vector<std::string>& mUnreadableSettings() const { return m_unreadable; }
  int32_t mMatches() const { return m_matches; }
  int32_t mExtensions() const { return m_extensions; }
  int32_t mSum() const { return m_sum; }
  int32_t mPage() const { return m_page; }
  VessaMatchSubPanel& mPrimary() { return *m_primary; }
  VessaExtendSubPanel& mExtension() { return *m_extension; }
  const char* mSettingsNameText() const { return m_settingsName; }
  const char* mMemberText() const { return m_memberName; }
  const char* mCounterText(int index) const { return m_counterText[index]; }

  // The open panel, or null.
  static VessaMatchPanel* mOpenPanel();

 private:
  void mBuildMemberSettings();
  void mShowMember();
  // The page values into the current member's settings, or every
  // member's in all-members mode.
  void mCollect();
  // Matches one member with its settings and records the audit entry;
  // the driver is the caller's, so that the master is loaded once.
  void mMatchMember(class VessaMatchDriver& driver, int member);
  void mShowText(int32_t ident, const char* text);
  VessaMatchSettings& mSettingsOf(int member) { return *m_settings[std::size_t(member - 1)]; }

  int32_t m_functionCode;
  MatchSet* m_experiment;
  int m_member = 1;
  bool m_allMembers = false;
  std::vector<std::unique_ptr<VessaMatchSettings>> m_settings;
  std::vector<std::string> m_names;
  std::vector<std::string> m_unreadable;
  bool m_warp = false;
  int32_t m_matches = kVmpNoCount;
  int32_t m_extensions = kVmpNoCount;
  int32_t m_sum = kVmpNoCount;
  std::unique_ptr<VessaMatchSubPanel> m_primary;
  std::unique_ptr<VessaExtendSubPanel> m_extension;
  int32_t m_page = VMP_PRIMARY_TOGGLE;
  char m_settingsName[kVmpNameChars + 1] = "";
  char m_memberName[kVmpNameChars + 1] = "";
  char m_counterText[3][kVmpCounterChars + 1] = {"N/A", "N/A", "N/A"};
};

// Command 4530: opens the panel of the command's experiment, or raises the
// open one; -1 without an experiment.
int cmd_vessa_match(CommandRecord* record);
// Enters the command in the program's command table.
void vessa_match_panel_install_commands();
// Forgets the open panel (tests start afresh).
void vessa_match_panel_reset();
