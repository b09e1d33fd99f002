#include "workset/items/missing_file_locator.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/file_utils.h"
#include "panels/alert_panel.h"
#include "platform/dialogs.h"
#include "window/services/command_services.h"
#include "window/services/service_slot.h"
#include "workset/items/item_types.h"

namespace {

constexpr const char* kLocateButton = "Locate...";
constexpr const char* kSkipButton = "Skip";
constexpr const char* kRemoveButton = "Remove";
constexpr const char* kCancelButton = "Cancel";

struct LocatorState {
  ServiceSlot<LocatorPrompts> prompts;
};
LocatorState g_locator;

std::string file_part(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string folder_part(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return {};
  return cut == 0 ? std::string("/") : path.substr(0, cut);
}

bool is_regular(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

// Whether a file name ends in one of the kind's extensions.
bool has_kind_extension(int32_t type, const std::string& name) {
  for (int16_t sub = 0; sub < ws_type_subtype_count(type); ++sub)
    if (ws_type_extension_matches(type, sub, name.c_str())) return true;
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// The user's side

int LocatorPrompts::mAsk(const LocatorQuestion& q) {
  std::vector<const char*> names{kLocateButton};
  std::vector<int> answers{LOCATOR_LOCATE};
  if (q.allow_skip) {
    names.push_back(kSkipButton);
    answers.push_back(LOCATOR_SKIP);
  }
  if (q.allow_remove) {
    names.push_back(kRemoveButton);
    answers.push_back(LOCATOR_REMOVE);
  }
  names.push_back(kCancelButton);
  answers.push_back(LOCATOR_CANCEL);
  const int chosen = alert_run(ALERT_KIND_ALERT, q.message.c_str(), q.detail.empty() ? nullptr : q.detail.c_str(),
                               names.data(), int(names.size()), 0, q.placement);
  return chosen >= 0 && chosen < int(answers.size()) ? answers[std::size_t(chosen)] : LOCATOR_CANCEL;
}

std::string LocatorPrompts::mChooseFile(const std::string& title, const std::string& folder, int32_t type) {
  plat::OpenFileRequest request;
  request.title = title;
  request.initialDirectory = folder;
  request.mustExist = true;
  for (int16_t sub = 0; sub < ws_type_subtype_count(type); ++sub) {
    const char* ext = ws_type_extension(type, sub);
    if (!ext || !*ext) continue;
    const std::string pattern = std::string("*") + ext;
    auto same = [&](const plat::FileFilter& f) { return f.patterns == pattern; };
    if (std::none_of(request.filters.begin(), request.filters.end(), same))
      request.filters.push_back({ws_type_name(type, sub), pattern});
  }
  plat::DialogAnswer answer = plat::dialogs().openFiles(request);
  if (!answer.ok || answer.names.empty() || answer.names[0].empty()) return {};
  return answer.directory.empty() ? answer.names[0] : path_join(answer.directory, answer.names[0]);
}

void LocatorPrompts::mRefuse(const std::string& message, const std::string& detail) {
  app_commands().mAlert(ALERT_ERROR, message.c_str(), detail.empty() ? nullptr : detail.c_str(), nullptr);
}

bool LocatorPrompts::mConfirm(const LocatorQuestion& q) {
  constexpr int kYes = 0;
  const char* detail = q.detail.empty() ? nullptr : q.detail.c_str();
  // The window layer's own question where the program set one up.
  if (auto ask = toolkit_dialog_hooks().ask_yes_no)
    return ask(q.message.c_str(), detail, q.placement ? q.placement->window : nullptr) == kYes;
  return alert_yes_no(q.message.c_str(), detail, kYes, q.placement) == kYes;
}

LocatorPrompts& locator_prompts() { return g_locator.prompts.get(); }
void locator_set_prompts(LocatorPrompts* prompts) { g_locator.prompts.set(prompts); }

uint64_t locator_file_id(int32_t type, const std::string& path) {
  ws_identify_hook identify = type > 0 && type < WS_KIND_COUNT ? ws_type_identify_hook(type) : nullptr;
  if (!identify || !is_regular(path)) return 0;
  const std::string folder = folder_part(path), name = file_part(path);
  DetectResult r = identify(folder.c_str(), name.c_str());
  return r.type == type ? r.image_id : 0;
}

// ---------------------------------------------------------------------------
// The search

void MissingFileLocator::mAddSearchFolder(const std::string& folder, bool own) {
  if (folder.empty()) return;
  const auto at = std::find(m_folders.begin(), m_folders.end(), folder);
  if (at != m_folders.end()) {
    // A folder the document owns stays its own, however it was added too.
    if (own) m_own[std::size_t(at - m_folders.begin())] = true;
    return;
  }
  m_folders.push_back(folder);
  m_own.push_back(own);
}

std::string MissingFileLocator::mSearch(int32_t type, uint64_t id, const std::string& name, bool* own) const {
  // The stored name first, in the folders' order.
  if (!name.empty())
    for (std::size_t f = 0; f < m_folders.size(); ++f) {
      const std::string candidate = path_join(m_folders[f], name);
      if (is_regular(candidate) && (id == 0 || locator_file_id(type, candidate) == id)) {
        *own = m_own[f];
        return candidate;
      }
    }
  if (id == 0) return {};
  // A renamed file is still the same document when its id is the one
  // stored: every file of the kind in the folders is asked.
  for (std::size_t f = 0; f < m_folders.size(); ++f) {
    const std::string& folder = m_folders[f];
    std::error_code ec;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string entry = it->path().filename().string();
      if (entry != name && has_kind_extension(type, entry)) names.push_back(entry);
    }
    // The folder's order is the file system's: sorted, the same file wins
    // every time.
    std::sort(names.begin(), names.end());
    for (const std::string& entry : names) {
      const std::string candidate = path_join(folder, entry);
      if (locator_file_id(type, candidate) == id) {
        *own = m_own[f];
        return candidate;
      }
    }
  }
  return {};
}

std::string MissingFileLocator::mFind(int32_t type, uint64_t id, const std::string& path,
                                      const PlacementDesc* placement) {
  const std::string name = file_part(path);
  bool own = true;
  std::string found = mSearch(type, id, name, &own);
  if (found.empty() || own) return found;
  // A file of a folder the document does not own (the one it was copied
  // from) is never taken without the user's word.
  LocatorQuestion offer;
  offer.message = "'" + name + "' was not found in the experiment's folder; use '" + found + "'?";
  offer.detail = m_warning + "The file belongs to another document: it is read from there, and what is saved " +
                 "goes to this document's own folder.";
  offer.placement = placement;
  return locator_prompts().mConfirm(offer) ? found : std::string();
}

std::string MissingFileLocator::mLocate(int32_t type, uint64_t id, const std::string& path, const char* what,
                                        const PlacementDesc* placement) {
  m_answer = LOCATOR_CANCEL;
  const std::string name = file_part(path);
  LocatorPrompts& prompts = locator_prompts();
  if (std::string found = mFind(type, id, path, placement); !found.empty()) {
    m_answer = LOCATOR_LOCATE;
    return found;
  }
  LocatorQuestion q;
  q.message = std::string("Unable to find the ") + what + " '" + name + "'.";
  q.detail = m_warning;
  if (!m_folders.empty()) {
    q.detail += "It was looked for in:";
    for (const std::string& folder : m_folders) q.detail += "\n" + folder;
  }
  q.allow_skip = m_allowSkip;
  q.allow_remove = m_allowRemove;
  q.placement = placement;
  for (;;) {
    const int answer = prompts.mAsk(q);
    if ((answer == LOCATOR_SKIP && m_allowSkip) || (answer == LOCATOR_REMOVE && m_allowRemove)) {
      m_answer = answer;
      return {};
    }
    if (answer != LOCATOR_LOCATE) return {};
    const std::string chosen =
        prompts.mChooseFile("Locate " + name, m_folders.empty() ? std::string() : m_folders.front(), type);
    if (chosen.empty()) continue;
    if (!is_regular(chosen) || locator_file_id(type, chosen) == 0) {
      const std::string kind = ws_type_name(type, 0) ? ws_type_name(type, 0) : "";
      const bool vowel = !kind.empty() && std::string("AEIOUaeiou").find(kind[0]) != std::string::npos;
      prompts.mRefuse("'" + file_part(chosen) + "' is not " + (vowel ? "an " : "a ") + kind + " file.", chosen);
      continue;
    }
    m_answer = LOCATOR_LOCATE;
    return chosen;
  }
}

std::string MissingFileLocator::mLocateImage(int32_t type, uint64_t id, const std::string& path, bool master,
                                             const PlacementDesc* placement) {
  return mLocate(type, id, path, master ? "Master file" : "file", placement);
}

std::string MissingFileLocator::mLocateImageByName(int32_t type, const std::string& path, bool master,
                                                   const PlacementDesc* placement) {
  return mLocate(type, 0, path, master ? "Master file" : "file", placement);
}

std::string MissingFileLocator::mLocateExperiment(uint64_t id, const std::string& path,
                                                  const PlacementDesc* placement) {
  return mLocate(WS_KIND_EXPERIMENT, id, path, "Experiment", placement);
}

std::string MissingFileLocator::mLocateExperimentByName(const std::string& path, const PlacementDesc* placement) {
  return mLocate(WS_KIND_EXPERIMENT, 0, path, "Experiment", placement);
}
