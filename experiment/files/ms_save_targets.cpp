// What a save of an experiment writes, and where, known before anything is
// written: every folder it writes in must be writable, and every file
// system must hold the new files beside the old ones (the old ones stay
// until the save is committed).
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "detection/gsp_item.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/files/mset_file_paths.h"
#include "experiment/match_set.h"
#include "experiment/match_set_groups.h"
#include "foundation/drives_backups.h"
#include "foundation/file_utils.h"
#include "workset/items/image_file_item.h"

namespace {

// Room a file takes beyond its estimate: its block table, what it grows by
// and the journal's record heads.
constexpr uint64_t kFileMarginBytes = 64 * 1024;
// An experiment file not written before: its object graph and match lists.
constexpr uint64_t kNewExperimentFileBytes = 256 * 1024;
constexpr double kBytesPerKilobyte = 1024.0;

uint64_t size_of(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(os_path(path.c_str()).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return uint64_t(st.st_size);
}

std::string folder_of(const std::string& path) {
  std::string dir, name;
  path_split_std(path, dir, name);
  return dir;
}

// The nearest folder of path (or above it) that exists: where a file that
// is not there yet will be made.
std::string existing_folder(std::string folder) {
  while (!folder.empty() && !file_is_directory(folder.c_str())) {
    const std::string up = folder_of(folder);
    if (up == folder) break;
    folder = up;
  }
  return folder;
}

}  // namespace

std::vector<MsetSaveTarget> WsMsetFileItem::mSaveTargets(const std::vector<Wsitem*>& members) const {
  const MatchSet& set = mNeedExperiment();
  std::vector<MsetSaveTarget> targets;
  // Members are saved in place: the journal keeps what they overwrite.
  for (Wsitem* item : members) {
    std::string path = item->mGetFullPath();
    if (item == static_cast<Wsitem*>(mMasterSpotsItem()) && !set.m_dataDirectory.empty())
      path = path_join(set.m_dataDirectory, item->mGetFileName());
    const uint64_t old = size_of(path);
    uint64_t estimate = old;
    if (auto* image = dynamic_cast<WsImageFileItem*>(item); image && !old) estimate = image->mPixelBlockBytes();
    targets.push_back({path, estimate + kFileMarginBytes, old});
  }
  // The experiment file and the companions are written beside the old ones.
  const std::string file = mGetFullPath();
  const uint64_t old = size_of(file);
  targets.push_back({file, (old ? old : kNewExperimentFileBytes) + kFileMarginBytes, 0});
  if (!set.m_dataDirectory.empty()) {
    std::vector<std::string> companions = {path_join(set.m_dataDirectory, MSET_GROUPS_FILE)};
    for (const char* extension : kMsetCompanionExtensions)
      companions.push_back(path_join(set.m_dataDirectory, mName() + extension));
    for (const std::string& c : companions) targets.push_back({c, size_of(c) + kFileMarginBytes, 0});
  }
  return targets;
}

bool mset_check_save_targets(const std::vector<MsetSaveTarget>& targets, std::string& stream) {
  // The folders written in, each once, in the order met.
  std::vector<std::string> folders;
  for (const MsetSaveTarget& t : targets) {
    const std::string folder = existing_folder(folder_of(t.path));
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  for (const std::string& folder : folders) {
    if (mset_path_writable(folder)) continue;
    stream += "The directory '" + folder + "' is Read Only.\n";
    stream += "Please make the directory writable and try saving again.\n";
    stream += "The Experiment has not been saved.\n";
    return false;
  }
  // What each file system must hold, named by the first folder met on it.
  struct Need {
    std::string folder;
    double bytes = 0;
  };
  std::map<dev_t, Need> needs;
  std::vector<dev_t> order;
  for (const MsetSaveTarget& t : targets) {
    const std::string folder = existing_folder(folder_of(t.path));
    struct stat st;
    if (::stat(os_path(folder.c_str()).c_str(), &st) != 0) continue;
    auto [it, added] = needs.try_emplace(st.st_dev);
    if (added) {
      it->second.folder = folder;
      order.push_back(st.st_dev);
    }
    it->second.bytes += double(t.new_bytes) + double(t.kept_bytes);
  }
  for (dev_t device : order) {
    const Need& need = needs[device];
    double free = 0;
    if (!disk_free_space(os_path(need.folder.c_str()).c_str(), &free) || free >= need.bytes) continue;
    char figures[160];
    std::snprintf(figures, sizeof figures, "The save needs about %.0f KB there; %.0f KB are free.\n",
                  std::ceil(need.bytes / kBytesPerKilobyte), std::floor(free / kBytesPerKilobyte));
    stream += "There is not enough free space in the folder '" + need.folder + "'.\n";
    stream += figures;
    stream += "The Experiment has not been saved.\n";
    return false;
  }
  return true;
}
