// The analysis-set excision wizard: the default way to plan a cut run of
// an analysis set. It leads through choosing the set, what to do with the
// set's earlier cuts, choosing the gels by hand or automatically, and the
// cut and plate options; Finish proceeds to the cut list tool. One wizard
// is open at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "excision/tools/analysis_set_excision_utils.h"
#include "panels/wizard_panel.h"

class AnalysisSetExcisionRunInfoPanelComponent;
class AnalysisSetExcisionWizard;
class CExcisionToolOptionsCutOptionsPanelComponent;
class CExcisionToolOptionsPlateTypePanelComponent;
class CMultiSelectList;
struct CommandRecord;

// The pages' first idents (a page's "next page" names one of these).
constexpr int32_t ASET_WIZ_FIRST = 100;
constexpr int32_t ASET_WIZ_SELECT_SET = 1000;
constexpr int32_t ASET_WIZ_FINISHED = 1100;
constexpr int32_t ASET_WIZ_UNFINISHED = 1200;
constexpr int32_t ASET_WIZ_GEL_METHOD = 2000;
constexpr int32_t ASET_WIZ_MANUAL_GELS = 3000;
constexpr int32_t ASET_WIZ_AUTO_GELS = 4000;
constexpr int32_t ASET_WIZ_OPTIONS = 5000;
// Control offsets from a page's first ident.
constexpr int32_t ASET_WIZ_SET_NAME = 2;
constexpr int32_t ASET_WIZ_SET_DESCRIPTION = 3;
constexpr int32_t ASET_WIZ_SET_COUNT = 4;
constexpr int32_t ASET_WIZ_PICK_SET = 5;
constexpr int32_t ASET_WIZ_CUTS_TEXT = 2;
constexpr int32_t ASET_WIZ_CHOICE_A = 6;  // "Create a new cut run..." / "Resume cut run..."
constexpr int32_t ASET_WIZ_CHOICE_B = 7;  // "Re-cut..." / "Change gel assignments..."
constexpr int32_t ASET_WIZ_MANUAL = 4;
constexpr int32_t ASET_WIZ_AUTOMATIC = 5;
constexpr int32_t ASET_WIZ_GEL_LIST = 6;
constexpr int32_t ASET_WIZ_TOLERANCE_SLIDER = 7;
constexpr int32_t ASET_WIZ_TOLERANCE_TEXT = 8;
constexpr int32_t ASET_WIZ_INCLUDE_QUALITY = 10;
constexpr int32_t ASET_WIZ_GEL_COUNT = 12;
constexpr int32_t ASET_WIZ_CUT_OPTIONS = 11;
constexpr int32_t ASET_WIZ_PLATE_TYPE = 61;
constexpr int32_t ASET_WIZ_RUN_INFO = 111;

constexpr const char* kAsetWizardTitle = "Analysis Set Excision Wizard";
constexpr const char* kAsetWizardPicture = "AnalysisSetExcision.jpg";
constexpr const char* kAsetToleranceRangeText = "Tolerance value range is 1.0 - 5.0";
constexpr const char* kAsetTooLargeText = " ** too large! **";
// The set-excision command that draws a cut box on a member gel.
constexpr int32_t kAsetSetBoundsCommand = 1595;
// The mouse button the cut box is drawn with.
constexpr int kAsetLeftMouseButton = 1;
constexpr const char* kAsetNotMemberGelText = "This command works only on a member gel.";
constexpr const char* kAsetDrawBoxText = "Draw a rectangle around a selected spot\nto modify its number of multiple cuts.";
constexpr const char* kAsetTooFarText = "The cursor is too far from a spot.";
// What the drag of 1595 gave (as the rubber band answers).
enum : int { kAsetDragBox = 0, kAsetDragCancelled = -1, kAsetDragClick = -2 };

// A page of the wizard: finds its wizard when made.
class AnalysisSetExcisionWizardComponent : public CWizardComponent {
 public:
  AnalysisSetExcisionWizardComponent(AnalysisSetExcisionWizard* wizard, int32_t first_ident, int32_t idents);

 protected:
  AnalysisSetExcisionWizard& mWizard() const { return *m_wizard; }
  void mSetText(int32_t offset, const std::string& text);
  std::string mText(int32_t offset) const;
  bool mChecked(int32_t offset) const;
  void mCheck(int32_t offset, bool on);

 private:
  AnalysisSetExcisionWizard* m_wizard;
};

class AnalysisSetExcisionWizard : public CWizardPanel, public AnalysisSetExcisionUtils {
 public:
  // CTLException with the default text without the experiment's item; the
  // utilities' failures (an uncalibrated cutter) reach the caller.
  explicit AnalysisSetExcisionWizard(MatchSet* experiment);
  AnalysisSetExcisionWizard(MatchSet* experiment, std::unique_ptr<CSpotCutter> cutter);
  ~AnalysisSetExcisionWizard() override;

  // The open wizard, or null.
  static AnalysisSetExcisionWizard* sOpenWizard();

  // The pick button's choice of a set, placed at the control; none chosen
  // clears the texts.
  void mChooseSet(CPanel* panel, int32_t control);
  // Takes the set (null: none): its table and its counts.
  void mTakeSet(AnalysisSet* set);

  // The manual page's gel list (the page owns it), null before the build.
  CMultiSelectList* mGelList() const { return m_gelList; }
  void mSetGelList(CMultiSelectList* list) { m_gelList = list; }

  bool m_edited = false;
  int m_finished = 0;
  int m_unfinished = 0;
  std::string m_setName, m_setDescription, m_setCount;

 private:
  void mInitWizard();

  CMultiSelectList* m_gelList = nullptr;
};

// The handler of 1594 (the wizard, or the classic tool with the classic
// interface chosen) and 1595 (a cut box on a member gel of the tool).
int analysis_set_excision_command(CommandRecord* record);
struct CommandContext;
struct Crdbox;
// The gel of the context must be a member's; the dragged box (drag one of
// kAsetDrag...) around a spot of it gives the open tool's planned cut of
// that spot its box. True when a cut box was set.
bool aset_set_excision_bounds(const CommandContext& context, int drag, const Crdbox& box);
