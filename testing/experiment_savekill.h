// An experiment saved over and over with a generation number stamped into
// every file it writes, and the check of what an interrupted run left: the
// bench tool gv_experiment_savekill and the test that kills its saves share
// these. Every file of a save carries the save's number:
//   - the experiment file: its description;
//   - every gel's spots file (the master's and each member's): the gel
//     spots' description;
//   - the analysis sets: the description of the set "savekill";
//   - the graph configurations: the name of the first one;
//   - the sample database: the description of the sample "savekill";
//   - the replicate groups: the name of the group of member 1;
//   - the log: its last line "savekill generation N".
// An experiment whose files all carry one number is whole; a file of
// another number comes from another save (mixed), one without a number was
// lost. Each step runs on the program's GUI thread with the program's
// services installed (run_in_program).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "analysis/analysis_set_manager.h"
#include "detection/gsp_item.h"
#include "experiment/creation/experiment_run.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/match_set_groups.h"
#include "experiment/match_set_log.h"
#include "foundation/exceptions.h"
#include "quantities/quan_config.h"
#include "quantities/sample_experiment.h"
#include "testing/experiment_gels.h"
#include "workset/items/wsitem.h"

namespace gvtest {

// The check's exit status: all files of one save, mixed or lost, or the
// experiment cannot be opened.
constexpr int kSavekillWhole = 0;
constexpr int kSavekillMixed = 1;
constexpr int kSavekillUnopened = 2;

// What carries the stamp in the analysis sets, the sample database and the
// log.
inline constexpr const char* kSavekillName = "savekill";
inline constexpr const char* kSavekillStampFormat = "generation %ld";
inline constexpr const char* kSavekillLogFormat = "savekill generation %ld";

// The generation a text carries ("... generation N" at its end, the last
// line of several); -1 without one.
inline long savekill_generation_of(const std::string& text) {
  const std::size_t at = text.rfind("generation ");
  if (at == std::string::npos) return -1;
  const char* digits = text.c_str() + at + std::strlen("generation ");
  char* end = nullptr;
  const long n = std::strtol(digits, &end, 10);
  return end != digits && n >= 0 ? n : -1;
}

inline std::string savekill_stamp(const char* format, long generation) {
  char text[64];
  std::snprintf(text, sizeof text, format, generation);
  return text;
}

// One file of the experiment and the generation it carries (-1: none).
struct SavekillFile {
  std::string file;
  long generation = -1;
};

struct SavekillCheck {
  int status = kSavekillUnopened;
  std::vector<SavekillFile> files;
  // Why the experiment could not be opened.
  std::string error;
};

namespace savekill_detail {

inline WsMsetFileItem* open_experiment(const std::string& dir, const std::string& name) {
  WsMsetFileItem* item = mset_open_item(MSET_SUB_GELS, dir.c_str(), (name + ".ms").c_str(), MSET_OPEN_QUIET);
  if (!item) throw CTLException(("'" + dir + "/" + name + ".ms' cannot be opened").c_str());
  item->mAttachToRoot(false);
  try {
    item->mLoadData();
    if (!item->mGetMatchSet() || !item->mGetMatchSet()->m_master) throw CTLException("the experiment has no master");
  } catch (...) {
    ws_delete_item(item);
    throw;
  }
  return item;
}

inline AnalysisSet* stamped_set(MatchSet& set) {
  AnalysisSetManager* sets = aset_manager_of(&set);
  return sets ? sets->mFindSetByName(kSavekillName, 0) : nullptr;
}

inline AnalysisSample* stamped_sample(MatchSet& set) {
  SampleDatabase* db = set.m_sampleDatabase ? sample_database_of(set.m_sampleDatabase.get()) : nullptr;
  return db ? db->mFindSampleByName(kSavekillName) : nullptr;
}

inline MatchSetGroup* stamped_group(MatchSet& set) {
  const int id = set.mGetMemberReplGroup(1);
  for (MatchSetGroup& g : set.m_replicateGroups)
    if (g.m_id == id && id > 0) return &g;
  return nullptr;
}

// The last line of the log of the save's stamp.
inline std::string last_log_stamp(MatchSet& set) {
  if (!set.m_log) return {};
  const std::string text = set.m_log->mText();
  const std::size_t at = text.rfind("savekill generation ");
  if (at == std::string::npos) return {};
  return text.substr(at, text.find_first_of("\r\n", at) - at);
}

// Stamps every file of the experiment with the generation and marks each
// changed, so that the save writes them all.
inline void stamp(WsMsetFileItem* item, long generation) {
  MatchSet& set = *item->mGetMatchSet();
  const std::string text = savekill_stamp(kSavekillStampFormat, generation);
  set.m_description = text;
  item->mMarkLightChange();
  for (int n = 0; n <= set.m_memberCount; ++n) {
    MatchSetMember* m = set.mGetMember(n);
    if (!m || !m->m_gsp || !m->m_gspItem) continue;
    m->m_gsp->description = text;
    m->m_gspItem->mSetFlags(WS_MOD_DATA);
  }
  AnalysisSetManager* sets = aset_get_manager(&set);
  if (!sets || !sets->mStoreSpotsAsSet(kSavekillName, text, {0, 1, 2}))
    throw CTLException("the analysis set cannot be stamped");
  sets->m_modified = true;
  SpotQuanConfigManager* configs = quan_config_manager(set);
  if (!configs || configs->mCount() == 0) throw CTLException("the graph configurations cannot be stamped");
  configs->mGetAt(0)->mSetName(text);
  configs->mSetChanged();
  SampleDatabase* db = set.m_sampleDatabase ? sample_database_of(set.m_sampleDatabase.get()) : nullptr;
  if (!db) throw CTLException("the experiment has no sample database");
  AnalysisSample* sample = db->mFindSampleByName(kSavekillName);
  if (!sample) sample = db->mCreateSample(kSavekillName);
  sample->mSetDescription(text);
  db->mSetModified();
  MatchSetGroup* group = stamped_group(set);
  if (!group) {
    group = set.mAddGroup();
    set.mSetMemberReplGroup(1, group->m_id);
  }
  std::snprintf(group->m_name, sizeof group->m_name, "%s", text.c_str());
  group->m_changed = 1;
  set.m_flags |= MSET_GROUPS_CHANGED;
  set.mLogAppend(savekill_stamp(kSavekillLogFormat, generation).c_str(), 0);
}

}  // namespace savekill_detail

// The gels of the experiment the loop saves: a seeded master and four
// members warped from it, small enough for a save to take a few
// milliseconds. Writes them to folder as master.tif, member1.tif, ... and
// gives their paths, the master first; false when a file cannot be written.
constexpr int kSavekillGelWidth = 260, kSavekillGelHeight = 300;
constexpr int kSavekillSpotsPerGel = 900;
constexpr int kSavekillMembers = 4;
constexpr uint64_t kSavekillSeed = 11;

inline bool savekill_write_gels(const std::string& folder, std::vector<std::string>* images) {
  ExperimentGelsOptions options;
  options.width = kSavekillGelWidth, options.height = kSavekillGelHeight;
  options.spots_per_gel = kSavekillSpotsPerGel;
  options.members = kSavekillMembers;
  options.seed = kSavekillSeed;
  *images = writeExperimentGelTiffs(makeExperimentGels(options), folder);
  return !images->empty();
}

// Makes experiment `name` in dir from the images (the first the master) as
// the new-experiment wizard does, gives it every companion and saves it as
// generation 0. False with the reason when that fails.
inline bool savekill_make(const std::string& dir, const std::string& name, const std::vector<std::string>& images,
                          std::string* why) {
  ExperimentRunRequest request;
  request.images = images;
  request.directory = dir;
  request.name = name;
  const ExperimentRunResult made = experiment_run(request, images);
  if (!made.saved) {
    *why = made.error.empty() ? "the experiment was not saved" : made.error;
    return false;
  }
  try {
    WsMsetFileItem* item = savekill_detail::open_experiment(dir, name);
    try {
      savekill_detail::stamp(item, 0);
      item->mSave();
    } catch (...) {
      ws_delete_item(item);
      throw;
    }
    ws_delete_item(item);
  } catch (const CTLException& e) {
    *why = e.text();
    return false;
  }
  return true;
}

// Opens the experiment and saves it `saves` times, each save one
// generation more than the one it opened; saved(N) is told of each
// generation once its save returned. The generations saved, or -1 with the
// reason.
inline long savekill_loop(const std::string& dir, const std::string& name, long saves,
                          const std::function<void(long)>& saved, std::string* why) {
  try {
    WsMsetFileItem* item = savekill_detail::open_experiment(dir, name);
    long done = 0;
    try {
      long generation = savekill_generation_of(item->mGetMatchSet()->m_description);
      for (; done < saves; ++done) {
        savekill_detail::stamp(item, ++generation);
        item->mSave();
        if (saved) saved(generation);
      }
    } catch (...) {
      ws_delete_item(item);
      throw;
    }
    ws_delete_item(item);
    return done;
  } catch (const CTLException& e) {
    *why = e.text();
    return -1;
  }
}

// Opens the experiment as the user would and reads the generation of each
// of its files.
inline SavekillCheck savekill_check(const std::string& dir, const std::string& name) {
  SavekillCheck check;
  WsMsetFileItem* item = nullptr;
  try {
    item = savekill_detail::open_experiment(dir, name);
  } catch (const CTLException& e) {
    check.error = e.text();
    return check;
  }
  MatchSet& set = *item->mGetMatchSet();
  auto note = [&check](const std::string& file, const std::string& text) {
    check.files.push_back({file, savekill_generation_of(text)});
  };
  note(name + ".ms", set.m_description);
  for (int n = 0; n <= set.m_memberCount; ++n) {
    MatchSetMember* m = set.mGetMember(n);
    if (!m) continue;
    note(m->m_gspItem ? m->m_gspItem->mGetFileName() : m->m_name, m->m_gsp ? m->m_gsp->description : "");
  }
  AnalysisSet* s = savekill_detail::stamped_set(set);
  note("analysis sets", s ? s->mGetDescription() : "");
  SpotQuanConfigManager* configs = quan_config_manager_of(set);
  note("graph configurations", configs && configs->mCount() ? configs->mGetAt(0)->mGetName() : "");
  AnalysisSample* sample = savekill_detail::stamped_sample(set);
  note("sample database", sample ? sample->mGetDescription() : "");
  MatchSetGroup* group = savekill_detail::stamped_group(set);
  note(MSET_GROUPS_FILE, group ? std::string(group->m_name) : "");
  note("log", savekill_detail::last_log_stamp(set));
  ws_delete_item(item);
  check.status = kSavekillWhole;
  for (const SavekillFile& f : check.files)
    if (f.generation < 0 || f.generation != check.files.front().generation) check.status = kSavekillMixed;
  return check;
}

}  // namespace gvtest
