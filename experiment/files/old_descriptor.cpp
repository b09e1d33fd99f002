/*
 * Reads the text descriptor of an experiment directory into a MatchSet. The text is cut into
 * lines, and each line is compared with a table of tags whose actions set a field or append a
 * member. Members get their numbers from the order of their lines. Asking for the level alone
 * takes a shorter way that scans the text without building an experiment.
 */
#include "experiment/files/old_descriptor.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/small_memory.h"
#include "window/services/command_services.h"
#include "workset/items/item_flags.h"

namespace {

// The tag under which the descriptor texts are given back to the small-memory area.
constexpr const char* kDescriptorTag = "parseExperimentDescriptor";
// Lines this short carry nothing.
constexpr std::size_t kShortestLine = 1;
// A line counts as a comment when this is its very first character. After a leading blank it is
// taken for an unknown tag.
constexpr char kCommentMark = '#';
// The normalisation basis that the normalisation check derives from the
// members (descriptors did not store one).
constexpr int32_t kDescriptorNormBasis = 99;

// A text the small-memory area allocated.
struct SmText {
  char* text = nullptr;
  ~SmText() {
    if (text) sm_free(text, kDescriptorTag);
  }
};

// Paths of child experiments name something inside the child's directory, and the directory itself
// is what is kept.
std::string directory_part(const std::string& path) {
  std::string dir, name;
  path_split_std(path, dir, name);
  return dir;
}

template <std::size_t N>
void copy_limited(char (&to)[N], const std::string& from, std::size_t chars) {
  // The precision limits what is read and N limits what is written, so the field stays terminated
  // when the value is too long. With N = 8, at most 7 characters arrive.
  std::snprintf(to, N, "%.*s", int(std::min(chars, N - 1)), from.c_str());
}

MatchSetMember* append_member(MatchSet& set) { return set.mAddMember(-1); }

using TagAction = void (*)(MatchSet& set, const std::string& value, const std::string& directory);

// Pairs a tag with its action. The blank after the equals sign belongs to the tag, so the value
// starts right behind it.
struct DescriptorTag {
  const char* tag;
  TagAction apply;
};

// For tags that are known but have no effect. Without an entry in the table they would bring up
// the unknown tag alert.
void ignored(MatchSet&, const std::string&, const std::string&) {}

// The tags in the order they are compared.
const DescriptorTag kTags[] = {
    {"Ver = ", [](MatchSet& s, const std::string& v, const std::string&) { s.m_desc_ver = float(std::strtod(v.c_str(), nullptr)); }},
    {"Des = ", [](MatchSet& s, const std::string& v, const std::string&) { s.m_description = v; }},
    {"Nam = ", [](MatchSet& s, const std::string& v, const std::string&) { s.m_description = v; }},
    {"Lvl = ", [](MatchSet& s, const std::string& v, const std::string&) { s.m_treelevel = int16_t(std::strtol(v.c_str(), nullptr, 10)); }},
    {"Ref = ",
     [](MatchSet& s, const std::string& v, const std::string& dir) {
       // The first reference wins, and later ones do not replace a master that is already there.
       if (s.m_master) return;
       s.m_master = std::make_unique<MatchSetMaster>(&s);
       s.m_master->mSetGspPath(path_join(dir, v));
     }},
    {"CMset = ", &ignored},
    {"Gel = ", [](MatchSet& s, const std::string& v, const std::string& dir) { append_member(s)->mSetGspPath(path_join(dir, v)); }},
    {"Gsp = ", [](MatchSet& s, const std::string& v, const std::string& dir) { append_member(s)->mSetGspPath(path_join(dir, v)); }},
    {"Std = ", &ignored},
    {"HMem = ",
     [](MatchSet& s, const std::string& v, const std::string& dir) {
       // The member is appended before the path is resolved, so it keeps its place. If the path
       // cannot be resolved, the value is used as written.
       MatchSetMember* m = append_member(s);
       SmText resolved{path_resolve_relative(dir.c_str(), v.c_str())};
       m->m_childMsetPathname = directory_part(resolved.text ? resolved.text : v);
     }},
    {"HMemAP = ", [](MatchSet& s, const std::string& v, const std::string&) { append_member(s)->m_childMsetPathname = directory_part(v); }},
    {"RefGel = ", &ignored},
    {"Typ = ", &ignored},
    {"MatMset = ", [](MatchSet& s, const std::string& v, const std::string&) { copy_limited(s.m_matched_to_name, v, kMsetMatchedToNameSize - 1); }},
    {"Title = ", [](MatchSet& s, const std::string& v, const std::string&) { s.m_report_title = v; }},
    {"Rsrchr = ", [](MatchSet& s, const std::string& v, const std::string&) { s.m_researcher = v; }},
    {"Instit = ", [](MatchSet& s, const std::string& v, const std::string&) { s.m_institution = v; }},
    {"NormBasis = ", [](MatchSet& s, const std::string& v, const std::string&) { s.m_norm_basis = int32_t(std::strtol(v.c_str(), nullptr, 10)); }},
    {"NormScale = ", [](MatchSet& s, const std::string& v, const std::string&) { s.m_norm_scale = float(std::strtod(v.c_str(), nullptr)); }},
    {"NormUnits = ", [](MatchSet& s, const std::string& v, const std::string&) { s.m_norm_units = int16_t(std::strtol(v.c_str(), nullptr, 10)); }},
    {"NormText = ", [](MatchSet& s, const std::string& v, const std::string&) { copy_limited(s.m_norm_units_text, v, kMsetUnitsTextSize - 1); }},
    {"NormUserSet = ", [](MatchSet& s, const std::string& v, const std::string&) { copy_limited(s.m_norm_anlset_name, v, kMsetAnalysisSetNameSize - 1); }},
    {"QuanUnits = ", [](MatchSet& s, const std::string& v, const std::string&) { s.m_quan_units = int32_t(std::strtol(v.c_str(), nullptr, 10)); }},
    {"QuanText = ", [](MatchSet& s, const std::string& v, const std::string&) { copy_limited(s.m_quan_units_text, v, kMsetUnitsTextSize - 1); }},
    {"QuanMode = ", &ignored},
};

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

// The descriptor's text of a directory: "descript", else "descriptor".
char* read_descriptor(const std::string& directory) {
  // The caller owns the text and has to free it. The result is null when neither name can be read.
  char* text = file_read_text(path_join(directory, kMsetDescriptorName).c_str());
  if (!text) text = file_read_text(path_join(directory, kMsetDescriptorOldName).c_str());
  return text;
}

}  // namespace

// Applies the lines in order, so a later line overwrites a field set by an earlier one. A null
// text changes nothing.
int parseExperimentDescriptor(MatchSet& set, const char* text, const std::string& directory) {
  if (!text) return 0;
  const char* p = text;
  while (*p) {
    while (is_line_end(*p)) ++p;
    // Carriage returns and line feeds both end a line and runs of them are skipped together, so
    // files of different platforms read alike.
    const char* end = p;
    while (*end && !is_line_end(*end)) ++end;
    const std::string line(p, std::size_t(end - p));
    p = end;
    if (line.size() <= kShortestLine || line[0] == kCommentMark) continue;
    bool known = false;
    for (const DescriptorTag& t : kTags) {
      const std::size_t n = std::strlen(t.tag);
      // Each tag ends in an equals sign with blanks around it and has no other, so none is the
      // start of another and at most one can match.
      if (line.compare(0, n, t.tag) != 0) continue;
      t.apply(set, line.substr(n), directory);
      known = true;
      break;
    }
    // An unknown tag is shown to the user and reading goes on with the next line.
    if (!known)
      app_commands().mAlert(ALERT_ALERT, kMsetUnknownDescriptorTag, line.c_str(), set.m_alertPlacement.window);
  }
  return 0;
}

void MatchSet::mReadDescriptor(const std::string& directory) {
  // An experiment that already has members is left alone, since reading would append them a second
  // time.
  if (m_memberCount != 0) return;
  SmText text{read_descriptor(directory)};
  if (!text.text) {
    const std::string message = "Experiment descriptor not found: " + directory + "\n";
    throw CTLWorksetException(message.c_str(), WS_ERR_GENERAL);
  }
  // Set before the text is applied, so that a NormBasis line in the descriptor can still replace
  // it.
  m_norm_basis = kDescriptorNormBasis;
  m_memberCount = 0;
  parseExperimentDescriptor(*this, text.text, directory);
}

int mset_descriptor_level(const std::string& path) {
  if (path.empty() || !file_is_directory(path.c_str())) return -1;
  SmText text{read_descriptor(path)};
  if (!text.text) return -1;
  constexpr const char* kLevelTag = "Lvl = ";
  const std::size_t n = std::strlen(kLevelTag);
  for (const char* p = text.text; *p;) {
    while (is_line_end(*p)) ++p;
    // The tag must stand at the start of a line, and the first one found decides: "Lvl = 2" gives
    // 2.
    if (std::strncmp(p, kLevelTag, n) == 0) return int(std::strtol(p + n, nullptr, 10));
    while (*p && !is_line_end(*p)) ++p;
  }
  return -1;
}
