// The replicate groups file ("replgrps"): the groups of any text are ids of
// 1..32767, each once, with names of at most 30 characters; written again
// they read back the same, and the program's own text is never damaged.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "experiment/match_set_groups.h"
#include "fuzz/support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string damage;
  const std::vector<MsetGroupLine> groups = mset_parse_groups(text, &damage);
  std::set<int> ids;
  for (const MsetGroupLine& g : groups) {
    if (g.id < 1 || g.id > kMsetGroupIdMax || !ids.insert(g.id).second) fuzz::fail("a group id out of range or twice");
    if (g.name.size() > kMsetGroupNameMax) fuzz::fail("a group name longer than the file holds");
  }
  if (text.empty() != (damage == "the file is empty")) fuzz::fail("an empty file is not the one said empty");
  // Names that are text (no NUL, which ends a written name) read back as
  // written; the written file is whole.
  std::vector<MsetGroupLine> plain;
  for (const MsetGroupLine& g : groups)
    if (g.name.find('\0') == std::string::npos) plain.push_back(g);
  const std::string again = mset_groups_text(plain);
  std::string second;
  const std::vector<MsetGroupLine> back = mset_parse_groups(again, &second);
  if (back != plain) fuzz::fail("groups read differ once written again");
  if (!plain.empty() && !second.empty() && second.find("control characters") == std::string::npos)
    fuzz::fail("the program's own groups text reads as damaged");
  return 0;
}
