/*
 * Hands the experiment and matching code the service objects through which they reach the matching
 * tools, then registers the tools' commands. The service classes hold no logic of their own: they
 * forward to a point-pattern driver or to free functions of the tools.
 */
#include "matching/tools/matching_tools_install.h"

#include <memory>
#include <string>

#include "experiment/experiment_services.h"
#include "matching/matching_tools_services.h"
#include "matching/tools/added_spot_commands.h"
#include "matching/tools/auto_add_panel.h"
#include "matching/tools/group_consensus.h"
#include "matching/tools/vessa_match_driver.h"
#include "matching/tools/vessa_match_panel.h"
#include "matching/tools/vessa_match_settings.h"
#include "matching/tools/vessa_test_tool.h"
#include "matching/tools/warp_members_tool.h"

namespace {

// The experiment's matching operations run the point-pattern engine through
// one driver per operation.
class ToolsMatchDriver : public ExperimentMatchDriver {
 public:
  void mMatchMemberSafe(MatchSet* set, int member, bool progress, bool quiet) override {
    driver_.mMatchMemberSafe(set, member, progress, quiet);
  }
  void mUpdateMemberSafe(MatchSet* set, int member) override { driver_.mUpdateMemberSafe(set, member); }
  void mMatchAllGels(MatchSet* set, bool progress) override { driver_.mMatchAllGels(set, progress); }
  void mUpdateAllGels(MatchSet* set, bool progress) override { driver_.mUpdateAllGels(set, progress); }

 private:
  VessaMatchDriver driver_;
};

class ToolsExperimentServices : public ExperimentMatchingToolsServices {
 public:
  // Each call makes a fresh driver that the caller owns, so two operations never share the state
  // of one VessaMatchDriver.
  std::unique_ptr<ExperimentMatchDriver> mNewMatchDriver() override { return std::make_unique<ToolsMatchDriver>(); }
  void mCopySharedMatchSettings() override { vessa_install_settings_files(); }
};

class ToolsMatchingServices : public MatchingToolsServices {
 public:
  std::string mDefaultSettingsName() override { return vessa_default_settings_name(); }
  int mRemoveAddedSpot(CommandRecord* command) override { return tools_remove_added_spot(command); }
  std::unique_ptr<CrossMatchConsensus> mMakeGroupConsensus(MatchSet* experiment,
                                                           const std::vector<int>& members) override {
    return group_consensus_for_members(experiment, members, std::string());
  }
};

// The services the matching tools install, in one record.
struct ToolsInstalled {
  ToolsExperimentServices experiment;
  ToolsMatchingServices matching;
};

// The record is built at the first call and lives until the program ends, so the addresses
// registered below stay valid for as long as the program runs. The receivers must not delete them,
// since they point into a static object.
ToolsInstalled& tools_installed() {
  static ToolsInstalled installed;
  return installed;
}

}  // namespace

// Both service objects are handed over before any command is registered, so a command finds them
// in place. A second call would pass the same two addresses again.
void matching_tools_install_services() {
  experiment_set_matching_tools_services(&tools_installed().experiment);
  matching_set_tools_services(&tools_installed().matching);
  added_spot_install_commands();
  auto_add_panel_install_commands();
  vessa_match_panel_install_commands();
  warp_members_install_commands();
  vessa_test_install_commands();
}
