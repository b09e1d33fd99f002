// What a save of an experiment that did not end leaves behind, settled the
// next time the experiment is opened or saved: its transaction is finished
// as its record says (file_transaction.h), and temporaries and journals of
// saves that knew no transaction are removed or applied.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "experiment/files/ms_file_item.h"
#include "experiment/files/mset_file_paths.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/match_set_groups.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/file_transaction.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"
#include "foundation/stable_file_journal.h"

namespace {

// The temporary of a replaced file: "." + name + "." + six letters or
// digits.
constexpr std::size_t kTemporarySuffix = 6;
// The temporaries older saves of the experiment file made beside it.
constexpr const char* kOldSavingInfix = ".saving-";
constexpr const char* kJournalSuffix = "-journal";

// The name a temporary replaces, or empty when name is none.
std::string replaced_by_temporary(const std::string& name) {
  if (name.size() < kTemporarySuffix + 3 || name[0] != '.') return {};
  const std::size_t dot = name.size() - kTemporarySuffix - 1;
  if (name[dot] != '.') return {};
  for (std::size_t i = dot + 1; i < name.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(name[i]))) return {};
  return name.substr(1, dot - 1);
}

void remove_stray(const std::string& path) {
  if (file_delete_regular(path.c_str()) != 0)
    dbg_printf("%s(): %s stays: %s\n", "mset_finish_interrupted_save", path.c_str(), errno_text(errno));
}

// Removes the temporaries (and their journals) of saves of the documents
// named in `documents`, and settles the journals left beside files.
void sweep_folder(const std::string& folder, const std::vector<std::string>& documents) {
  const std::vector<std::string> names = mset_regular_files(folder);
  auto ours = [&](const std::string& name) {
    for (const char* extension : kMsetCompanionExtensions)
      if (mset_ends_with(name, extension)) return true;
    return std::find(documents.begin(), documents.end(), name) != documents.end() ||
           std::find(names.begin(), names.end(), name) != names.end();
  };
  for (const std::string& name : names) {
    const std::string base =
        mset_ends_with(name, kJournalSuffix) ? name.substr(0, name.size() - std::strlen(kJournalSuffix)) : name;
    const std::string replaced = replaced_by_temporary(base);
    bool stray = !replaced.empty() && ours(replaced);
    for (const std::string& d : documents)
      if (base.rfind(d + kOldSavingInfix, 0) == 0) stray = true;
    if (stray) {
      remove_stray(path_join(folder, name));
      continue;
    }
    // The journal of a save in place that knew no transaction: the old
    // file comes back.
    if (mset_ends_with(name, kJournalSuffix))
      if (int e = sfb_resolve_journal(path_join(folder, base), SFB_Journal::Held::Ask))
        dbg_printf("%s(): %s: %s\n", "mset_finish_interrupted_save", name.c_str(), errno_text(e));
  }
}

}  // namespace

void mset_finish_interrupted_save(const std::string& path) {
  const std::string record = FileTransaction::recordFor(path);
  const int e = file_transaction_recover(record);
  if (e == EBUSY)
    throw CTLWorksetException(("The Experiment '" + path + "' is being saved by another program.\n" +
                               "Try again when that save is over.\n")
                                  .c_str(),
                              WS_ERR_CANCELLED);
  if (e != 0)
    throw CTLWorksetException(("The last save of the Experiment could not be finished:\n'" + record + "': " +
                               errno_text(e) + "\n")
                                  .c_str(),
                              WS_ERR_GENERAL);
  std::string folder, file;
  path_split_std(path, folder, file);
  sweep_folder(folder, {file});
  std::string data;
  try {
    data = path_join(folder, mset_data_dir_name(file));
  } catch (const CTLException&) {
    return;
  }
  if (!file_is_directory(data.c_str())) return;
  std::string base = file;
  if (const std::size_t dot = base.rfind('.'); dot != std::string::npos) base.erase(dot);
  std::vector<std::string> companions = {MSET_GROUPS_FILE};
  for (const char* extension : kMsetCompanionExtensions) companions.push_back(base + extension);
  sweep_folder(data, companions);
}
