// "Configure Experiment..." (5002): the new-experiment wizard's pages as
// tabs on a working copy of an open experiment. Apply checks the copy,
// asks for what the change needs (deleting annotations or analysis sets,
// copying shared members, detection parameters), copies it into the
// experiment and brings the experiment up to date: member items opened and
// closed, new members detected, the master changed, the window rebuilt,
// members matched again, the quantities normalised again, and one audit
// entry per kind of change.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "detection/detect_wizard.h"
#include "experiment/creation/experiment_wizard.h"
#include "panels/panel_base.h"

class ExperimentConfiguration;
class MatchSet;
struct CommandRecord;

constexpr int32_t kCmdConfigureExperiment = 5002;

// Control idents.
enum : int32_t {
  EEP_FRAME_OUTER = 2,
  EEP_FRAME_INNER = 3,
  EEP_PICTURE = 4,
  EEP_TAB_FRAME = 5,  // also the tabs' toggle group
  EEP_SEPARATOR = 18,
  EEP_BUTTON_FRAME = 19,
  EEP_APPLY = 20,
  EEP_CANCEL = 21,
  EEP_HELP = 22,
};
// The tabs (their toggles' idents are the pages' keys) and page frames.
enum : int32_t {
  EEP_TAB_GENERAL = 6,
  EEP_TAB_GROUPS = 8,
  EEP_TAB_MEMBERS = 10,
  EEP_TAB_MULTICHANNEL = 12,
  EEP_TAB_SAMPLES = 14,
  EEP_TAB_ATTRIBUTES = 16,
};
// The pages' first idents.
enum : int32_t {
  EEP_PAGE_GENERAL = 1000,
  EEP_PAGE_MEMBERS = 3000,
  EEP_PAGE_GROUPS = 5000,
  EEP_PAGE_MULTICHANNEL = 7000,
  EEP_PAGE_SAMPLES = 9000,
  EEP_PAGE_ATTRIBUTES = 11000,
};
// The panel's answers as a host of experiment pages.
constexpr int kEepHeadingLayout = 2;
constexpr int kEepButtonSizeGroup = 3;
// The claims an experiment item has while only its window and the
// workset hold it; more mean someone else uses it.
constexpr int kEepFreeClaims = 2;
// The oldest experiment format the panel edits.
constexpr float kEepLeastFormatVersion = 3.0f;
// The open flags of a modeless panel.
constexpr uint32_t kEepOpenModeless = 2;
// A gel spots set bit: the spot was excised.
constexpr uint32_t kEepExcisedSpotBit = 0x40000000;
// Audit categories.
constexpr int kEepAuditSamples = 403;

class ExperimentEditPanel : public CPanel, public ExperimentPanel, public DetWizardOwner {
 public:
  ExperimentEditPanel(MatchSet* experiment, int32_t commandCode);
  ~ExperimentEditPanel() override;

  // The panel that is open, or null.
  static ExperimentEditPanel* mOpenPanel();

  ExperimentConfiguration* mGetConfiguration() override { return configuration_.get(); }
  int mGetHeadingLayout() override { return kEepHeadingLayout; }
  int mGetButtonSizeGroup() override { return kEepButtonSizeGroup; }
  int mGetSummaryPage() override { return -1; }
  bool mIsEditing() override { return true; }
  bool mIsBatch() override { return false; }
  void mShowHelp() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  void mShowPage(int32_t key);
  bool mValidate(const PlacementDesc* placement);
  bool mChooseDetectionParameters(const std::vector<int16_t>& members, const PlacementDesc* placement);
  void mApplyChanges(const PlacementDesc* placement);

  // The detection wizard's hand-back.
  void mOnDetectionParameters(const DetectionParameters& set, const std::string& name) override;
  void mEnableInput() override { CPanel::mEnableInput(); }
  void mRaise() override { mRaiseWindow(); }

  MatchSet* mExperiment() const { return experiment_; }
  bool mMasterChangedMark() const { return master_changed_; }
  bool mMasterRedetectedMark() const { return master_redetected_; }
  // The keys of the pages, in tab order, and the page shown.
  std::vector<int32_t> mPageKeys() const;
  int32_t mCurrentKey() const;
  ExperimentComp* mPage(int32_t key) const;

 private:
  struct Page {
    int32_t key;
    std::unique_ptr<ExperimentComp> page;
  };
  // The confirmations of a master change: false refuses.
  bool mConfirmMasterChange(const PlacementDesc& placement);
  // Switches the tab on and shows its page.
  void mTurnToTab(int32_t key);

  MatchSet* experiment_;
  int32_t command_code_;
  std::unique_ptr<ExperimentConfiguration> configuration_;
  std::vector<Page> pages_;
  std::size_t current_ = 0;
  bool master_redetected_ = false;
  bool master_changed_ = false;
};

// The handler of 5002.
int edit_experiment_command(CommandRecord* record);
void experiment_edit_install_commands();
