// The replicate groups file "replgrps" of an experiment's data directory:
// one line per group, the id left-aligned in six characters and the name
// from the seventh on ("%-6d%s"), each line ended by CR LF.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr const char* MSET_GROUPS_FILE = "replgrps";
constexpr const char* MSET_GROUPS_LINE_FORMAT = "%-6d%s\r\n";
constexpr const char* MSET_GROUPS_WRITE_FAILED = "Unable to write file '%s'";
// The name starts in this column (counted from 0); lines of no more than
// four characters hold no group.
constexpr std::size_t kMsetGroupNameColumn = 6;
constexpr std::size_t kMsetGroupShortLine = 4;
constexpr std::size_t kMsetGroupNameMax = 30;
// Ids are positive 16-bit numbers.
constexpr int kMsetGroupIdMax = 32767;

struct MsetGroupLine {
  int id = 0;
  std::string name;
  bool operator==(const MsetGroupLine&) const = default;
};

// The file's bytes for the groups in list order.
std::string mset_groups_text(const std::vector<MsetGroupLine>& groups);
// Writes the file through a temporary that takes its place once complete:
// 0, or -1 with the previous file left as it was.
int mset_write_groups_file(const std::string& path, const std::vector<MsetGroupLine>& groups);
// The groups of a file's text: any line end (LF, CR, CR LF, LF CR); short
// lines, ids outside 1..32767 and repeated ids are skipped; names cut to 30
// characters. *damage (when given) says what no file this program writes
// holds: an empty file, a line that is no group or repeats an id, a name
// with control characters, a last line without its end; empty when none.
std::vector<MsetGroupLine> mset_parse_groups(const std::string& text, std::string* damage = nullptr);
// False when the file cannot be read (nothing is changed then).
bool mset_read_groups_file(const std::string& path, std::vector<MsetGroupLine>* groups,
                           std::string* damage = nullptr);
// What the experiment does without a damaged groups file.
constexpr const char* MSET_GROUPS_DAMAGED_WITHOUT =
    "The members keep their groups; the names the file does not give are \"Unknown\" until they are set again.";
