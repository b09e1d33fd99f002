/*
 * Turns sets of point-pattern matching values into files and back, and offers the user a choice
 * among them. Loading, saving and the existence test reach a file through vessa_settings_path, so
 * the rule for usable names sits in one place; listing and installing work on the folder's file
 * names instead. mLoadByName and mSaveAs put the file handling around mRead and mWrite, and the
 * two built-in sets are written through mSaveAs as well. The folders come from install_paths() at
 * the time of the call: without a user folder loading answers false, saving throws and installing
 * does nothing.
 */
#include "matching/tools/vessa_match_settings.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "experiment/match_set.h"
#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "shell/install_paths.h"

namespace {

constexpr const char* kVmsDefaultName = "Default Match Settings";
constexpr const char* kVmsAutomatchName = "Automatch Settings";
constexpr const char* kVmsExtension = ".cmp";
constexpr const char* kVmsNoSettings = "No matching parameters found.";
constexpr const char* kVmsUnreadable = "Error reading settings file.";

// The files of one extension in a folder (the listing's own order).
std::vector<std::string> vms_list(const std::string& directory) {
  std::vector<std::string> out;
  if (directory.empty()) return out;
  int count = 0;
  char** names = dir_list_ext(directory.c_str(), kVmsExtension, &count);
  for (int i = 0; i < count; ++i) out.emplace_back(names[i]);
  // The names are copied into strings first, because the array is released here.
  str_array_free(names, nullptr, count);
  return out;
}

// Copies a settings file so that a failure leaves the old target whole, and
// gives the copy the source's time, so that an unchanged installation file
// is not copied again at the next load.
bool vms_copy(const std::string& source, const std::string& target) {
  std::string bytes;
  if (!file_read_bytes(source.c_str(), &bytes)) return false;
  file_replace_state state;
  FILE* out = file_replace_open(&state, target.c_str());
  if (!out) return false;
  // A short write gives up the replacement, so a truncated file never takes the target's place.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    file_replace_abort(&state);
    return false;
  }
  if (file_replace_commit(&state) != 0) return false;
  struct stat st;
  if (::stat(os_path(source.c_str()).c_str(), &st) == 0) {
    // Access time first, then modification time, as utimensat expects. The call goes by the
    // target's name, so it has to follow the commit that puts the new file there. A failure here
    // still counts as a successful copy.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, os_path(target.c_str()).c_str(), times, 0);
  }
  return true;
}

// Cuts by length without looking at the ending, so it suits only names from vms_list: "Default
// Match Settings.cmp" has 26 characters and keeps the first 22.
std::string vms_without_extension(const std::string& file) {
  const std::size_t n = std::char_traits<char>::length(kVmsExtension);
  return file.size() >= n ? file.substr(0, file.size() - n) : file;
}

}  // namespace

// m_name is left out on purpose and starts empty; mAssign is the way to carry the name along. A
// new field has to be added here, in mAssign and, if stored, in mRead, mWrite and mEquals.
VessaMatchSettings::VessaMatchSettings(const VessaMatchSettings& other)
    : CSettings(),
      m_overlap(other.m_overlap),
      m_preciseness(other.m_preciseness),
      m_extendMethod(other.m_extendMethod),
      m_libertyFactor(other.m_libertyFactor),
      m_addSpotsEnabled(other.m_addSpotsEnabled),
      m_addSpotsSensibility(other.m_addSpotsSensibility),
      m_extensionRetry(other.m_extensionRetry) {}

// A key the file lacks takes the default of a new set, not the value held before. The name and the
// retry flag stay untouched.
void VessaMatchSettings::mRead(const CSettingsSection& s) {
  m_overlap = s.mGetBool(kMatchOverlap, false);
  m_preciseness = s.mGetInt(kMatchPreciseness, kVessaDefaultPreciseness);
  m_extendMethod = s.mGetInt(kExtendMethode, VESSA_EXTEND_DISABLED);
  m_libertyFactor = s.mGetInt(kExtendLibertyFactor, kVessaDefaultLibertyFactor);
  m_addSpotsEnabled = s.mGetBool(kAddSpotsEnabled, false);
  m_addSpotsSensibility = s.mGetInt(kAddSpotsSensibility, kVessaDefaultSensibility);
}

void VessaMatchSettings::mWrite(CSettingsSection& s) const {
  s.mSetBool(kMatchOverlap, m_overlap);
  s.mSetInt(kMatchPreciseness, m_preciseness);
  s.mSetInt(kExtendMethode, m_extendMethod);
  s.mSetInt(kExtendLibertyFactor, m_libertyFactor);
  s.mSetBool(kAddSpotsEnabled, m_addSpotsEnabled);
  s.mSetInt(kAddSpotsSensibility, m_addSpotsSensibility);
}

void VessaMatchSettings::mAssign(const VessaMatchSettings& o) {
  m_name = o.m_name;
  m_overlap = o.m_overlap;
  m_preciseness = o.m_preciseness;
  m_extendMethod = o.m_extendMethod;
  m_libertyFactor = o.m_libertyFactor;
  m_addSpotsEnabled = o.m_addSpotsEnabled;
  m_addSpotsSensibility = o.m_addSpotsSensibility;
  m_extensionRetry = o.m_extensionRetry;
}

bool VessaMatchSettings::mEquals(const VessaMatchSettings& o) const {
  return m_overlap == o.m_overlap && m_preciseness == o.m_preciseness && m_extendMethod == o.m_extendMethod &&
         m_libertyFactor == o.m_libertyFactor && m_addSpotsEnabled == o.m_addSpotsEnabled &&
         m_addSpotsSensibility == o.m_addSpotsSensibility;
}

bool VessaMatchSettings::mLoadByName(const std::string& name) {
  m_name = name;
  const std::string path = vessa_settings_path(name);
  // Loading a section opens its file for update and would make a missing one.
  if (path.empty() || !file_exists(path.c_str()) || file_is_directory(path.c_str())) return false;
  CSettingsSection section(kVessaSettingsSection, path);
  try {
    if (!section.mLoad()) return false;
  } catch (const CTLException&) {
    // A load that throws is answered like a missing section. mRead has not run yet, so the old
    // values are still whole, though the name is already the new one.
    return false;
  }
  mRead(section);
  return true;
}

void VessaMatchSettings::mSaveAs(const std::string& name) const {
  if (!vessa_is_valid_settings_name(name))
    throw CTLException("'" + name + "' cannot be the name of matching settings.");
  const std::string path = vessa_settings_path(name);
  // The name has passed the check above, so an empty path can only mean that the folder is not
  // set.
  if (path.empty()) throw CTLException("There is no parameter folder for the matching settings '" + name + "'.");
  CSettingsSection section(kVessaSettingsSection, path);
  // Loading before writing brings in what the file already holds, so that mSave keeps it. The
  // result is ignored because a new file has no section yet.
  section.mLoad();
  mWrite(section);
  section.mSave();
}

const char* vessa_default_settings_name() { return kVmsDefaultName; }
const char* vessa_automatch_settings_name() { return kVmsAutomatchName; }
const char* vessa_settings_extension() { return kVmsExtension; }
bool vessa_is_default_settings_name(const std::string& name) { return name == kVmsDefaultName; }

bool vessa_is_valid_settings_name(const std::string& name) {
  if (name.empty() || name[0] == '.') return false;
  for (char c : name) {
    // Where char is signed, a UTF-8 byte such as 0xC3 would be -61 and fall under 0x20; the cast
    // keeps accented names valid.
    const unsigned char u = static_cast<unsigned char>(c);
    // Both separators: the platform takes '\' for one on input.
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

std::string vessa_settings_path(const std::string& name) {
  const std::string& directory = install_paths().user_prm_dir;
  if (directory.empty() || !vessa_is_valid_settings_name(name)) return {};
  return path_join(directory, name + kVmsExtension);
}

bool vessa_settings_exist(const std::string& name) {
  const std::string path = vessa_settings_path(name);
  return !path.empty() && file_exists(path.c_str()) && !file_is_directory(path.c_str());
}

void vessa_create_default_settings() { VessaMatchSettings().mSaveAs(kVmsDefaultName); }

// Differs from the default set only in the extension method; the precision stays at 50.
void vessa_create_automatch_settings() {
  VessaMatchSettings s;
  s.m_extendMethod = VESSA_EXTEND_CLASSIC;
  s.mSaveAs(kVmsAutomatchName);
}

void vessa_install_settings_files() {
  const InstallPaths& paths = install_paths();
  const std::string& from = paths.install_prm_dir;
  const std::string& to = paths.user_prm_dir;
  if (from.empty() || to.empty() || from == to) return;
  const std::vector<std::string> shared = vms_list(from);
  if (shared.empty()) return;
  const std::vector<std::string> own = vms_list(to);
  for (const std::string& name : shared) {
    const std::string source = path_join(from, name);
    std::string target = path_join(to, name);
    bool present = false;
    for (const std::string& mine : own) {
      // Ignoring case keeps "default.cmp" and "Default.cmp" from ending up side by side as two
      // sets.
      if (str_icmp(mine.c_str(), name.c_str()) != 0) continue;
      present = true;
      // The user's file keeps its own spelling of the name.
      target = path_join(to, mine);
      break;
    }
    // Equal times count as up to date, which is why vms_copy passes the time on. With an
    // installation file of time 100, a copy of 100 or one edited at 150 stays; an installation
    // file of 200 replaces either, edits included.
    if (present && file_mtime(target.c_str()) >= file_mtime(source.c_str())) continue;
    vms_copy(source, target);
  }
}

int vessa_choose_settings(std::string* name, CPanel* panel, int32_t ident) {
  PlacementDesc placement{};
  pnl* record = panel ? panel->mGetRecord() : nullptr;
  placement.mCentreOn(record ? record->window : nullptr);
  std::vector<std::string> choices;
  for (const std::string& file : vms_list(install_paths().user_prm_dir))
    choices.push_back(vms_without_extension(file));
  if (choices.empty()) {
    alert_show(kVmsNoSettings, nullptr, &placement);
    return VESSA_CHOOSE_FAILED;
  }
  CComboBoxChooser chooser(choices, panel, ident);
  chooser.mRunModal(0);
  const std::string chosen = chooser.mGetSelectedText();
  if (chosen.empty()) return VESSA_CHOOSE_CLOSED;
  // A trial load only: the values are dropped, and the caller gets just the name and loads the set
  // itself. On any other answer the caller's name is left unchanged.
  VessaMatchSettings scratch;
  if (!scratch.mLoadByName(chosen)) {
    alert_show(kVmsUnreadable, vessa_settings_path(chosen).c_str(), &placement);
    return VESSA_CHOOSE_FAILED;
  }
  if (name) *name = chosen;
  return VESSA_CHOSEN;
}

WsAuditDetails vessa_settings_summary(const VessaMatchSettings& s, const MatchSet* experiment, int member) {
  WsAuditDetails lines;
  lines.push_back("Matched Member");
  lines.push_back("Member: '" + (experiment ? experiment->mGetMemberName(member) : std::string()) + "'");
  lines.push_back(std::string("Overlapped pH-Range matching ") + (s.m_overlap ? "enabled" : "disabled"));
  lines.push_back("Primary Matching: " + std::to_string(s.m_preciseness));
  // The liberty factor is listed only for the restricted method, for example "Extended Matching:
  // Restricted 30". A method value outside the three adds no line, leaving four lines instead of
  // five.
  switch (s.m_extendMethod) {
    case VESSA_EXTEND_DISABLED: lines.push_back("Extended Matching: disabled"); break;
    case VESSA_EXTEND_RESTRICTED:
      lines.push_back("Extended Matching: Restricted " + std::to_string(s.m_libertyFactor));
      break;
    case VESSA_EXTEND_CLASSIC: lines.push_back("Extended Matching: Classic"); break;
    default: break;
  }
  return lines;
}
