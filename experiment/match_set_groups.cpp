/*
 * Reads, writes and manages the replicate groups of an experiment, kept as a text file with one
 * line per group. The free functions convert between text and MsetGroupLine records; the MatchSet
 * methods convert those to and from m_replicateGroups. Members refer to a group only by its id, so
 * usage is found by scanning the members. Unsaved changes are tracked by m_changed in each group
 * and by MSET_GROUPS_CHANGED in m_flags, which also records removals. mLoadGroups drops groups
 * without members, so the members need their group ids before it runs.
 */
#include "experiment/match_set_groups.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "foundation/document_save.h"
#include "foundation/exceptions.h"
#include "foundation/file_strings.h"
#include "foundation/file_utils.h"
#include "window/services/command_services.h"

std::string mset_groups_text(const std::vector<MsetGroupLine>& groups) {
  std::string text;
  for (const MsetGroupLine& g : groups) {
    // The first call only measures. The second needs one byte more for the terminator, which the
    // resize then takes off again.
    int n = std::snprintf(nullptr, 0, MSET_GROUPS_LINE_FORMAT, g.id, g.name.c_str());
    if (n <= 0) continue;
    std::string line(std::size_t(n) + 1, '\0');
    std::snprintf(line.data(), line.size(), MSET_GROUPS_LINE_FORMAT, g.id, g.name.c_str());
    line.resize(std::size_t(n));
    text += line;
  }
  return text;
}

// Turns a CTLException into -1; exceptions of other types pass through to the caller.
int mset_write_groups_file(const std::string& path, const std::vector<MsetGroupLine>& groups) {
  try {
    document_save_bytes(path, mset_groups_text(groups));
  } catch (const CTLException&) {
    return -1;
  }
  return 0;
}

// Reads as much as it can: a bad line is noted and skipped, and the rest is still parsed. Only the
// first problem found is reported in damage, which is left empty when there was none.
std::vector<MsetGroupLine> mset_parse_groups(const std::string& text, std::string* damage) {
  std::vector<MsetGroupLine> groups;
  std::set<int> seen;
  std::string found;
  auto note = [&found](const std::string& what) {
    if (found.empty()) found = what;
  };
  // The program removes the file of no groups, and ends every line.
  if (text.empty()) note("the file is empty");
  else if (text.back() != '\n' && text.back() != '\r') note("its last line is cut short");
  std::size_t start = 0;
  // The bound is inclusive, so text ending in a line break gets one last pass with an empty line,
  // which is skipped. start then lies past the end and the loop stops.
  for (int number = 1; start <= text.size(); ++number) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    // In "1\r\n2" the break is found at 1 and its partner moves end to 2, so the next line starts
    // at 3. Two equal characters, as in "\n\n", stay two breaks, and the blank line between them
    // counts in the line numbers.
    std::string line = text.substr(start, end - start);
    // CR LF (and LF CR) end one line.
    if (end + 1 < text.size() && text[end] != text[end + 1] && (text[end + 1] == '\r' || text[end + 1] == '\n')) ++end;
    start = end + 1;
    if (line.size() <= kMsetGroupShortLine) continue;
    // The id: the decimal number at the start of the line.
    char* after = nullptr;
    long id = std::strtol(line.c_str(), &after, 10);
    // The order matters: the id enters seen only after passing the range check, which also makes
    // the cast to int fit. A number too large for long comes back from strtol as the largest long
    // and is refused here. Of two lines with the same id the first is kept and the second noted as
    // damage.
    if (after == line.c_str() || id < 1 || id > kMsetGroupIdMax || !seen.insert(int(id)).second) {
      note("line " + std::to_string(number) + " is no replicate group");
      continue;
    }
    // The name starts at a fixed column, whatever the width of the id. A line that ends before it
    // gives a group with an empty name.
    std::string name = line.size() > kMsetGroupNameColumn ? line.substr(kMsetGroupNameColumn) : std::string();
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    if (std::any_of(name.begin(), name.end(), control))
      note("line " + std::to_string(number) + " holds control characters");
    // Cut without a note, so an overlong name alone does not mark the file as damaged. A name with
    // control characters is noted but kept.
    if (name.size() > kMsetGroupNameMax) name.resize(kMsetGroupNameMax);
    groups.push_back({int(id), name});
  }
  if (damage) *damage = found;
  return groups;
}

// On false neither output is touched; true means only that the bytes were read, so damage has to
// be looked at as well.
bool mset_read_groups_file(const std::string& path, std::vector<MsetGroupLine>* groups, std::string* damage) {
  std::string text;
  if (!file_read_bytes(path.c_str(), &text)) return false;
  *groups = mset_parse_groups(text, damage);
  return true;
}

// ---------------------------------------------------------------- experiment

namespace {

constexpr const char* kUnknownGroup = "Unknown";

// m_name must have room for kMsetGroupNameChars bytes and the terminator. Longer names are cut by
// bytes.
void copy_group_name(MatchSetGroup& g, const std::string& name) {
  std::size_t n = std::min<std::size_t>(name.size(), kMsetGroupNameChars);
  std::memcpy(g.m_name, name.data(), n);
  g.m_name[n] = '\0';
}

// The length is bounded by the array, so a name that fills it without a terminator is still read
// within it.
std::string group_name(const MatchSetGroup& g) { return std::string(g.m_name, strnlen(g.m_name, sizeof g.m_name)); }

// Shows the alert and answers -1, so that mSaveGroups can return its result directly.
int write_failed(const std::string& path) {
  std::string text(path.size() + std::strlen(MSET_GROUPS_WRITE_FAILED) + 1, '\0');
  int n = std::snprintf(text.data(), text.size(), MSET_GROUPS_WRITE_FAILED, path.c_str());
  text.resize(std::size_t(std::max(n, 0)));
  app_commands().mAlert(ALERT_ALERT, text.c_str(), nullptr, nullptr);
  return -1;
}

}  // namespace

// 0 stands for an unknown member number. Group ids start at 1, so mIsMemberInGroup and
// mCountMembersInGroup refuse smaller ones before comparing; otherwise 0 would match such members.
int MatchSet::mGetMemberReplGroup(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m ? m->mGetReplGroup() : 0;
}

bool MatchSet::mMemberHasReplGroup(int number) const {
  MatchSetMember* m = mFindMember(number);
  return m && m->mHasReplGroup();
}

void MatchSet::mSetMemberReplGroup(int number, int16_t id) {
  if (MatchSetMember* m = mFindMember(number)) m->mSetReplGroup(id);
}

bool MatchSet::mIsMemberInGroup(int number, int group) const {
  return group > 0 && mGetMemberReplGroup(number) == group;
}

int MatchSet::mCountMembersInGroup(int group) const {
  if (group <= 0) return 0;
  int count = 0;
  for (int n = 1; n <= mUsedMemberCount(); ++n)
    if (mGetMemberReplGroup(n) == group) ++count;
  return count;
}

// With descend, a set of tree level 2 or more adds up its child sets instead of looking at its own
// groups. Ids are not compared across children: two children using 3 and 2 groups give 5, even if
// some ids are the same.
int MatchSet::mCountUsedGroups(bool descend) const {
  if (m_treelevel >= 2 && descend) {
    int sum = 0;
    for (int n = 1; n <= mUsedMemberCount(); ++n)
      if (MatchSetMember* m = mFindMember(n); m && m->m_childMset) sum += m->m_childMset->mCountUsedGroups(true);
    return sum;
  }
  int count = 0;
  for (const MatchSetGroup& g : m_replicateGroups) {
    for (int n = 1; n <= mUsedMemberCount(); ++n)
      if (MatchSetMember* m = mFindMember(n); m && m->mHasReplGroup() && m->mGetReplGroup() == g.m_id) {
        ++count;
        // One member is enough; going on would count the group once per member.
        break;
      }
  }
  return count;
}

// Ids continue from the largest in use and gaps are not filled: after 1 and 4 comes 5. The
// exception is thrown before anything is added, so the list is unchanged then.
MatchSetGroup* MatchSet::mAddGroup() {
  int largest = 0;
  for (const MatchSetGroup& g : m_replicateGroups) largest = std::max<int>(largest, g.m_id);
  if (largest >= kMsetGroupIdMax) throw CTLException("No more replicate groups can be added.");
  m_replicateGroups.emplace_back();
  m_replicateGroups.back().m_id = int16_t(largest + 1);
  return &m_replicateGroups.back();
}

// False means only that members still refer to the group. An id that is not in the list gives true
// and leaves the changed flag alone.
bool MatchSet::mRemoveGroup(int id) {
  if (id > 0 && mCountMembersInGroup(id) > 0) return false;
  for (auto it = m_replicateGroups.begin(); it != m_replicateGroups.end(); ++it)
    if (it->m_id == id) {
      m_replicateGroups.erase(it);
      m_flags |= MSET_GROUPS_CHANGED;
      break;
    }
  return true;
}

MatchSetGroup* MatchSet::mFindGroupByName(const char* name) {
  if (!name) return nullptr;
  for (MatchSetGroup& g : m_replicateGroups)
    if (group_name(g) == name) return &g;
  return nullptr;
}

// False for an empty list even when the flag is set. The removal of the last group therefore shows
// only in MSET_GROUPS_CHANGED, which mSaveSubDocuments tests separately.
bool MatchSet::mGroupsChanged() const {
  if (m_replicateGroups.empty()) return false;
  if (m_flags & MSET_GROUPS_CHANGED) return true;
  for (const MatchSetGroup& g : m_replicateGroups)
    if (g.m_changed) return true;
  return false;
}

std::string MatchSet::mGetGroupName(int id) const {
  for (const MatchSetGroup& g : m_replicateGroups)
    if (g.m_id == id) return group_name(g);
  return kUnknownGroup;
}

// A member without a group goes by its own name. One whose group id is not in the list gets
// "Unknown".
std::string MatchSet::mGetMemberGroupName(int number) const {
  if (mMemberHasReplGroup(number)) return mGetGroupName(mGetMemberReplGroup(number));
  return mGetMemberName(number);
}

std::vector<int16_t> MatchSet::mGetGroupIds() const {
  std::vector<int16_t> ids;
  for (const MatchSetGroup& g : m_replicateGroups) ids.push_back(g.m_id);
  return ids;
}

// The change marks are cleared only after the file was written or removed. After a failure they
// stay, so the next save tries again.
int MatchSet::mSaveGroups() {
  std::string path = mGetDataFilePath();
  if (m_replicateGroups.empty()) {
    // Groups all deleted: a file left behind would bring their ids back
    // through members that take their group from their gel spots.
    if ((m_flags & MSET_GROUPS_CHANGED) && file_exists(path)) {
      if (document_remove(path) != 0) return write_failed(path);
    }
    m_flags &= uint16_t(~MSET_GROUPS_CHANGED);
    return 0;
  }
  std::vector<MsetGroupLine> lines;
  for (const MatchSetGroup& g : m_replicateGroups) lines.push_back({g.m_id, group_name(g)});
  if (mset_write_groups_file(path, lines) != 0) return write_failed(path);
  for (MatchSetGroup& g : m_replicateGroups) g.m_changed = 0;
  m_flags &= uint16_t(~MSET_GROUPS_CHANGED);
  return 0;
}

// Returns -1 when nothing could be read, with no message if the file simply does not exist. A
// damaged file still returns 0 with the groups that could be read.
int MatchSet::mLoadGroups() {
  std::vector<MsetGroupLine> lines;
  std::string damage;
  const std::string path = mGetDataFilePath();
  if (!mset_read_groups_file(path, &lines, &damage)) {
    if (file_exists(path)) mset_report_damaged(path, errno_text(errno), MSET_GROUPS_DAMAGED_WITHOUT);
    return -1;
  }
  // What can be read of a damaged file is taken; the file itself is kept
  // aside, never written over.
  if (!damage.empty()) mset_report_damaged(path, damage, MSET_GROUPS_DAMAGED_WITHOUT);
  for (const MsetGroupLine& line : lines) {
    // A group of the file takes the place of one of the same id.
    m_replicateGroups.remove_if([&](const MatchSetGroup& g) { return g.m_id == line.id; });
    MatchSetGroup& g = m_replicateGroups.emplace_back();
    g.m_id = int16_t(line.id);
    g.m_changed = 0;
    copy_group_name(g, line.name);
  }
  // Groups no member in use refers to are dropped.
  for (bool removed = true; removed;) {
    // mRemoveGroup erases the element the inner loop stands on, so the loop is left at once and
    // the scan starts over. It ends after a pass that finds no unused group.
    removed = false;
    for (const MatchSetGroup& g : m_replicateGroups)
      if (mCountMembersInGroup(g.m_id) == 0) {
        mRemoveGroup(g.m_id);
        removed = true;
        break;
      }
  }
  // mRemoveGroup sets this flag for each group dropped above. Clearing it keeps a plain load from
  // counting as a change.
  m_flags &= uint16_t(~MSET_GROUPS_CHANGED);
  // The groups read from a damaged file are written anew at the next save.
  if (!damage.empty()) m_flags |= MSET_GROUPS_CHANGED;
  return 0;
}
