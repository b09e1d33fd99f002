// The template and configuration of a new experiment: defaults, copies, the
// lookups the wizard pages use, the three consistency checks with their
// repairs, loading a template and the plain-text summary.
#include "experiment/creation/experiment_configuration.h"

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "panels/alert_panel.h"
#include "quantities/multiplex_gels.h"
#include "shell/config_files.h"
#include "shell/install_paths.h"
#include "shell/preferences.h"

namespace {

// The reader of template files, installed by the template file module.
struct ConfigurationState {
  // Null until experiment_set_template_reader stores a function; while it is null, mLoadTemplate
  // answers false and changes nothing.
  ExperimentTemplateReader reader = nullptr;
};
ConfigurationState g_configuration;

struct NormalizationEntry {
  int32_t code;
  const char* name;
};
// Searched in both directions, code to name for the summary and name to code for
// mSetNormalizationMethodByName, so the texts act as keys as well as labels: rewording one stops
// callers that still pass the old wording from matching. The codes have gaps (2, 3, 6, 7), which
// is why the table is searched and not indexed.
constexpr NormalizationEntry kNormalizationMethods[] = {
    {EXP_NORM_TOTAL_VALID, "Total quantity in valid spots"},
    {EXP_NORM_TOTAL_DENSITY, "Total density in gel image"},
    {EXP_NORM_MEAN_LOG_RATIO, "Mean of log ratios"},
    {EXP_NORM_LOCAL_REGRESSION, "Local regression model"},
};

struct SignificanceEntry {
  int32_t code;
  int percent;
};
constexpr SignificanceEntry kSignificanceLevels[] = {
    {EXP_SIGNIFICANCE_90, 90},
    {EXP_SIGNIFICANCE_95, 95},
    {EXP_SIGNIFICANCE_98, 98},
    {EXP_SIGNIFICANCE_99, 99},
};

// The fold change a template starts with, and what a fold change must
// exceed: the quantitative sets take 1 / fold change as their lower limit.
constexpr float kDefaultFoldChange = 2.0f;
// The bound itself is refused: exactly 1.0 fails the check and 1.1 passes.
constexpr float kMinimumFoldChange = 1.0f;
// Fewest members a group needs for a t-test, and fewest such groups.
constexpr int kStatisticalGroupMembers = 2;
// Applied twice in mCheckAnalysis: to the groups in use, and for the t-test to the groups that
// have enough members.
constexpr int kAnalysisGroupsNeeded = 2;

constexpr const char* kAddSpotsFailed = "Unable to add spots to Master based on group consensus.";
constexpr const char* kAnalysisFailed = "Unable to perform automatic Analysis.";
constexpr const char* kStatisticsFailed = "Unable to perform statistical Analysis.";

// The preference is a plain C string that may be null, and building a std::string from null is
// undefined, so null becomes the empty text.
std::string mset_path_preference() {
  const char* path = user_preferences().paths.mset_path;
  return path ? path : "";
}

// The multichannel setup of an experiment that assigns at least one gel.
const MultiplexGelManager* multiplex_setup(const MatchSet& experiment) {
  // Null comes back for an experiment that is not multiplex and also when the stored object is of
  // another type, so callers must test the result before using it.
  if (!experiment.mIsMultiplex()) return nullptr;
  return dynamic_cast<const MultiplexGelManager*>(experiment.m_multichannel.get());
}

// An id of 0 stands for no id and is turned away before the search. A position at or beyond the
// entry count means the id was not found.
bool in_setup(const MultiplexGelManager& setup, int64_t id) {
  return id != 0 && setup.mFindMember(id) < setup.mEntryCount();
}

std::string plural(int count) { return count == 1 ? "" : "s"; }

}  // namespace

void experiment_set_template_reader(ExperimentTemplateReader reader) { g_configuration.reader = reader; }

// ---------------------------------------------------------------------------
// ExperimentTemplate

ExperimentTemplate::ExperimentTemplate() = default;
ExperimentTemplate::~ExperimentTemplate() = default;

// Copies field by field, so a field added to the class must be added here too. Otherwise assigning
// a configuration silently drops it, and mLoadTemplate does not restore it after a failed read.
// The defaulted copy constructor needs no such care.
ExperimentTemplate& ExperimentTemplate::operator=(const ExperimentTemplate& other) {
  if (this == &other) return *this;
  version_number = other.version_number;
  detection_parameter_name = other.detection_parameter_name;
  automatic_detection = other.automatic_detection;
  spot_detection_parameters = other.spot_detection_parameters;
  warp_members = other.warp_members;
  auto_select_master = other.auto_select_master;
  master_index = other.master_index;
  auto_add_spots = other.auto_add_spots;
  missing_in_x_gels = other.missing_in_x_gels;
  enable_normalization = other.enable_normalization;
  normalization_method = other.normalization_method;
  control_group = other.control_group;
  quantitative = other.quantitative;
  fold_change = other.fold_change;
  students_test = other.students_test;
  significance = other.significance;
  intersect_analysis = other.intersect_analysis;
  union_analysis = other.union_analysis;
  start_spot_review_tool = other.start_spot_review_tool;
  return *this;
}

// Parameters and name are set together because the summary shows only the name.
// automatic_detection is left alone, and while it is true the summary does not mention the name.
void ExperimentTemplate::mSetDetectionParameters(const DetectionParameters& parameters, const std::string& name) {
  spot_detection_parameters = parameters;
  detection_parameter_name = name;
}

std::string ExperimentTemplate::mNormalizationMethodName(int32_t code) {
  for (const NormalizationEntry& e : kNormalizationMethods)
    if (e.code == code) return e.name;
  return {};
}

// Starts from 0, a code that is not in the table, so an unknown name does not leave the previous
// method in place. mNormalizationMethodName(0) then gives an empty text.
void ExperimentTemplate::mSetNormalizationMethodByName(const std::string& name) {
  normalization_method = 0;
  for (const NormalizationEntry& e : kNormalizationMethods)
    if (name == e.name) normalization_method = e.code;
}

int ExperimentTemplate::mSignificancePercent(int32_t code) {
  for (const SignificanceEntry& e : kSignificanceLevels)
    if (e.code == code) return e.percent;
  return kExpDefaultSignificancePercent;
}

// The 90 % code is set first and replaced only on an exact match: 95 gives code 1, while 97
// matches nothing and stays at code 0, that is 90 %. No nearest level is looked for.
void ExperimentTemplate::mSetSignificancePercent(int percent) {
  significance = EXP_SIGNIFICANCE_90;
  for (const SignificanceEntry& e : kSignificanceLevels)
    if (e.percent == percent) significance = e.code;
}

// ---------------------------------------------------------------------------
// ExperimentConfiguration: construction and copies

ExperimentConfiguration::ExperimentConfiguration(bool higherLevel)
    : experiment(std::make_unique<MatchSet>(true)), directory(mset_path_preference()) {
  // mSummaryText compares against this same level to decide whether the members are listed as gels
  // or as experiments.
  if (higherLevel) experiment->m_treelevel = kMsetGelTreeLevel + 1;
}

ExperimentConfiguration::ExperimentConfiguration(MatchSet& existing)
    : experiment(std::make_unique<MatchSet>(true)), directory(mset_path_preference()) {
  *experiment = existing;
  // Set whether or not the experiment is multiplex. It only permits the setup lookups:
  // multiplex_setup still answers null for an experiment that is not, and then every used member
  // is a master candidate.
  multichannel = true;
  // The master's own gel: the member whose gel spots the master was made from.
  master_index = -1;
  // Number 0 addresses the master, while ordinary members count from 1. Without gel spots for the
  // master the index stays -1, which matches no candidate in mCheckMaster.
  if (const GelSpots* master = existing.mGetGelSpots(0))
    master_index = int16_t(existing.mFindMemberByGspId(master->from_gsp_id));
  // An experiment without an item keeps an empty name and the folder taken from the preference.
  // With an item, mSetDirectory also makes the item's folder the stored preference, so merely
  // building this configuration changes that setting.
  if (existing.m_item) {
    name = existing.m_item->mName();
    mSetDirectory(existing.m_item->mGetDirectory());
  }
}

ExperimentConfiguration::~ExperimentConfiguration() = default;

// The contents of the other experiment are assigned into the MatchSet already owned here; the
// object is not replaced, so pointers handed out by mGetExperiment stay valid. The copy
// constructor is deleted, so a copy is made by constructing first and assigning afterwards.
ExperimentConfiguration& ExperimentConfiguration::operator=(const ExperimentConfiguration& other) {
  if (this == &other) return *this;
  ExperimentTemplate::operator=(other);
  *experiment = *other.experiment;
  private_member_copies = other.private_member_copies;
  name = other.name;
  directory = other.directory;
  multichannel = other.multichannel;
  skip_template_review = other.skip_template_review;
  template_name = other.template_name;
  return *this;
}

// ---------------------------------------------------------------------------
// Lookups

void ExperimentConfiguration::mSetDirectory(const std::string& folder) {
  directory = folder;
  UserPreferences& prefs = user_preferences();
  prefs_set_string(&prefs.paths.mset_path, folder.c_str());
  // Clears this one bit and leaves the flags of the other paths as they are.
  prefs.paths.default_pathflag &= ~PREFS_DEFAULT_MSET;
  // Without a user folder (a program that never read its preferences) there
  // are no preference files to write.
  if (!install_paths().user_folder.empty()) prefs_write_config_files(prefs, true);
}

// These calls forward to the experiment, which holds the values; nothing is cached here, so
// changes made directly on the MatchSet show at once.
std::string ExperimentConfiguration::mGetDescription() const { return experiment->mGetDescription(); }
void ExperimentConfiguration::mSetDescription(const std::string& text) { experiment->mSetDescription(text); }
std::vector<int16_t> ExperimentConfiguration::mGetGroupIds() const { return experiment->mGetGroupIds(); }
std::string ExperimentConfiguration::mGetGroupName(int id) const { return experiment->mGetGroupName(id); }
std::string ExperimentConfiguration::mGetMemberName(int number) const { return experiment->mGetMemberName(number); }

std::vector<std::string> ExperimentConfiguration::mGetAttributeKeys() const {
  std::vector<std::string> keys;
  for (int64_t id : experiment->mListAttributeIds(false)) {
    // A 64-bit id takes at most 20 characters with its sign, so the buffer has room to spare.
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, id);
    keys.push_back(text);
  }
  return keys;
}

// Gives each sample id once, in the order of first appearance, and passes over members without
// one. Members with samples 7, none, 9 and 7 give the keys 7 and 9.
std::vector<std::string> ExperimentConfiguration::mGetSampleKeys() const {
  std::vector<std::string> keys;
  for (int n = 1; n <= experiment->mUsedMemberCount(); ++n) {
    std::string key = experiment->mGetMemberSampleIdText(n);
    if (key.empty()) continue;
    bool seen = false;
    for (const std::string& k : keys) seen = seen || k == key;
    if (!seen) keys.push_back(key);
  }
  return keys;
}

// Does nothing unless the experiment has both a sample database and an item.
void ExperimentConfiguration::mSyncSampleImages() {
  if (experiment->m_sampleDatabase && experiment->m_item)
    experiment->m_sampleDatabase->mNoteExperimentItem(experiment->m_item);
}

int ExperimentConfiguration::mSmallestGroupSize() const {
  const std::vector<int16_t> ids = experiment->mGetGroupIds();
  // Without groups the answer is one more than the number of members, larger than a real group
  // could be, so the minimum below never runs on an empty list.
  if (ids.empty()) return experiment->mUsedMemberCount() + 1;
  int smallest = INT32_MAX;
  // A group without members brings the result down to 0, and mCheckGroupConsensus then refuses
  // every number of missing spots.
  for (int16_t id : ids) smallest = std::min(smallest, experiment->mCountMembersInGroup(id));
  return smallest;
}

int ExperimentConfiguration::mLargestGroupSize() const {
  int largest = 0;
  for (int16_t id : experiment->mGetGroupIds()) largest = std::max(largest, experiment->mCountMembersInGroup(id));
  return largest;
}

// Answers member numbers, counted from 1, in ascending order. With a multichannel setup only the
// internal standards qualify; otherwise all used members do. mCheckMaster accepts a chosen master
// only if it is in this list.
std::vector<int16_t> ExperimentConfiguration::mMasterCandidates() const {
  std::vector<int16_t> candidates;
  const MultiplexGelManager* setup = multichannel ? multiplex_setup(*experiment) : nullptr;
  for (int n = 1; n <= experiment->mUsedMemberCount(); ++n) {
    if (setup) {
      // The gel spots id is preferred, and the scan id stands in when the member has none (0).
      const int64_t gsp = experiment->mGetMemberGspId(n);
      const int64_t id = gsp != 0 ? gsp : int64_t(experiment->mGetMemberScanId(n));
      if (!setup->mIsInternalStandard(id)) continue;
    }
    candidates.push_back(int16_t(n));
  }
  return candidates;
}

// One undetected gel is enough for false. A gel with 0 spots counts as detected, and an experiment
// without members answers true.
bool ExperimentConfiguration::mNoDetectionNeeded() const {
  // A spot count of -1 marks a gel that was never detected.
  for (int n = 1; n <= experiment->mUsedMemberCount(); ++n)
    if (experiment->mGetMemberSpotCount(n) == -1) return false;
  return true;
}

// ---------------------------------------------------------------------------
// Checks

bool ExperimentConfiguration::mCheckMaster(const PlacementDesc* placement) const {
  // master_index is not looked at in this mode, so its default of -1 passes.
  if (auto_select_master) return true;
  for (int16_t n : mMasterCandidates())
    if (n == master_index) return true;
  alert_show("Invalid Master gel.", nullptr, placement);
  return false;
}

// The missing count must stay below the size of the smallest group, so that a spot has to be
// present in at least one member of every group. With groups of 3 and 5 members, 0 to 2 pass and 3
// is refused; -1 turns into 4294967295 as unsigned and is refused too. The count is ignored in the
// other modes.
bool ExperimentConfiguration::mCheckGroupConsensus(const PlacementDesc* placement) const {
  if (auto_add_spots != EXP_ADD_SPOTS_BY_GROUP) return true;
  if (experiment->mCountUsedGroups(false) == 0) {
    alert_show(kAddSpotsFailed, "No Replicate group defined.", placement);
    return false;
  }
  // Compared unsigned, so that a negative count fails too.
  if (uint32_t(missing_in_x_gels) >= uint32_t(mSmallestGroupSize())) {
    alert_show(kAddSpotsFailed, "Invalid number if missing spots.", placement);
    return false;
  }
  return true;
}

// Stops at the first failure, so one call shows at most one alert. The order matters:
// control_group must be proved in range before the t-test part uses it as an index.
bool ExperimentConfiguration::mCheckAnalysis(const PlacementDesc* placement) const {
  if (!students_test && !quantitative) return true;
  if (experiment->mCountUsedGroups(false) < kAnalysisGroupsNeeded) {
    alert_show(kAnalysisFailed, "At least two groups need to be defined.", placement);
    return false;
  }
  const std::vector<int16_t> ids = experiment->mGetGroupIds();
  // control_group is a position in the list of group ids, not an id itself.
  if (control_group < 0 || control_group >= int(ids.size())) {
    alert_show(kAnalysisFailed, "Invalid control group.", placement);
    return false;
  }
  // The quantitative sets take 1 / fold change as their lower limit: a
  // fold change of 1 or less (a template without one reads 0) selects
  // nothing sensible, or divides by zero.
  if (quantitative && !(fold_change > kMinimumFoldChange)) {
    // The condition is written as "not greater" so that a NaN, for which every comparison is
    // false, is refused as well.
    alert_show(kAnalysisFailed, "Invalid fold change.", placement);
    return false;
  }
  if (students_test) {
    if (experiment->mCountMembersInGroup(ids[std::size_t(control_group)]) < kStatisticalGroupMembers) {
      alert_show(kStatisticsFailed, "Control group needs to have at least 2 members.", placement);
      return false;
    }
    int groups = 0;
    // Each comparison adds 0 or 1, and the control group counts too. Sizes 3, 2 and 1 give 2 and
    // pass; sizes 3, 1 and 1 give 1 and are refused.
    for (int16_t id : ids) groups += experiment->mCountMembersInGroup(id) >= kStatisticalGroupMembers;
    if (groups < kAnalysisGroupsNeeded) {
      alert_show(kStatisticsFailed, "At least two group with more than 2 members needed.", placement);
      return false;
    }
  }
  return true;
}

// Each failing check shows its own alert before its repair, so one call can show up to three. The
// repairs switch the failing feature off or to automatic, after which the same checks pass. The
// answer reports the analysis only: a repaired master or spot setting still gives true.
bool ExperimentConfiguration::mApplyChecks(const PlacementDesc* placement) {
  if (!mCheckMaster(placement)) auto_select_master = true;
  if (!mCheckGroupConsensus(placement)) auto_add_spots = EXP_ADD_SPOTS_NONE;
  const bool analysis = mCheckAnalysis(placement);
  if (!analysis) {
    // Must come before quantitative is cleared, since the condition reads it. A fold change of 0
    // becomes 2.0, so switching the quantitative sets on again starts from a usable value.
    if (quantitative && !(fold_change > kMinimumFoldChange)) fold_change = kDefaultFoldChange;
    quantitative = false;
    students_test = false;
    intersect_analysis = false;
    union_analysis = false;
  }
  return analysis;
}

bool ExperimentConfiguration::mLoadTemplate(const std::string& path, const PlacementDesc* placement) {
  if (!g_configuration.reader) return false;
  // A file read only in part leaves the choices as they were.
  const ExperimentTemplate before = *this;
  // The reader writes straight into this object, so the template part is copied beforehand and put
  // back on failure. The copy holds the processing choices alone, not the experiment.
  if (!g_configuration.reader(path, *this)) {
    ExperimentTemplate::operator=(before);
    return false;
  }
  // The folder is cut off first, so a dot in a folder name cannot be taken for the extension. Only
  // the last extension goes: "sets/gel.v2.tpl" gives "gel.v2".
  const std::size_t slash = path.find_last_of("/\\");
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot != std::string::npos) file.erase(dot);
  template_name = file;
  // The choices in a template may not fit this experiment, for instance a control group it does
  // not have. The result is ignored on purpose: a template that needed repairs still counts as
  // loaded.
  mApplyChecks(placement);
  return true;
}

// ---------------------------------------------------------------------------
// Summary

std::string ExperimentConfiguration::mSummaryText() const {
  MatchSet& e = *experiment;
  std::string s;
  auto line = [&s](const std::string& text) { s += text + "\n"; };
  const int n = e.mUsedMemberCount();

  line("Experiment: " + name);
  line("Directory:  " + directory);
  line("");

  // Experiments of gels go on through all the sections below; higher-level ones get a short
  // summary and return from the other branch.
  if (e.m_treelevel < kMsetGelTreeLevel + 1) {
    line("List of gel images:");
    for (int m = 1; m <= n; ++m) {
      MatchSetMember* member = e.mGetMember(m);
      if (!member) continue;
      std::string text = member->mGetScanPath();
      const int spots = e.mGetMemberSpotCount(m);
      // Both an undetected gel (-1) and one with 0 spots are listed without a count.
      if (spots > 0) text += " (" + std::to_string(spots) + " spots)";
      line(text);
    }
  } else {
    line("List of Experiments:");
    for (int m = 1; m <= n; ++m) {
      const MatchSetMember* member = e.mGetMember(m);
      if (!member) continue;
      // A child experiment that is not there as an object is listed with 0 members.
      const int count = member->m_childMset ? member->m_childMset->m_memberCount : 0;
      line(member->m_childMsetPathname + " (" + std::to_string(count) + " member" + plural(count) + ")");
    }
    line("");
    line("Master Gel:");
    line(e.mGetMemberName(master_index));
    line("");
    return s;
  }
  line("");

  if (e.mCountUsedGroups(false) > 0) {
    line("List of Groups:");
    // Members are listed under their group, so a member whose group is not among these ids does
    // not appear in this section.
    for (int16_t id : e.mGetGroupIds()) {
      line(" " + e.mGetGroupName(id));
      for (int m = 1; m <= n; ++m)
        if (e.mGetMemberReplGroup(m) == id) line("   " + e.mGetMemberName(m));
    }
    line("");
  }

  if (const MultiplexGelManager* setup = multichannel ? multiplex_setup(e) : nullptr) {
    line("Multichannel experiment configuration:");
    for (int m = 1; m <= n; ++m) {
      // Here the scan id is tried first and the gel spots id second; a member with neither in the
      // setup is left out.
      int64_t id = int64_t(e.mGetMemberScanId(m));
      if (!in_setup(*setup, id)) id = e.mGetMemberGspId(m);
      if (!in_setup(*setup, id)) continue;
      std::string text = e.mGetMemberName(m) + " - " + setup->mGetGelName(id);
      if (setup->mIsInternalStandard(id)) text += " (Internal Standard)";
      line(text);
    }
    line("");
  }

  // Left out when every gel already has a spot count, as the parameters would not be used.
  if (!mNoDetectionNeeded()) {
    line("Processing Parameters:");
    if (automatic_detection)
      line(" - Use default spot detection parameters");
    else
      line(" - Spot detection parameters: '" + detection_parameter_name + "'");
    line("");
  }

  line("Master Gel:");
  if (auto_select_master)
    line(" - Automatically select Master gel");
  else
    line(" - Selected Master gel: '" + e.mGetMemberName(master_index) + "'");
  line("");

  if (warp_members) {
    line("Warp gel images before matching");
    line("");
  }

  line("Add spots to Master gel:");
  // A code outside the three known ones prints only the heading.
  switch (auto_add_spots) {
    case EXP_ADD_SPOTS_NONE: line(" - Automatically add spots to Master disabled"); break;
    case EXP_ADD_SPOTS_BY_MEMBER: line(" - Automatically add unmatched spots from all gel images to Master gel"); break;
    case EXP_ADD_SPOTS_BY_GROUP:
      line(" - Automatically add spots to Master based on consensus within the groups");
      line("   Add spots present in all but " + std::to_string(missing_in_x_gels) + " of the group members");
      break;
    default: break;
  }
  line("");

  line("Normalization:");
  if (enable_normalization)
    line(" - Normalization method: '" + mNormalizationMethodName(normalization_method) + "'");
  else
    line(" - Normalization disabled");
  line("");

  if (quantitative || students_test) {
    line("Automatic Analysis:");
    // The summary does not run the checks itself, so control_group may be out of range here; the
    // name is then empty and the list is not read past its end.
    const std::vector<int16_t> ids = e.mGetGroupIds();
    const std::string control =
        control_group >= 0 && control_group < int(ids.size()) ? e.mGetGroupName(ids[std::size_t(control_group)]) : "";
    line(" - Control Group: '" + control + "'");
    if (quantitative) {
      char fold[64];
      std::snprintf(fold, sizeof fold, "%.1f", double(fold_change));
      line(std::string(" - Create Quantitative Analysis Set with ") + fold + "-fold change");
    }
    if (students_test)
      line(" - Create Students' t-Test Analysis Set with " + std::to_string(mSignificancePercent(significance)) +
           " signficance");
    // The Boolean sets combine both kinds of analysis set, so their flags are ignored unless both
    // kinds are made.
    if (quantitative && students_test) {
      if (intersect_analysis)
        line(" - Create Boolean Analysis Set from the intersection of all Quantitative and Students' t-Test "
             "Analysis Sets");
      if (union_analysis)
        line(" - Create Boolean Analysis Set from the union of all Quantitative and Students' t-Test Analysis "
             "Sets");
    }
    if (start_spot_review_tool) line(" - Start Spot Review tool");
  } else {
    line("Automatic Analysis disabled");
  }
  line("");
  return s;
}
