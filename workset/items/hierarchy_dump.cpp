// The hierarchy dump: one line per item of the workset, depth first from the
// root, shown to the user and written to "ws_hierarchy.txt" in the
// temporary-files folder.
// Declared in workset/wsitem.h.
#include <cstdio>

#include "foundation/file_utils.h"
#include "window/commands/command_table.h"
#include "window/services/command_services.h"
#include "window/services/shell_services.h"
#include "workset/items/file_item.h"
#include "workset/items/wsitem.h"

namespace {
constexpr const char* kDumpFile = "ws_hierarchy.txt";
constexpr const char* kDumpTitle = "Workset Hierarchy";
}  // namespace

// Writes the item and then its children at depth + 1, so a subtree follows its parent directly. A
// null item adds nothing, which also makes the text empty when there is no root.
void ws_dump_item(std::string& out, const Wsitem* item, int depth) {
  if (!item) return;
  // A blank line sets each branch directly below the root apart.
  if (depth == 1) out += "\n";
  char head[16];
  std::snprintf(head, sizeof head, "%2d ", depth);
  out += head;
  if (depth >= 2) out.append(std::size_t(depth), ' ');
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, " c%d v%d x%d", item->mChannel(), item->mVersion(),
                item->mExposure());
  char word[16];
  std::snprintf(word, sizeof word, "%x", item->mGetFlagWord());
  out += item->mName() + numbers + " (" + item->mTypeName() + ") " +
         ws_flag_names(item->mGetFlagWord()) + "[" + word + "] " + " sort:" + item->mGetItemKey();
  // Only file items have a path and file name worth showing; the cast picks them by class, not by
  // type number.
  if (dynamic_cast<const WsFileItem*>(item))
    out += " path:" + item->mGetDirectory() + " file:" + item->mGetFileName();
  out += "\n";
  for (int i = 0; i < item->mChildCount(); ++i) ws_dump_item(out, item->mChildAt(i), depth + 1);
}

std::string ws_hierarchy_text() {
  std::string text;
  ws_dump_item(text, ws_root_item(), 0);
  return text;
}

// The alert comes before the file, so the user sees the text even when writing fails. Returns 0
// only once the new file is committed, otherwise -1.
int ws_dump_hierarchy(CommandRecord* record) {
  std::string text = ws_hierarchy_text();
  app_commands().mAlert(ALERT_INFO, kDumpTitle, text.c_str(), record ? record->window : nullptr);
  std::string dir = app_shell().mConfigString("tmp path");
  // Without a configured folder the relative name lands in the current directory.
  std::string path = dir.empty() ? std::string(kDumpFile) : path_join(dir, kDumpFile);
  file_replace_state state;
  FILE* f = file_replace_open(&state, path.c_str());
  if (!f) return -1;
  bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // A short write is aborted, so that an incomplete dump is not committed.
  if (!written) {
    file_replace_abort(&state);
    return -1;
  }
  return file_replace_commit(&state) == 0 ? 0 : -1;
}
