// What the workset gives the program: its services for the window layer
// and the item lists, window titles, and the hierarchy dump (command 7590).
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/startup/startup.h"
#include "workset/tests/workset_fixture.h"
#include "workset/workset_install.h"

namespace {

using wstest::attached;
using wstest::read_file;
using wstest::Scratch;
using wstest::WorksetTest;

// Adds to the workset's own teardown the two registrations these tests make: the window layer's
// workset services and the function table. Both outlive a single test and WorksetEnv::uninstall
// touches neither, so without this TearDown a later test would start with them still installed.
class WorksetServicesTest : public WorksetTest {
 protected:
  void TearDown() override {
    // Cleared before the base teardown, so that the window layer no longer reaches the workset's
    // services while the workset state is being reset.
    workset_set_services(nullptr);
    fun_table_register(nullptr, 0);
    WorksetTest::TearDown();
  }
  Scratch dir;
};

TEST_F(WorksetServicesTest, InstallingRegistersTheServicesAndTheDumpCommand) {
  WsFileItem* scan = attached(WS_KIND_SCAN, "gel");
  EXPECT_EQ(workset_services().mItemType(scan), 0);  // the window layer's default
  ws_install_services();
  EXPECT_EQ(workset_services().mItemType(scan), WS_KIND_SCAN);
  EXPECT_EQ(workset_services().mItemSubtype(scan), 0);
  EXPECT_EQ(workset_services().mItemTitle(scan), "gel (Scan)");
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  // The rows are searched by command code, since handlers added by others may stand in the same
  // list and the position of this one is not fixed.
  bool found = false;
  for (int i = 0; i < count; ++i)
    if (rows[i].code == WS_CMD_DUMP_HIERARCHY) found = rows[i].handler == &ws_dump_hierarchy;
  EXPECT_TRUE(found);
  skel_register_function_table();
  const FunctionTableEntry* row = fun_table_find(WS_CMD_DUMP_HIERARCHY);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->handler, &ws_dump_hierarchy);
}

TEST_F(WorksetServicesTest, WindowTitles) {
  // Each row gives an item's state and the title it must produce; `what` only labels a failure.
  // The reference G-17 is set on every item, so the rows without a [DB...] suffix also prove that
  // a reference alone does not bring one.
  struct Case {
    const char* what;
    int32_t type;
    std::string name;
    int channel, version;
    uint32_t flags;
    uint32_t origin;
    std::string title;
  } cases[] = {
      {"new", WS_KIND_FILTERED, "gel", 1, 2, WS_UNSAVED, 0, "gel v2 (Filtered, New)"},
      {"saved", WS_KIND_FILTERED, "gel", 1, 2, 0, 0, "gel v2 (Filtered)"},
      {"changed", WS_KIND_FILTERED, "gel", 1, 2, WS_MOD_DATA, 0, "gel v2 (Filtered, Modified)"},
      {"first version", WS_KIND_FILTERED, "gel", 1, 1, 0, 0, "gel (Filtered)"},
      {"template", WS_KIND_STANDARDS_TEMPLATE, "std", 1, 1, WS_MOD_DATA, 0, "std (Modified)"},
      {"channel", WS_KIND_CHANNEL, "c", 3, 1, 0, 0, "c c3"},
      // Documents of the database may be changed only while checked out.
      {"from the database", WS_KIND_FILTERED, "gel", 1, 2, 0, WS_STORE_DATABASE,
       "gel v2 (Filtered, Locked) [DB:G-17]"},
      {"checked out", WS_KIND_FILTERED, "gel", 1, 2, WS_CHECKED_OUT, WS_STORE_DATABASE,
       "gel v2 (Filtered) [DB:G-17]"},
      {"links from the database", WS_KIND_URL_TEMPLATE, "links", 1, 1, 0, WS_STORE_DATABASE,
       "links (Locked) [DB]"},
      {"new in the database", WS_KIND_FILTERED, "gel", 1, 2, WS_UNSAVED, WS_STORE_DATABASE,
       "gel v2 (Filtered, New)"},
  };
  for (const Case& c : cases) {
    WsFileItem item(c.type, 0, c.name, c.channel, c.version, 1, 0);
    // The constructor gets flags 0; the case's state comes entirely from these setters.
    item.mSetFlagWord(c.flags);
    item.mSetDbState(c.origin);
    item.mSetDbRef1("G-17");
    EXPECT_EQ(ws_item_title(&item), c.title) << c.what;
  }
  EXPECT_EQ(ws_item_title(nullptr), "Unknown");
}

TEST_F(WorksetServicesTest, TheHierarchyDump) {
  shell.prefs["last open path"] = dir.root();
  shell.prefs["tmp path"] = dir.root();
  WsFileItem* image = attached(WS_KIND_FILTERED, "A", 1, 0, WS_CREATE_NEW);
  // Version 3 rather than 1, so that the dump has to show the number in the file name too: "B
  // v3.scn" against plain "A.gim".
  WsFileItem* other = attached(WS_KIND_SCAN, "B", 3);
  // Attaching a document also puts Version and Gel nodes above it. They are fetched through the
  // parents because their sort keys are part of the expected text.
  Wsitem* version = image->mParentNode();
  Wsitem* gel = version->mParentNode();
  Wsitem* other_version = other->mParentNode();
  Wsitem* other_gel = other_version->mParentNode();
  Wsitem* root = ws_root_item();
  auto key = [](const Wsitem* i) { return i->mGetItemKey(); };
  // Sort keys are asked from the items instead of being spelled out, so this fixes the layout of
  // the dump (depth, indent, flags, blank line before each gel) and not the format of a key.
  std::string expected = " 0 Workset Root Item c1 v1 x1 (Root) [0]  sort:" + key(root) + "\n" +
                         "\n" +
                         " 1 A c1 v1 x1 (Gel) [0]  sort:" + key(gel) + "\n" +
                         " 2   A c1 v1 x1 (Version) [0]  sort:" + key(version) + "\n" +
                         " 3    A c1 v1 x1 (Filtered) UNSAVED|UNTITLED[300]  sort:" + key(image) +
                         " path:" + dir.root() + " file:A.gim\n" +
                         "\n" +
                         " 1 B c1 v3 x1 (Gel) [0]  sort:" + key(other_gel) + "\n" +
                         " 2   B c1 v3 x1 (Version) [0]  sort:" + key(other_version) + "\n" +
                         " 3    B c1 v3 x1 (Scan) [0]  sort:" + key(other) + " path: file:B v3.scn\n";
  EXPECT_EQ(ws_hierarchy_text(), expected);

  CommandRecord record{};
  EXPECT_EQ(ws_dump_hierarchy(&record), 0);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].kind, ALERT_INFO);
  EXPECT_EQ(commands.alerts[0].message, "Workset Hierarchy");
  EXPECT_EQ(commands.alerts[0].detail, expected);
  EXPECT_EQ(read_file(dir.path("ws_hierarchy.txt")), expected);
  // A folder that does not exist makes the file impossible to write, which the command must report
  // as -1.
  shell.prefs["tmp path"] = dir.path("missing");
  EXPECT_EQ(ws_dump_hierarchy(&record), -1);
}

}  // namespace
