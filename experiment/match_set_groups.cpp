#include "experiment/match_set_groups.h"

#include <cstdio>
#include <cstdlib>
#include <set>

#include "foundation/file_utils.h"
#include "window/commands/replaced_file.h"

std::string mset_groups_text(const std::vector<MsetGroupLine>& groups) {
  std::string text;
  for (const MsetGroupLine& g : groups) {
    int n = std::snprintf(nullptr, 0, MSET_GROUPS_LINE_FORMAT, g.id, g.name.c_str());
    if (n <= 0) continue;
    std::string line(std::size_t(n) + 1, '\0');
    std::snprintf(line.data(), line.size(), MSET_GROUPS_LINE_FORMAT, g.id, g.name.c_str());
    line.resize(std::size_t(n));
    text += line;
  }
  return text;
}

int mset_write_groups_file(const std::string& path, const std::vector<MsetGroupLine>& groups) {
  ReplacedFile file(path);
  if (!file) return -1;
  std::string text = mset_groups_text(groups);
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) return -1;
  return file.commit() == 0 ? 0 : -1;
}

std::vector<MsetGroupLine> mset_parse_groups(const std::string& text) {
  std::vector<MsetGroupLine> groups;
  std::set<int> seen;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.size() <= kMsetGroupShortLine) continue;
    // The id: the decimal number at the start of the line.
    long id = std::strtol(line.c_str(), nullptr, 10);
    if (id < 1 || id > kMsetGroupIdMax || !seen.insert(int(id)).second) continue;
    std::string name = line.size() > kMsetGroupNameColumn ? line.substr(kMsetGroupNameColumn) : std::string();
    if (name.size() > kMsetGroupNameMax) name.resize(kMsetGroupNameMax);
    groups.push_back({int(id), name});
  }
  return groups;
}

bool mset_read_groups_file(const std::string& path, std::vector<MsetGroupLine>* groups) {
  std::string text;
  if (!file_read_bytes(path.c_str(), &text)) return false;
  *groups = mset_parse_groups(text);
  return true;
}
