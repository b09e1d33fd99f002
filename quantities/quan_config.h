// Graph configurations: how the spot quantities of an experiment are shown
// as bar graphs and tables (one bar a member gel, or one averaged bar a
// replicate group or sample class; which of them appear; how bars and image
// labels are coloured; how saturated and unmatched spots count). Every
// experiment keeps one manager, an ordered list of named configurations with
// one of them active, saved as "<experiment>.gsqc" in its data directory.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "experiment/experiment_services.h"
#include "quantities/spot_quantity_operand.h"

class MatchSet;
struct PlacementDesc;

// What averaged bars stand for (m_avgBase).
enum : int32_t { SQC_AVG_BASE_GROUPS = 1, SQC_AVG_BASE_CLASSES = 2 };
// Which items are shown (m_displayMode): all; the member gels shown in the
// experiment's window; the groups or classes of the operand list.
enum : int32_t { SQC_DISPLAY_ALL = 0, SQC_DISPLAY_SHOWN = 1, SQC_DISPLAY_SELECTED = 2 };
// What colours the member gels in per-gel mode (m_colorBase).
enum : int32_t { SQC_COLOR_BY_GROUP = 0, SQC_COLOR_BY_ATTRIBUTE = 1 };
// The unmatched method a new configuration starts with.
constexpr int32_t kSqcDefaultUnmatMethod = 1;

inline constexpr const char* kSqcExtension = ".gsqc";
// What the experiment does without a damaged configuration file.
inline constexpr const char* kSqcDamagedWithout = "The default graph configurations are used.";
inline constexpr const char* kSqcAllGels = "All Gels";
inline constexpr const char* kSqcAllGroups = "All Replicate Groups";
inline constexpr const char* kSqcAllClasses = "All Classes";
inline constexpr const char* kSqcInvalidConfig = "Invalid graph configuration";
inline constexpr const char* kSqcNothingSelected = "At least one item needs to be selected";
inline constexpr const char* kSqcInvalidColors = "Invalid color configuration";
inline constexpr const char* kSqcNoConfigs = "This Experiment has no Graph Configurations.";
inline constexpr const char* kSqcLoadFailed = "Unable to load graph configurations.";
inline constexpr const char* kSqcSaveFailed = "Unable to save graph configurations.";

class SpotQuanConfig : public virtual SpotQuanTypes {
 public:
  // The reader's configuration: per-gel mode.
  SpotQuanConfig() : SpotQuanConfig(0) {}
  explicit SpotQuanConfig(int32_t avgMode) : m_avgMode(avgMode) {}
  // Copies are deep: each operand is copied.
  SpotQuanConfig(const SpotQuanConfig& other);
  SpotQuanConfig& operator=(const SpotQuanConfig& other);
  ~SpotQuanConfig() = default;

  const std::string& mGetName() const { return m_name; }
  void mSetName(std::string name) { m_name = std::move(name); }
  const std::string& mGetDescription() const { return m_desc; }
  void mSetDescription(std::string text) { m_desc = std::move(text); }

  uint32_t mGetOperandCount() const { return uint32_t(m_oprndList.size()); }
  // Null when i is not below the count.
  QuanConfigOperand* mGetOperand(uint32_t i) const;
  // Appends a copy.
  void mAddOperand(const QuanConfigOperand& operand);
  void mClearOperands() { m_oprndList.clear(); }
  bool mHasOperandId(int64_t id) const;

  // The colour tag of member m's bars and labels (201 when uncoloured).
  int mGetMemberColor(const MatchSet& experiment, int member) const;
  // Whether the configuration can be used; unless quiet, an alert says why
  // not.
  bool mIsValid(const PlacementDesc* placement, bool quiet) const;

  std::string m_name;
  std::string m_desc;
  int32_t m_avgBase = SQC_AVG_BASE_GROUPS;
  int32_t m_displayMode = SQC_DISPLAY_ALL;
  int32_t m_avgMode;
  int32_t m_colorBase = SQC_COLOR_BY_GROUP;
  uint8_t m_colorize = 0;
  uint8_t m_normalize = 0;  // kept and saved; nothing reads it
  uint64_t m_colorAttributeId = 0;
  int32_t m_saturMethod = 0;
  int32_t m_unmatMethod = kSqcDefaultUnmatMethod;
  std::vector<std::unique_ptr<QuanConfigOperand>> m_oprndList;
};

class SpotQuanConfigManager : public ExperimentQuantityConfigs, public virtual SpotQuanTypes {
 public:
  explicit SpotQuanConfigManager(MatchSet* experiment) : m_experiment(experiment) {}

  // The experiment's view: changes, and the member colours of the active
  // configuration.
  bool mChanged() const override { return m_changed; }
  bool mColoursGels() const override;
  int mMemberColour(int member) const override;

  uint32_t mCount() const { return uint32_t(m_configList.size()); }
  // Null when i is not below the count.
  SpotQuanConfig* mGetAt(uint32_t i) const;
  // The configuration at the active index, or null.
  SpotQuanConfig* mGetActive() const { return mGetAt(m_activeCfgNum); }
  // Appends a copy; its index.
  uint32_t mAddCopy(const SpotQuanConfig& config);
  // Removes and destroys the configuration when the list holds it.
  void mRemove(const SpotQuanConfig* config);
  // Appends the defaults the experiment calls for.
  void mBuildDefaults();
  void mSetChanged() { m_changed = true; }

  // The file beside the experiment: 0, or 1 after a failure that was
  // reported to the user. A failed read leaves the list as it was.
  int mLoad();
  int mSave();
  // "<item name>.gsqc" in the data directory, cut to 261 characters.
  std::string mBuildFilePath() const;
  // The stored contents of another manager (a read) become this one's.
  void mTakeContents(SpotQuanConfigManager& other);

  MatchSet* m_experiment;
  std::string m_path;
  bool m_changed = false;
  // A file was there that could not be read: it is kept aside before the
  // next save would replace it.
  bool m_loadFailed = false;
  std::vector<std::unique_ptr<SpotQuanConfig>> m_configList;
  uint32_t m_activeCfgNum = 0;
};

// True for a name longer than ".gsqc" that ends with exactly ".gsqc".
bool spot_quan_is_config_file(const std::string& name);

// The experiment's configuration operations.
//
// The manager, created with the defaults when the experiment has none; null
// when it cannot be made.
SpotQuanConfigManager* quan_config_manager(MatchSet& experiment);
// The active configuration (the manager made when missing), or null.
SpotQuanConfig* quan_active_config(MatchSet& experiment);
// Whether a manager exists with a configuration; when not and a placement
// is given, an alert says so. Makes no manager.
bool quan_has_configs(const MatchSet& experiment, const PlacementDesc* placement);
bool quan_configs_changed(const MatchSet& experiment);
// Replaces the manager with one read from the file, with the defaults when
// it holds none: 0, or 1 after a failed read (reported to the user).
int quan_load_configs(MatchSet& experiment);
// The manager the experiment holds, or null.
SpotQuanConfigManager* quan_config_manager_of(const MatchSet& experiment);

// Everything a manager stores, one line a configuration and an operand
// (reads are compared with it).
std::string quan_config_dump(const SpotQuanConfigManager& manager);
