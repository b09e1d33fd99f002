/*
 * Holds an experiment's spot quantity configurations, works out the colour each gives a member,
 * and loads and saves them in a companion file. The manager owns the list and the number of the
 * active entry; the free functions find it in the experiment's m_quanConfigs, and some create it
 * with defaults when it is absent. Loading reads into a separate manager and takes its contents
 * over only on success. A failed load can set a flag that makes the next save keep the unreadable
 * file before writing.
 */
#include "quantities/quan_config.h"

#include <cerrno>
#include <cstring>
#include <exception>

#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/document_save.h"
#include "experiment/match_set_data_dir.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "panels/alert_panel.h"
#include "quantities/quan_config_file.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/spot_quantity_source.h"
#include "window/commands/app_flags.h"
#include "workset/items/wsitem.h"

namespace {

// Text of the exception thrown when no file path can be built.
constexpr const char* kSqcTag = "HA";

// The alert of a failed read or write: the path and the reason.
void report_file_failure(const char* message, const std::string& path) {
  // Works only inside a catch block, since it reads the exception being handled. Path and reason
  // are joined as "path: reason"; if both are empty the alert has no detail.
  const std::string reason = exception_text(std::current_exception());
  const std::string detail = path.empty() ? reason : path + (reason.empty() ? std::string() : ": " + reason);
  alert_error(message, detail.empty() ? nullptr : detail.c_str(), nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// One configuration.

SpotQuanConfig::SpotQuanConfig(const SpotQuanConfig& other) : SpotQuanTypes(other) { *this = other; }

// Copies field by field, and the copy constructor relies on it, so a new field has to be added
// here or copies lose it. Operands are cloned, which leaves the two configurations with nothing in
// common.
SpotQuanConfig& SpotQuanConfig::operator=(const SpotQuanConfig& other) {
  if (this == &other) return *this;
  // The copies are made before anything of this one goes.
  std::vector<std::unique_ptr<QuanConfigOperand>> operands;
  operands.reserve(other.m_oprndList.size());
  for (const auto& o : other.m_oprndList) operands.push_back(std::make_unique<QuanConfigOperand>(*o));
  m_name = other.m_name;
  m_desc = other.m_desc;
  m_avgBase = other.m_avgBase;
  m_displayMode = other.m_displayMode;
  m_avgMode = other.m_avgMode;
  m_colorBase = other.m_colorBase;
  m_colorize = other.m_colorize;
  m_normalize = other.m_normalize;
  m_colorAttributeId = other.m_colorAttributeId;
  m_saturMethod = other.m_saturMethod;
  m_unmatMethod = other.m_unmatMethod;
  // The old operands are destroyed here, so pointers from an earlier mGetOperand no longer hold.
  m_oprndList = std::move(operands);
  return *this;
}

// The configuration keeps ownership; an index past the end gives null.
QuanConfigOperand* SpotQuanConfig::mGetOperand(uint32_t i) const {
  return i < m_oprndList.size() ? m_oprndList[i].get() : nullptr;
}

void SpotQuanConfig::mAddOperand(const QuanConfigOperand& operand) {
  m_oprndList.push_back(std::make_unique<QuanConfigOperand>(operand));
}

// Compares ids only, whatever kind the operand is.
bool SpotQuanConfig::mHasOperandId(int64_t id) const {
  for (const auto& o : m_oprndList)
    if (o->m_id == id) return true;
  return false;
}

// Tries colour by group first, then by sample attribute, and falls back to the default colour
// whenever a link in the chain is missing.
int SpotQuanConfig::mGetMemberColor(const MatchSet& experiment, int member) const {
  if (!m_colorize) return kSqDefaultColorTag;
  // Groups give the colour in two cases: separate gels coloured by group, and averages that are
  // themselves taken over groups.
  const bool byGroup = (m_avgMode == SQ_AVERAGE_NONE && m_colorBase == SQC_COLOR_BY_GROUP) ||
                       (m_avgMode == SQ_AVERAGE_OPERANDS && m_avgBase == SQC_AVG_BASE_GROUPS);
  if (byGroup) {
    const int g = experiment.mGetMemberReplGroup(member);
    // Group numbers start at 1, so 0 means no group. When only selected operands are displayed, a
    // group that is not among them keeps the default colour.
    if (g > 0 && (m_displayMode != SQC_DISPLAY_SELECTED || mHasOperandId(spot_quan_replicate_group_id(g))))
      return spot_quan_series_color(g);
    return kSqDefaultColorTag;
  }
  if (m_avgMode == SQ_AVERAGE_NONE && m_colorBase == SQC_COLOR_BY_ATTRIBUTE) {
    SampleDatabase* db = sample_database_of(experiment.m_sampleDatabase.get());
    const SampleAttribute* attribute = db ? db->mFindAttribute(m_colorAttributeId) : nullptr;
    Wsitem* item = experiment.mGetMemberGspItem(member);
    const uint64_t value = attribute && item ? db->mGetValueIdOfItem(item, m_colorAttributeId) : 0;
    // Also covers a missing database, attribute or item, since each leaves the value at 0. Past
    // this line the attribute is known to exist, which the loop needs.
    if (value == 0) return kSqDefaultColorTag;
    uint32_t k = 0;
    while (k < attribute->mValueCount() && !(attribute->mValueAt(k) && attribute->mValueAt(k)->m_ID == value)) ++k;
    // The colour follows the value's position in the attribute, not its id: the third value gets
    // series 2. A value not in the list ends one past the last position.
    return spot_quan_series_color(int(k));
  }
  return kSqDefaultColorTag;
}

// Reports the first problem found. The quiet form gives the same answer without an alert.
bool SpotQuanConfig::mIsValid(const PlacementDesc* placement, bool quiet) const {
  const char* why = nullptr;
  // An attribute id of 0 stands for none chosen, which matters only while colouring by attribute
  // is on.
  if (m_displayMode == SQC_DISPLAY_SELECTED && m_oprndList.empty())
    why = kSqcNothingSelected;
  else if (m_colorize && m_colorBase == SQC_COLOR_BY_ATTRIBUTE && m_colorAttributeId == 0)
    why = kSqcInvalidColors;
  if (!why) return true;
  if (!quiet) alert_error(kSqcInvalidConfig, why, placement);
  return false;
}

// ---------------------------------------------------------------------------
// The manager.

bool SpotQuanConfigManager::mColoursGels() const {
  const SpotQuanConfig* active = mGetActive();
  return active && active->m_colorize;
}

int SpotQuanConfigManager::mMemberColour(int member) const {
  const SpotQuanConfig* active = mGetActive();
  // With no active configuration or no experiment, members get the default colour.
  return active && m_experiment ? active->mGetMemberColor(*m_experiment, member) : kSqDefaultColorTag;
}

SpotQuanConfig* SpotQuanConfigManager::mGetAt(uint32_t i) const {
  return i < m_configList.size() ? m_configList[i].get() : nullptr;
}

// The manager owns its own copy, so later changes to the argument do not reach the list. The index
// returned is that of the new last entry.
uint32_t SpotQuanConfigManager::mAddCopy(const SpotQuanConfig& config) {
  m_configList.push_back(std::make_unique<SpotQuanConfig>(config));
  return uint32_t(m_configList.size() - 1);
}

// Matches by address, not by content, so a copy of a listed configuration removes nothing. The
// pointer is invalid after a match.
void SpotQuanConfigManager::mRemove(const SpotQuanConfig* config) {
  for (auto it = m_configList.begin(); it != m_configList.end(); ++it)
    if (it->get() == config) {
      m_configList.erase(it);
      return;
    }
}

// Appends without clearing, so callers use it on an empty list. Every experiment gets the entry
// for all gels, coloured by group when there are groups.
void SpotQuanConfigManager::mBuildDefaults() {
  if (!m_experiment) return;
  const bool groups = m_experiment->mHasGroups(false);
  SpotQuanConfig gels(SQ_AVERAGE_NONE);
  gels.m_name = kSqcAllGels;
  if (groups) {
    gels.m_colorBase = SQC_COLOR_BY_GROUP;
    gels.m_colorize = 1;
  }
  mAddCopy(gels);
  // Averages over groups or classes are offered at the gel tree level only.
  if (m_experiment->m_treelevel != kMsetGelTreeLevel) return;
  if (groups) {
    SpotQuanConfig c(SQ_AVERAGE_OPERANDS);
    c.m_name = kSqcAllGroups;
    c.m_avgBase = SQC_AVG_BASE_GROUPS;
    c.m_colorize = 1;
    mAddCopy(c);
  }
  if (m_experiment->mHasSampleClasses()) {
    SpotQuanConfig c(SQ_AVERAGE_OPERANDS);
    c.m_name = kSqcAllClasses;
    c.m_avgBase = SQC_AVG_BASE_CLASSES;
    mAddCopy(c);
  }
}

// Throws without an experiment or its item, so load and save call it inside their try blocks. The
// file is named after the item and lies in the data directory.
std::string SpotQuanConfigManager::mBuildFilePath() const {
  if (!m_experiment || !m_experiment->m_item) throw CTLException(kSqcTag);
  return path_join(m_experiment->m_dataDirectory, m_experiment->m_item->mName() + kSqcExtension);
}

// Takes only the list and the active number; this manager's path and flags stay as they are.
void SpotQuanConfigManager::mTakeContents(SpotQuanConfigManager& other) {
  m_configList = std::move(other.m_configList);
  m_activeCfgNum = other.m_activeCfgNum;
}

// Returns 0 on success and 1 on failure, after telling the user.
int SpotQuanConfigManager::mLoad() {
  std::string path;
  try {
    path = mBuildFilePath();
    m_path = path;
    // A missing file is not an error. The list stays as it was, and quan_load_configs fills an
    // empty one with defaults.
    if (!file_exists(path.c_str())) return 0;
    // Read into a manager of its own: a failed read leaves this one as it
    // was.
    std::unique_ptr<SpotQuanConfigManager> read = quan_config_read_file(path, m_experiment);
    mTakeContents(*read);
    m_loadFailed = false;
    return 0;
  } catch (...) {
    // Here there is no file that a later save could overwrite, so the failure is only reported.
    if (path.empty() || !file_exists(path.c_str())) {
      report_file_failure(kSqcLoadFailed, path);
      return 1;
    }
    // A file that stays where it is would be written over by the next save:
    // the save keeps it first.
    m_loadFailed = !mset_report_damaged(path, exception_text(std::current_exception()), kSqcDamagedWithout);
    return 1;
  }
}

// Returns 0 on success and 1 on failure. The changed flag is cleared only after the write has
// succeeded, so a failed save still counts as unsaved.
int SpotQuanConfigManager::mSave() {
  std::string path;
  try {
    path = mBuildFilePath();
    m_path = path;
    if (m_loadFailed && file_exists(path.c_str())) {
      document_keep_unreadable(path);
      // Cleared once the old file has been kept, so a retry after a failed write does not keep it
      // again. If keeping it throws, the flag stays and nothing is written.
      m_loadFailed = false;
    }
    quan_config_write_file(*this, path, app_flags_test(APP_CFR_MODE));
  } catch (...) {
    report_file_failure(kSqcSaveFailed, path);
    return 1;
  }
  m_changed = false;
  return 0;
}

// The name must be longer than the extension, so the bare extension does not count. Case matters.
bool spot_quan_is_config_file(const std::string& name) {
  const std::size_t n = std::strlen(kSqcExtension);
  return name.size() > n && name.compare(name.size() - n, n, kSqcExtension) == 0;
}

// ---------------------------------------------------------------------------
// The experiment's configurations.

SpotQuanConfigManager* quan_config_manager_of(const MatchSet& experiment) {
  // Null both for an empty slot and for an object of another type.
  return dynamic_cast<SpotQuanConfigManager*>(experiment.m_quanConfigs.get());
}

// Creates the manager on first use. Defaults are built before the experiment takes it, so a
// half-filled one is never visible there; any failure leaves the slot empty and returns null.
SpotQuanConfigManager* quan_config_manager(MatchSet& experiment) {
  if (SpotQuanConfigManager* m = quan_config_manager_of(experiment)) return m;
  try {
    auto made = std::make_unique<SpotQuanConfigManager>(&experiment);
    made->mBuildDefaults();
    experiment.m_quanConfigs = std::move(made);
  } catch (...) {
    experiment.m_quanConfigs.reset();
    return nullptr;
  }
  return quan_config_manager_of(experiment);
}

// May create the manager as a side effect, which is why it needs a non-const experiment.
SpotQuanConfig* quan_active_config(MatchSet& experiment) {
  SpotQuanConfigManager* m = quan_config_manager(experiment);
  return m ? m->mGetActive() : nullptr;
}

// Does not create a manager, so asking leaves the experiment unchanged. Without a placement the
// answer comes without an alert.
bool quan_has_configs(const MatchSet& experiment, const PlacementDesc* placement) {
  const SpotQuanConfigManager* m = quan_config_manager_of(experiment);
  if (m && m->mCount() > 0) return true;
  if (placement) alert_message(kSqcNoConfigs, nullptr, placement);
  return false;
}

bool quan_configs_changed(const MatchSet& experiment) {
  const SpotQuanConfigManager* m = quan_config_manager_of(experiment);
  return m && m->mChanged();
}

// Drops the current manager first, so pointers to its configurations are invalid after this call,
// also when the load fails.
int quan_load_configs(MatchSet& experiment) {
  experiment.m_quanConfigs.reset();
  auto made = std::make_unique<SpotQuanConfigManager>(&experiment);
  SpotQuanConfigManager* m = made.get();
  experiment.m_quanConfigs = std::move(made);
  const int result = m->mLoad();
  // Fills in defaults after a missing or unreadable file, while the result still tells the caller
  // that the load failed.
  if (m->mCount() == 0) m->mBuildDefaults();
  return result;
}

// ---------------------------------------------------------------------------
// The companion file of the experiment.

bool SampleCompanionStorage::mHasQuanConfigs(const MatchSet& set) { return quan_has_configs(set, nullptr); }

int SampleCompanionStorage::mSaveQuanConfigs(MatchSet& set) {
  // An experiment without a manager has nothing to write, and that counts as success.
  SpotQuanConfigManager* m = quan_config_manager_of(set);
  return m ? m->mSave() : 0;
}

int SampleCompanionStorage::mLoadQuanConfigs(MatchSet& set) { return quan_load_configs(set); }

// Writes one line per configuration, with its operands indented below it. The colour field holds
// base, switch and attribute id, separated by slashes.
std::string quan_config_dump(const SpotQuanConfigManager& manager) {
  std::string out = "active " + std::to_string(manager.m_activeCfgNum) + "\n";
  for (const auto& c : manager.m_configList) {
    out += "[" + c->m_name + "] [" + c->m_desc + "] base " + std::to_string(c->m_avgBase) + " display " +
           std::to_string(c->m_displayMode) + " avg " + std::to_string(c->m_avgMode) + " colour " +
           std::to_string(c->m_colorBase) + "/" + std::to_string(c->m_colorize) + "/" +
           std::to_string(c->m_colorAttributeId) + " norm " + std::to_string(c->m_normalize) + " satur " +
           std::to_string(c->m_saturMethod) + " unmat " + std::to_string(c->m_unmatMethod) + "\n";
    for (const auto& o : c->m_oprndList) {
      const ColorSpec& k = o->m_color;
      out += "  " + std::to_string(o->m_kind) + " " + std::to_string(o->m_id) + " [" + o->mGetName() + "] " +
             std::to_string(k.bytes[0]) + "," + std::to_string(k.bytes[1]) + "," + std::to_string(k.bytes[2]) + "," +
             std::to_string(k.bytes[3]) + "\n";
    }
  }
  return out;
}
