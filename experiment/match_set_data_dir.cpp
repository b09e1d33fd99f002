/*
 * Names the experiment's data directory, builds paths inside it, reports damaged files and saves
 * the companion documents in a fixed order. The path helpers and the sample database calls all
 * work from m_dataDirectory, so it has to be set before they are used. mSaveSubDocuments decides
 * what needs writing, lists it as steps and hands them to mset_run_companion_steps, which stops at
 * the first failure. Several of those saves, and the reading of the sample database, go through
 * whichever ExperimentCompanionStorage is installed at that moment.
 */
#include "experiment/match_set_data_dir.h"

#include <cerrno>
#include <cstring>

#include "experiment/match_set.h"
#include "experiment/match_set_groups.h"
#include "foundation/document_save.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "window/services/command_services.h"
#include "workset/items/item_progress.h"

// Expects a bare file name: the last dot is searched in the whole string, so one in a directory
// part would cut there. "a.b.ms" gives "_a.b Data", and a name without a dot is used whole. The
// limit counts bytes, not characters: 249 of them plus the 6 added make exactly 255.
std::string mset_data_dir_name(const std::string& file_name) {
  std::string base = file_name;
  std::size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  if (base.size() > kMsetDataDirBaseMax) throw CTLException(MSET_DATA_DIR_TOO_LONG);
  return MSET_DATA_DIR_PREFIX + base + MSET_DATA_DIR_SUFFIX;
}

namespace {

// Either kind of slash separates, whichever comes last. A path ending in one gives an empty name.
std::string file_part(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// Besides composing the text this moves the file, so a second call for the same path finds it
// gone. Both detail and moved are written unconditionally and must not be null.
std::string mset_damaged_text(const std::string& path, const std::string& why, const std::string& without,
                              std::string* detail, bool* moved) {
  // An empty result means the move failed. errno is read for the detail just below, so no call
  // that may change it belongs in between.
  const std::string aside = document_set_aside(path);
  *moved = !aside.empty();
  *detail = *moved ? "It is kept as '" + aside + "'." : "It could not be moved aside: " + std::string(errno_text(errno)) + ".";
  if (!without.empty()) *detail += "\n" + without;
  return mset_damaged_message(path, why);
}

// A why of "bad header. \nat byte 9" is cut to "bad header. ", then to "bad header", so that the
// closing period added here is not doubled.
std::string mset_damaged_message(const std::string& path, const std::string& why) {
  // The reader's first line says what is wrong; the path is said already.
  std::string reason = why.substr(0, why.find('\n'));
  while (!reason.empty() && (reason.back() == '.' || reason.back() == ' ')) reason.pop_back();
  // Reached when why is empty, starts with a line break, or has only periods and spaces in its
  // first line.
  if (reason.empty()) reason = "it cannot be read";
  return "'" + path + "' is damaged: " + reason + ".";
}

bool mset_report_damaged(const std::string& path, const std::string& why, const std::string& without) {
  std::string detail;
  bool moved = false;
  const std::string message = mset_damaged_text(path, why, without, &detail, &moved);
  app_commands().mAlert(ALERT_ERROR, message.c_str(), detail.c_str(), nullptr);
  return moved;
}

std::string mset_data_file_path(const std::string& data_directory, const std::string& path) {
  return path_join(data_directory, file_part(path));
}

// Nothing is written to the buffer unless the whole path fits: a joined path of 10 bytes needs a
// size of at least 11. A null buffer throws the same exception.
char* mset_data_file_path(char* buffer, std::size_t size, const std::string& data_directory,
                          const std::string& path) {
  std::string joined = mset_data_file_path(data_directory, path);
  if (!buffer || joined.size() + 1 > size) throw CTLException(MSET_DATA_DIR_TOO_LONG);
  std::memcpy(buffer, joined.c_str(), joined.size() + 1);
  return buffer;
}

// Saves done before a failing one stay on disk, and the steps after it are not tried.
void mset_run_companion_steps(const std::vector<MsetCompanionStep>& steps,
                              const std::function<void(const char*)>& progress) {
  for (const MsetCompanionStep& step : steps) {
    if (!step.run) continue;
    if (step.progress && progress) progress(step.progress);
    if (!step.save) continue;
    int code = step.save();
    // Any nonzero code is a failure, negative ones included. A step without a message passes an
    // empty text, not a null pointer.
    if (code != 0) throw CTLWorksetException(step.failure ? step.failure : "", code);
  }
}

// ---------------------------------------------------------------- experiment

namespace {

// The installed storage is only pointed to, so its owner must install null or another one before
// destroying it.
struct CompanionSlots {
  ExperimentCompanionStorage fallback;
  ExperimentCompanionStorage* storage = nullptr;
};
// A local static is built at its first use, so the slots also work when called from the
// initialization of another file's statics.
CompanionSlots& companion_slots() {
  static CompanionSlots slots;
  return slots;
}

}  // namespace

// The header only forward-declares ExperimentSampleDatabase; constructing one needs the full type,
// hence the body here.
std::unique_ptr<ExperimentSampleDatabase> ExperimentCompanionStorage::mReadSampleDatabase(const std::string&,
                                                                                          const std::string&) {
  return std::make_unique<ExperimentSampleDatabase>();
}

ExperimentCompanionStorage& experiment_companion_storage() {
  CompanionSlots& s = companion_slots();
  return s.storage ? *s.storage : s.fallback;
}

void experiment_set_companion_storage(ExperimentCompanionStorage* storage) { companion_slots().storage = storage; }

// Without an item the directory stays as it was. It also does when the name is too long, since the
// exception comes before the assignment.
void MatchSet::mSetDataDirFromItem() {
  if (!m_item) return;
  m_dataDirectory = path_join(m_item->mGetDirectory(), mset_data_dir_name(m_item->mGetFileName()));
}

char* MatchSet::mDataFilePath(char* buffer, std::size_t size, const std::string& path) const {
  return mset_data_file_path(buffer, size, m_dataDirectory, path);
}

std::string MatchSet::mGetDataFilePath() const { return mset_data_file_path(m_dataDirectory, MSET_GROUPS_FILE); }

// Without a database the answer is -1, which a step would report as a failure; mSaveSubDocuments
// therefore tests m_sampleDatabase before it calls this.
int MatchSet::mSaveSampleDatabase() {
  if (!m_sampleDatabase) return -1;
  return experiment_companion_storage().mWriteSampleDatabase(*m_sampleDatabase, m_item ? m_item->mName() : "",
                                                             m_dataDirectory);
}

// Exceptions of the reader end here as an alert and a result of -1. The old database is dropped
// first, so a failed read cannot leave the previous one in place.
int MatchSet::mLoadSampleDatabase() {
  m_sampleDatabase.reset();
  try {
    m_sampleDatabase =
        experiment_companion_storage().mReadSampleDatabase(m_item ? m_item->mName() : "", m_dataDirectory);
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ERROR, MSET_SAMPLE_DB_READ_FAILED, e.text(), nullptr);
    m_sampleDatabase.reset();
  } catch (...) {
    app_commands().mAlert(ALERT_ERROR, MSET_SAMPLE_DB_READ_FAILED, nullptr, nullptr);
    m_sampleDatabase.reset();
  }
  // A reader that returns null without throwing also ends in -1, but without an alert.
  return m_sampleDatabase ? 0 : -1;
}

// All conditions are evaluated while the list is built, before the first save runs, so no save can
// switch a later step on or off. The lambdas refer to this call's locals, so the list must not
// outlive it.
void MatchSet::mSaveSubDocuments(bool force) {
  ExperimentCompanionStorage& storage = experiment_companion_storage();
  bool hasSets = m_analysisSets && m_analysisSets->mCount() > 0;
  std::vector<MsetCompanionStep> steps;
  // A changed store is written even when it has no categories left; force alone writes only one
  // that has some.
  steps.push_back({m_annotStore && (m_annotStore->mChanged() || (force && m_annotStore->mHasCategories())),
                   MSET_SAVING_ANNOTATIONS, [&] { return storage.mSaveAnnotations(*this); },
                   MSET_ANNOTATIONS_FAILED});
  // When the last set was deleted, a modified object still passes here without sets. The deletion
  // step has to come after this one, or the save could put the file back.
  steps.push_back({m_analysisSets && (m_analysisSets->mModified() || (force && hasSets)), MSET_SAVING_ANALYSIS_SETS,
                   [&] { return storage.mSaveAnalysisSets(*this); }, MSET_ANALYSIS_SETS_FAILED});
  // Without sets the file goes, but only when the sets were read from it or
  // deleted by the user: a file that failed to load is kept.
  steps.push_back({!hasSets && storage.mAnalysisSetsLoaded(*this), nullptr,
                   [&] {
                     storage.mDeleteAnalysisSetFile(*this);
                     return 0;
                   },
                   nullptr});
  // The storage is asked first: the default one answers false, which keeps this step off even
  // under force.
  steps.push_back({storage.mHasQuanConfigs(*this) && (force || (m_quanConfigs && m_quanConfigs->mChanged())),
                   MSET_SAVING_QUAN_CONFIGS, [&] { return storage.mSaveQuanConfigs(*this); },
                   MSET_QUAN_CONFIGS_FAILED});
  // Removed groups are written too, so that no stale file remains.
  steps.push_back({(mHasGroups(false) && (force || mGroupsChanged())) || (m_flags & MSET_GROUPS_CHANGED),
                   MSET_SAVING_GROUPS, [&] { return mSaveGroups() == -1 ? kMsetGroupsSaveCode : 0; },
                   MSET_GROUPS_FAILED});
  steps.push_back({m_sampleDatabase && (force || m_sampleDatabase->mChanged()), MSET_SAVING_SAMPLE_DB,
                   [&] { return mSaveSampleDatabase(); }, MSET_SAMPLE_DB_FAILED});
  // A setup whose gels were all taken out is written too, so that they do
  // not come back from the old file.
  steps.push_back({m_multichannel && (m_multichannel->mChanged() || (force && mIsMultiplex())), MSET_SAVING_MULTIPLEX,
                   [&] { return mSaveMultiplexGels(); }, MSET_MULTIPLEX_FAILED});
  steps.push_back({mHasLogText() && (force || mLogChanged()), MSET_SAVING_LOG, [&] { return mSaveLog(); },
                   MSET_LOG_FAILED});
  // The text goes through "%s" so that a percent sign in it is not taken for a format.
  mset_run_companion_steps(steps, [](const char* text) { progress_subtext("%s", text); });
}
