// The new-experiment wizard ("New Experiment...", 5000): ten pages from
// naming the experiment to the summary, each page a component that reads
// and writes the wizard's ExperimentConfiguration; Finish hands the
// configuration to the processing pipeline and shows the new experiment's
// log. ExperimentPanel is what every panel hosting experiment pages answers
// (this wizard, the higher-level wizard, the edit panel); ExperimentComp is
// the base of the pages.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "detection/detect_wizard.h"
#include "panels/wizard_panel.h"

class ExperimentConfiguration;
struct CommandRecord;
struct PlacementDesc;

constexpr int32_t kCmdNewExperiment = 5000;
constexpr int32_t kCmdExperimentSummary = 5100;
constexpr int32_t kCmdSpotReviewTool = 6034;
// The wizard's own first ident and its pages' first idents.
constexpr int32_t kExpWizardFirstIdent = 100;
enum : int32_t {
  EXP_PAGE_NAME = 1000,
  EXP_PAGE_MEMBER = 3000,
  EXP_PAGE_GROUP = 7000,
  EXP_PAGE_MULTIPLEX = 9000,
  EXP_PAGE_LOAD = 11000,
  EXP_PAGE_PARAMETER = 13000,
  EXP_PAGE_MASTER = 15000,
  EXP_PAGE_NORM = 17000,
  EXP_PAGE_ANALYSIS = 19000,
  EXP_PAGE_SUMMARY = 21000,
};
// Help topics of the panels that host experiment pages.
constexpr int kExpWizardHelpTopic = 64086;
constexpr int kExpHigherLevelHelpTopic = 64087;
constexpr int kExpEditHelpTopic = 64088;
// While the wizard is open, commands whose table flags meet this mask
// still run (besides the detection wizard's picks and the workset listing).
constexpr uint32_t kExpWizardAllowedFlags = 0x5000;
constexpr int32_t kCmdWorksetListing = 7590;

class ExperimentPanel {
 public:
  virtual ~ExperimentPanel() = default;
  virtual ExperimentConfiguration* mGetConfiguration() = 0;
  virtual int mGetHeadingLayout() = 0;
  virtual int mGetButtonSizeGroup() = 0;
  virtual int mGetSummaryPage() = 0;
  virtual bool mIsEditing() = 0;
  virtual bool mIsBatch() = 0;
  virtual void mShowHelp() = 0;
};

// Whether the experiment can be made in the location: a folder that exists
// and may not be written is refused with an alert at the placement that
// names it (a missing folder is the name page's to offer to make).
bool experiment_location_writable(const std::string& location, const PlacementDesc* placement);

class ExperimentComp : public CWizardComponent {
 public:
  // Throws CTLException when the panel hosts no experiment pages.
  ExperimentComp(CPanel* panel, int32_t firstIdent);
  // Finish: the location may have become read-only since the name page; the
  // wizard then stays open with every page as it was.
  bool mOnFinish(void* data) override;

  ExperimentPanel* mOwner() const { return owner_; }
  CPanel* mPanel() const { return panel_; }
  ExperimentConfiguration* mGetConfiguration() const;
  int mGetHeadingLayout() const;
  int mGetButtonSizeGroup() const;
  int mGetSummaryPage() const;
  bool mIsEditing() const;
  bool mIsBatch() const;
  void mShowHelp(void* data) override;

 private:
  CPanel* panel_;
  ExperimentPanel* owner_ = nullptr;
};

class ExperimentWizardPanel : public CWizardPanel, public ExperimentPanel, public DetWizardOwner {
 public:
  ExperimentWizardPanel(int32_t commandCode, bool batch);
  ~ExperimentWizardPanel() override;

  // The wizard that is open, or null.
  static ExperimentWizardPanel* mOpenWizard();

  ExperimentConfiguration* mGetConfiguration() override { return configuration_.get(); }
  int mGetHeadingLayout() override { return 0; }
  int mGetButtonSizeGroup() override { return 1; }
  int mGetSummaryPage() override;
  bool mIsEditing() override { return false; }
  bool mIsBatch() override { return batch_; }
  void mShowHelp() override;

  void mOnCancel() override;
  void mOnFinish() override;
  void mTakeConfiguration(const ExperimentConfiguration& configuration);
  // The detection wizard's hand-back.
  void mOnDetectionParameters(const DetectionParameters& set, const std::string& name) override;
  void mEnableInput() override { CPanel::mEnableInput(); }
  void mRaise() override { mRaiseWindow(); }
  int32_t mCommandCode() const { return command_code_; }

 private:
  // Hands the configuration to the batch's set-up panel once, at the first
  // ending (Finish, Cancel, the window closed).
  void mReportToBatch(bool cancelled);

  int32_t command_code_;
  bool batch_;
  bool reported_ = false;
  std::unique_ptr<ExperimentConfiguration> configuration_;
};

// The handler of 5000.
int new_experiment_command(CommandRecord* record);
void experiment_wizard_install_commands();

// The pages, each made by its own file and installed at start-up; a page
// whose maker is not installed is left out.
using ExperimentPageMaker = std::unique_ptr<ExperimentComp> (*)(CPanel* panel, int32_t firstIdent, bool higherLevel);
struct ExperimentPageMakers {
  ExperimentPageMaker name = nullptr, member = nullptr, group = nullptr, multiplex = nullptr, load = nullptr,
                      parameter = nullptr, master = nullptr, norm = nullptr, analysis = nullptr, summary = nullptr;
};
ExperimentPageMakers& experiment_page_makers();
