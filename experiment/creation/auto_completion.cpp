// The last steps of processing, after matching: adding to the master the
// spots it lacks (from each member, or from the consensus of each replicate
// group), normalising the quantities, and making the automatic analysis
// sets that compare every group with the control group.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_status_panel.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "matching/tools/master_spot_adder.h"
#include "quantities/normalization_model.h"
#include "quantities/spot_quantity_operand.h"

namespace {

// Log levels (indentation) of the steps' lines.
constexpr int kLogStep = 0;
constexpr int kLogDetail = 1;
constexpr int kLogSetDetail = 2;

// Groups with fewer members have no consensus; fewest for a t-test.
constexpr int kConsensusMembers = 2;
constexpr int kStatisticalMembers = 2;
// The fewest automatic sets a Boolean set combines.
constexpr int kBooleanOperands = 2;
// Groups holding members that an automatic analysis compares at least.
constexpr int kAnalysisGroups = 2;
// Characters of a group name that go into a set's name.
constexpr std::size_t kSetNameGroupChars = 10;

constexpr const char* kAddingCommand = "Adding spots to master";
constexpr const char* kAutoAddTitle = "Auto add spots to master";

std::string added_text(int added) { return "Added " + std::to_string(added) + " spot" + (added == 1 ? "" : "s"); }

void log_add_counts(MatchSet& experiment, int added, int notAdded) {
  experiment.mLogAppend(("Spots added: " + std::to_string(added)).c_str(), kLogDetail);
  if (notAdded > 0)
    experiment.mLogAppend(("Spots not added: " + std::to_string(notAdded) + " (to close to other spots)").c_str(),
                          kLogDetail);
}

// Matches the gel again to the master without losing what it has, so that
// it finds the master spots added since it was last matched.
void update_member_matching(MatchSet& experiment, int member) {
  if (experiment.mIsCopiedMember(member)) return;
  if (GelSpots* spots = experiment.mGetGelSpots(member)) experiment.matchGel(spots, true, true);
}

void set_group_operand(AnalysisSetOperand& operand, int16_t group, const std::string& name) {
  operand.m_kind = SpotQuanTypes::SQ_OPERAND_REPLICATES;
  operand.m_id = spot_quan_replicate_group_id(group);
  operand.mSetName(name);
}

// The running state of one automatic analysis: the sets made so far, in
// order, which also numbers their symbol formats.
struct AutoSets {
  MatchSet& experiment;
  int32_t functionCode;
  std::vector<AnalysisSet*> made;

  // Evaluates a filled set, logs it, audits it on the experiment's item and
  // keeps it.
  void mFinish(AnalysisSet& set, const char* title) {
    set.mSetSymbolFormat(int(made.size()));
    set.m_loading = false;
    set.mSetModified(true);
    set.mGetManager()->m_modified = true;
    set.mEvaluate();
    experiment.mLogAppend(title, kLogDetail);
    experiment.mLogAppend(("Name: " + set.mGetName()).c_str(), kLogSetDetail);
    experiment.mLogAppend(("Spots: " + std::to_string(set.mGetSpotCount())).c_str(), kLogSetDetail);
    WsAuditDetails details{"Automatic Analysis"};
    set.mGetDescriptionText(details);
    experiment.m_item->mAuditCommand(functionCode, kExpAuditAnalysisSets, details);
    made.push_back(&set);
  }
};

}  // namespace

bool ExperimentProcessor::autoAddSpotsByMember(MatchSet& experiment, int32_t functionCode) {
  bool result = true;
  bool anyAdded = false;
  const int64_t masterGsp = experiment.mGetMasterGspId();
  const int n = experiment.mUsedMemberCount();
  for (int m = 1; m <= n; ++m) {
    if (masterGsp != 0 && experiment.mGetMemberGspId(m) == masterGsp) continue;
    mLineState(m, EXP_LINE_WORKING);
    mLineCommand(m, kAddingCommand);
    int added = 0, notAdded = 0;
    int state = EXP_LINE_DONE;
    try {
      // Only this member needs to know the spots earlier members added
      // before its own are chosen; the others are updated once at the end.
      if (anyAdded) update_member_matching(experiment, m);
      MasterSpotAdder adder(&experiment, functionCode);
      adder.mSetupByMember(m);
      adder.mSelectSpots();
      if (adder.mAddSpots(nullptr, &added, &notAdded, true)) anyAdded = true;
      experiment.mLogAppend(kAutoAddTitle, kLogStep);
      experiment.mLogAppend(("Member : " + experiment.mGetMemberName(m)).c_str(), kLogDetail);
      log_add_counts(experiment, added, notAdded);
    } catch (const CTLException& e) {
      experiment.mLogWarning(
          ("Unable to auto add spots from member '" + experiment.mGetMemberName(m) + "'\n" + e.text()).c_str());
      result = false;
      state = EXP_LINE_FAILED;
    }
    mLineState(m, state);
    mLineCommand(m, added_text(added));
  }
  if (anyAdded) experiment.mMatchAllGels(true, kMasterAddOwnMethods, true);
  return result;
}

bool ExperimentProcessor::autoAddSpotsByGroup(MatchSet& experiment, int32_t missingInXGels, int32_t functionCode) {
  bool result = true;
  bool anyAdded = false;
  const int n = experiment.mUsedMemberCount();
  for (int16_t group : experiment.mGetGroupIds()) {
    const std::string name = experiment.mGetGroupName(group);
    std::vector<int> members;
    for (int m = 1; m <= n; ++m)
      if (experiment.mIsMemberInGroup(m, group)) members.push_back(m);
    for (int m : members) {
      mLineState(m, EXP_LINE_WORKING);
      mLineCommand(m, kAddingCommand);
    }
    int added = 0, notAdded = 0;
    int state = EXP_LINE_DONE;
    if (int(members.size()) >= kConsensusMembers) {
      // Present in all but the missing count, and in one member at least;
      // worked out wide so that no count overflows.
      const int64_t minimum = std::clamp<int64_t>(int64_t(members.size()) - missingInXGels, 1, INT_MAX);
      try {
        if (anyAdded)
          for (int m : members) update_member_matching(experiment, m);
        MasterSpotAdder adder(&experiment, functionCode);
        adder.mSetupByGroup(members, name, false);
        adder.m_minimumGels = int(minimum);
        adder.mSelectSpots();
        if (adder.mAddSpots(nullptr, &added, &notAdded, true)) anyAdded = true;
        experiment.mLogAppend(kAutoAddTitle, kLogStep);
        experiment.mLogAppend(("Group : " + name).c_str(), kLogDetail);
        log_add_counts(experiment, added, notAdded);
      } catch (const CTLException& e) {
        experiment.mLogWarning(("Unable to auto add spots from group '" + name + "'\n" + e.text()).c_str());
        result = false;
        state = EXP_LINE_FAILED;
      }
    }
    for (std::size_t k = 0; k < members.size(); ++k) {
      mLineState(members[k], state);
      mLineCommand(members[k], k == 0 ? added_text(added) : std::string());
    }
  }
  if (anyAdded) experiment.mMatchAllGels(true, kMasterAddOwnMethods, true);
  return result;
}

bool ExperimentProcessor::autoNormalize(MatchSet& experiment, int32_t method, bool multichannel) {
  std::string error;
  try {
    NormalizationModel model(&experiment);
    model.mSetMethod(method);
    model.mSetSpotToSpot(multichannel);
    model.mCompute();
    if (model.mValidate(error)) {
      model.mApply();
      experiment.mLogAppend("Automatically normalize Experiment", kLogStep);
      const char* methodName = experiment.mGetNormMethodName();
      experiment.mLogAppend((std::string("Method: '") + (methodName ? methodName : "") + "'").c_str(), kLogDetail);
      return true;
    }
  } catch (const CTLException& e) {
    error = e.text();
  }
  experiment.mLogWarning(("Unable to normalize MatchSet\n" + error).c_str());
  return false;
}

void ExperimentProcessor::autoAnalysis(MatchSet& experiment, const ExperimentConfiguration& configuration,
                                       int32_t functionCode) {
  if (!configuration.quantitative && !configuration.students_test) return;
  if (configuration.mGetExperiment()->mCountUsedGroups(false) < kAnalysisGroups) return;
  AnalysisSetManager* manager = aset_get_manager(&experiment);
  if (!manager) return;
  const std::vector<int16_t> groups = configuration.mGetGroupIds();
  // The configuration's checks keep the index inside the list; a
  // configuration that skipped them makes no sets rather than read past it.
  if (configuration.control_group < 0 || configuration.control_group >= int(groups.size())) return;
  const int16_t control = groups[std::size_t(configuration.control_group)];
  const std::string controlName = experiment.mGetGroupName(control);
  const std::string controlPart = controlName.substr(0, kSetNameGroupChars);
  experiment.mLogAppend("Automatic analysis:", kLogStep);
  if (!experiment.m_item) return;

  AutoSets sets{experiment, functionCode, {}};
  for (int16_t group : groups) {
    if (group == control) continue;
    const std::string groupName = experiment.mGetGroupName(group);
    const std::string groupPart = groupName.substr(0, kSetNameGroupChars);
    if (configuration.quantitative) {
      QuantitativeAnalysisSet* set = manager->mCreateQuantitativeSet();
      set->mSetName("Quant " + controlPart + " vs " + groupPart);
      set->mSetOperandType(SpotQuanTypes::SQ_OPERAND_REPLICATES);
      set_group_operand(set->m_operandA, control, controlName);
      set_group_operand(set->m_operandB, group, groupName);
      set->m_method = QuantitativeAnalysisSet::QUANT_OUTSIDE;
      set->m_upperFactor = configuration.fold_change;
      set->m_lowerFactor = 1.0f / configuration.fold_change;
      sets.mFinish(*set, "Added quantitative analysis set");
    }
    if (configuration.students_test && experiment.mCountMembersInGroup(group) >= kStatisticalMembers) {
      StatisticalAnalysisSet* set = manager->mCreateStatisticalSet();
      set->mSetName("T-Test " + controlPart + " vs " + groupPart);
      set->mSetOperandType(SpotQuanTypes::SQ_OPERAND_REPLICATES);
      set_group_operand(set->m_operandA, control, controlName);
      set_group_operand(set->m_operandB, group, groupName);
      set->m_significance = configuration.significance;
      sets.mFinish(*set, "Added statistical analysis set");
    }
  }

  if (!configuration.quantitative || !configuration.students_test || int(sets.made.size()) < kBooleanOperands) return;
  const std::vector<AnalysisSet*> operands = sets.made;
  auto boolean = [&](const char* name, int32_t method, const char* title) {
    BooleanAnalysisSet* set = manager->mCreateBooleanSet();
    set->mSetName(name);
    for (const AnalysisSet* operand : operands) set->mAddOperandSet(operand->m_setId, nullptr);
    set->m_method = method;
    sets.mFinish(*set, title);
  };
  if (configuration.union_analysis)
    boolean("Union of all auto sets", BooleanAnalysisSet::BOOL_UNION, "Added union Analysis Set");
  if (configuration.intersect_analysis)
    boolean("Intersection of all auto sets", BooleanAnalysisSet::BOOL_INTERSECTION, "Added intersection Analysis Set");
}
