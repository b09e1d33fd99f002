// The experiment's data directory: "_" + the experiment file's name without
// its extension + " Data", beside the experiment file; the paths of files
// inside it; and the order in which the companion documents are saved.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr const char* MSET_DATA_DIR_PREFIX = "_";
constexpr const char* MSET_DATA_DIR_SUFFIX = " Data";
// One name of the file system holds at most 255 bytes, so the base name may
// have 255 - 6 ("_" and " Data").
constexpr std::size_t kMsetNameBytes = 255;
constexpr std::size_t kMsetDataDirBaseMax =
    kMsetNameBytes - 6;  // 249
constexpr const char* MSET_DATA_DIR_TOO_LONG = "Data directory name too long.";

// The directory name of an experiment file name ("liver.ms" gives
// "_liver Data"; only the last extension goes). Throws CTLException
// "Data directory name too long." for a base name of more than 249 bytes.
std::string mset_data_dir_name(const std::string& file_name);
// The path of the file with path's file name inside the data directory.
std::string mset_data_file_path(const std::string& data_directory, const std::string& path);
// The same into a caller's buffer of the given size (room for the
// terminator included); throws "Data directory name too long." when it
// cannot hold the directory and the name.
char* mset_data_file_path(char* buffer, std::size_t size, const std::string& data_directory,
                          const std::string& path);

// ---- damaged files ----

// A file of the experiment that cannot be read: it is moved aside to its
// ".unreadable" name, so that it is neither read again nor written over,
// and named in one message "'<path>' is damaged: <why>." whose detail says
// where it is kept and then `without` (what the experiment does without
// it). True when it was moved; false when it stays (the detail says why).
bool mset_report_damaged(const std::string& path, const std::string& why, const std::string& without);
// "'<path>' is damaged: <why>." of the first line of why.
std::string mset_damaged_message(const std::string& path, const std::string& why);
// The same text without the alert: the message, and the detail in *detail.
std::string mset_damaged_text(const std::string& path, const std::string& why, const std::string& without,
                              std::string* detail, bool* moved);

// ---- companion documents ----

// Progress texts and failure messages of the companion save.
constexpr const char* MSET_SAVING_ANNOTATIONS = "Saving annotations";
constexpr const char* MSET_SAVING_ANALYSIS_SETS = "Saving analysis sets";
constexpr const char* MSET_SAVING_QUAN_CONFIGS = "Saving quantity configurations";
constexpr const char* MSET_SAVING_GROUPS = "Saving replicate groups";
constexpr const char* MSET_SAVING_SAMPLE_DB = "Saving Sample Database";
constexpr const char* MSET_SAVING_MULTIPLEX = "Saving Multiplex Gels";
constexpr const char* MSET_SAVING_LOG = "Saving Experiment Log";
constexpr const char* MSET_ANNOTATIONS_FAILED = "Unable to save annotations.";
constexpr const char* MSET_ANALYSIS_SETS_FAILED = "Unable to save analysis sets.";
constexpr const char* MSET_QUAN_CONFIGS_FAILED = "Unable to save quantity configurations.";
constexpr const char* MSET_GROUPS_FAILED = "Unable to save replicate groups.";
constexpr const char* MSET_SAMPLE_DB_FAILED = "Unable to save sample database.";
constexpr const char* MSET_MULTIPLEX_FAILED = "Unable to save multiplex gels.";
constexpr const char* MSET_LOG_FAILED = "Unable to save Experiment log.";
// The workset error code of a failed groups file (its writer answers -1).
constexpr int kMsetGroupsSaveCode = 1;

// One step of the companion save: whether it runs, what the progress line
// says (none for a step without a save of its own), the save (0 on
// success, else the code the failure carries) and its failure message.
struct MsetCompanionStep {
  bool run = false;
  const char* progress = nullptr;
  std::function<int()> save;
  const char* failure = nullptr;
};
// Runs the steps in order; the first failing save throws CTLWorksetException
// with its message and code, which ends the sequence.
void mset_run_companion_steps(const std::vector<MsetCompanionStep>& steps,
                              const std::function<void(const char*)>& progress);

// ---- what the companion documents' owners provide ----

class MatchSet;
class ExperimentSampleDatabase;

// The saving and loading of the companion documents as their owners do it.
// Until an owner installs its own, there is nothing to save and no file is
// touched.
class ExperimentCompanionStorage {
 public:
  virtual ~ExperimentCompanionStorage() = default;
  // Each save answers 0, or the error code its failure carries.
  virtual int mSaveAnnotations(MatchSet& /*set*/) { return 0; }
  virtual int mSaveAnalysisSets(MatchSet& /*set*/) { return 0; }
  // True once the analysis set file was read (or the user deleted the
  // sets); false when it failed to load, so that it is not deleted.
  virtual bool mAnalysisSetsLoaded(const MatchSet& /*set*/) { return false; }
  virtual void mDeleteAnalysisSetFile(MatchSet& /*set*/) {}
  virtual bool mHasQuanConfigs(const MatchSet& /*set*/) { return false; }
  virtual int mSaveQuanConfigs(MatchSet& /*set*/) { return 0; }
  // When the experiment opens: 0, or the error code of a failed read.
  virtual int mLoadQuanConfigs(MatchSet& /*set*/) { return 0; }
  // The sample database of an experiment item's name in its data directory.
  virtual int mWriteSampleDatabase(const ExperimentSampleDatabase& /*database*/, const std::string& /*item_name*/,
                                   const std::string& /*data_directory*/) {
    return 0;
  }
  // A new empty database when there is no file; throws on a failure.
  virtual std::unique_ptr<ExperimentSampleDatabase> mReadSampleDatabase(const std::string& item_name,
                                                                        const std::string& data_directory);
};
// Null restores the default; the caller keeps ownership.
ExperimentCompanionStorage& experiment_companion_storage();
void experiment_set_companion_storage(ExperimentCompanionStorage* storage);

constexpr const char* MSET_SAMPLE_DB_READ_FAILED = "Error reading sample database";
