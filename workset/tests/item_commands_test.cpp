// The document-window commands on the headless screen: Assign runs "Open..."
// without documents and refuses without an image window; the "Assign to
// Window" dialog lists the children that hold images, opens a second dialog
// for a node and refuses an image already shown; the alternate image of a
// gel; the refusals of Auto-assign, Configure Sub-Windows and Interchange
// All Images; the entries that are not there yet; a second copy of a shown
// document taking its place; the move lines of a tree.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/large_memory.h"
#include "panels/multi_select_list.h"
#include "platform/headless.h"
#include "shell/subwin_grid_dialog.h"
#include "testing/window_fixture.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/image_render_services.h"
#include "window/services/image_services.h"
#include "window/services/workset_services.h"
#include "window/windows/window_group.h"
#include "workset/items/item_commands.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/tests/windowed_fixture.h"
#include "workset/tests/workset_fixture.h"
#include "workset/workset_install.h"

namespace {

// A dialog that is given a pick of a row once it is up, then a close, and
// notes the nested dialogs it would open.
class ScriptedAssign : public AssignDialog {
 public:
  using AssignDialog::AssignDialog;
  int pick = -1;
  std::vector<Wsitem*> nested;
  void mAfterOpen() override {
    if (pick >= 0)
      panel_push_event(mGetRecord(), CE_ACTION, nullptr, 0, kListIdent + MSL_FIRST_ROW + pick, 0);
    panel_push_event(mGetRecord(), CE_QUIT, nullptr, 0, -1, 0);
  }
  void mRunNested(Wsitem* node) override { nested.push_back(node); }
};

// Presses on the sub-window grid dialog once it waits for input (a close
// when ident is 0).
void press_on_subwin_dialog(std::vector<int32_t> idents) {
  plat::headless::call([idents] {
    ASSERT_FALSE(panel_live_panels().empty());
    pnl* r = panel_live_panels().back();
    for (int32_t ident : idents) {
      if (ident) panel_push_event(r, CE_ACTION, nullptr, 0, ident, 0);
      else panel_push_event(r, CE_QUIT, nullptr, 0, -1, 0);
    }
  });
}

class ItemCommands : public wstest::WindowedWorksetTest {
 protected:
  void TearDown() override {
    while (CommandRecord* r = fun_cmd_take()) fun_free_record(r);
    fun_commands_reset();
    WindowedWorksetTest::TearDown();
  }
  WsScnFileItem* scanItem(const std::string& name) {
    std::unique_ptr<ScanImage> s(scn_new(6, 4, 1, 0.6f, 0.4f));
    EXPECT_EQ(s->mAllocPixels(), 0);
    for (int i = 0; i < 24; ++i) s->pix8[i] = uint8_t(i);
    s->mReleasePixels(true, true);
    auto* item = new WsScnFileItem(s.release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
    item->mAttachToRoot(false);
    return item;
  }
  // The record of a command issued in the first tile of a document window.
  CommandRecord record(int32_t code, Gvrwin* doc) {
    CommandRecord r{};
    r.code = code;
    r.window = doc ? doc->group->mMember(0) : nullptr;
    r.group = doc ? doc->group : nullptr;
    return r;
  }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& a : commands.alerts) out.push_back(a.message);
    return out;
  }
};

TEST_F(ItemCommands, EntriesNotThereYetOnlySaySo) {
  for (int32_t code : {WS_CMD_RENAME_MOVE, WS_CMD_CHANGE_VERSION, WS_CMD_NEW_WINDOW}) {
    CommandRecord r = record(code, nullptr);
    EXPECT_EQ(ws_not_implemented_command(&r), 0);
  }
  EXPECT_EQ(messages(), std::vector<std::string>(3, "Sorry, not implemented."));
}

int open_stand_in(CommandRecord*) { return 0; }

TEST_F(ItemCommands, AssignWithoutDocumentsOpensAndWithoutAWindowRefuses) {
  static FunctionTableEntry open_row[] = {{WS_CMD_OPEN, &open_stand_in, 0, 0, 0}};
  fun_table_register(open_row, 1);
  CommandRecord r = record(WS_CMD_ASSIGN, nullptr);
  EXPECT_EQ(ws_assign_command(&r), 0);
  ASSERT_NE(fun_cmd_last(), nullptr);
  EXPECT_EQ(fun_cmd_last()->code, WS_CMD_OPEN);
  EXPECT_EQ(fun_cmd_last()->origin, FUN_ORIGIN_PROGRAM);
  EXPECT_TRUE(commands.alerts.empty());
  scanItem("gel1");
  EXPECT_EQ(ws_assign_command(&r), -1);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message.substr(0, 48), "This command requires an image. If no image is o");
}

TEST_F(ItemCommands, AssignDialogListsNodesOpensANestedOneAndShowsAnImage) {
  WsScnFileItem* shown = scanItem("gel1");
  WsScnFileItem* free = scanItem("gel2");
  Gvrwin* doc = shown->mOpenWindow();
  ASSERT_NE(doc, nullptr);
  Gvrwin* tile = doc->group->mMember(0);

  // On the root: the gel nodes, each with its one image.
  ScriptedAssign root(ws_root_item(), tile);
  root.pick = 1;
  root.mRunModal(8);
  ASSERT_EQ(root.mRows().size(), 2u);
  EXPECT_EQ(root.mRows()[0].type, "Gel");
  EXPECT_EQ(root.mRows()[0].name.substr(0, 4), "gel1");
  ASSERT_EQ(root.nested.size(), 1u);
  EXPECT_EQ(root.nested[0], root.mRows()[1].item);

  // On the version node of the free scan: the scan, shown when chosen.
  ScriptedAssign version(free->mGetParent(), tile);
  version.pick = 0;
  version.mRunModal(8);
  ASSERT_EQ(version.mRows().size(), 1u);
  EXPECT_EQ(version.mRows()[0].item, free);
  EXPECT_FALSE(version.mRows()[0].assigned);
  EXPECT_TRUE(version.nested.empty());
  EXPECT_EQ(tile->mGetSlot(SLOT_CURRENT)->item, free);
  EXPECT_TRUE(commands.alerts.empty());
}

TEST_F(ItemCommands, AssignDialogRefusesAnImageAlreadyShownAndSaysWhenThereAreNone) {
  WsScnFileItem* shown = scanItem("gel1");
  Gvrwin* doc = shown->mOpenWindow();
  ASSERT_NE(doc, nullptr);
  ScriptedAssign dialog(shown->mGetParent(), doc->group->mMember(0));
  dialog.pick = 0;
  dialog.mRunModal(8);
  ASSERT_EQ(dialog.mRows().size(), 1u);
  EXPECT_TRUE(dialog.mRows()[0].assigned);
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "This image is already assigned to a window.");
  EXPECT_EQ(commands.alerts[0].detail, "Please select another image.");

  ScriptedAssign empty(shown, doc->group->mMember(0));
  empty.mRunModal(8);
  EXPECT_TRUE(empty.mRows().empty());
  EXPECT_NE(pnl_find(empty.mGetRecord(), AssignDialog::kNoImagesIdent), nullptr);
}

TEST_F(ItemCommands, RowTextsAreCutAndSqueezed) {
  AssignDialog::Row r{nullptr, std::string(40, 'n'), "Scan", "two   blanks  here", "", false};
  EXPECT_EQ(AssignDialog::sRowText(r), std::string(31, 'n') + "\tScan\ttwo blanks here\n");
}

TEST_F(ItemCommands, AlternateOfAScanIsItsFilteredImageWhenTheGaussianHasNoSpots) {
  WsScnFileItem* scan = scanItem("gel1");
  Gvrwin* doc = scan->mOpenWindow();
  ASSERT_NE(doc, nullptr);
  Gvrwin* tile = doc->group->mMember(0);
  EXPECT_EQ(ws_find_alternate_image(tile, true, WS_TEMPORARY), nullptr);
  ASSERT_EQ(messages(), std::vector<std::string>{"There is no Filtered or Gaussian image available."});
  auto* gaussian = new WsFileItem(WS_KIND_GAUSSIAN, 0, "gel1", 1, 1, 1, 0);
  gaussian->mAppendTo(scan->mGetParent());
  auto* filtered = new WsFileItem(WS_KIND_FILTERED, 0, "gel1", 1, 1, 1, 0);
  filtered->mAppendTo(scan->mGetParent());
  EXPECT_EQ(ws_find_alternate_image(tile, true, WS_TEMPORARY), filtered);
  filtered->mSetFlags(WS_TEMPORARY);
  EXPECT_EQ(ws_find_alternate_image(tile, false, WS_TEMPORARY), nullptr);
  EXPECT_EQ(commands.alerts.size(), 1u);
}

TEST_F(ItemCommands, GroupCommandsRefuseWhatTheyCannotDo) {
  commands.menu[WS_CMD_INTERCHANGE_ALL] = {"Interchange All Images", 1, 1};
  commands.menu[WS_CMD_AUTO_ASSIGN] = {"Auto-assign", 1, 1};
  WsScnFileItem* scan = scanItem("gel1");
  Gvrwin* doc = scan->mOpenWindow();
  ASSERT_NE(doc, nullptr);
  CommandRecord all = record(WS_CMD_INTERCHANGE_ALL, doc);
  EXPECT_EQ(ws_interchange_command(&all), -1);
  CommandRecord autoassign = record(WS_CMD_AUTO_ASSIGN, doc);
  EXPECT_EQ(ws_auto_assign_command(&autoassign), -1);
  CommandRecord configure = record(WS_CMD_CONFIGURE_SUBWINDOWS, doc);
  press_on_subwin_dialog({0});
  EXPECT_EQ(ws_configure_subwindows_command(&configure), 0);  // a version node above no experiment
  CommandRecord none = record(WS_CMD_INTERCHANGE, nullptr);
  EXPECT_EQ(ws_interchange_command(&none), -1);
  EXPECT_EQ(messages(), (std::vector<std::string>{"'Interchange All Images' may only be used on matchsets.",
                                                  "Too few windows for 'Auto-assign'"}));
}

TEST_F(ItemCommands, ASecondCopyOfAShownDocumentTakesItsPlace) {
  WsScnFileItem* first = scanItem("gel1");
  Gvrwin* doc = first->mOpenWindow();
  ASSERT_NE(doc, nullptr);
  Gvrwin* tile = doc->group->mMember(0);
  WsScnFileItem* second = scanItem("gel1");
  EXPECT_EQ(second->mOpenWindow(), doc);
  EXPECT_EQ(tile->mGetSlot(SLOT_CURRENT)->item, second);
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_SCAN, 0), 1);
}

TEST_F(ItemCommands, MoveLinesListTheFileDocumentsOfATreeWithoutLineBreaks) {
  WsScnFileItem* a = scanItem("gel1");
  a->mSetDirectory("/data");
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::tmpfile(), &std::fclose);
  ASSERT_TRUE(f);
  ws_root_item()->mWriteMoveLine(f.get());
  std::rewind(f.get());
  char text[256] = {};
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f.get());
  EXPECT_EQ(std::string(text, n), "  : /data                         : " + a->mDisplayName() + "  ");
}

}  // namespace

TEST_F(ItemCommands, ConfigureSubWindowsRetilesTheGroupAndShowsTheDocumentsFiles) {
  WsScnFileItem* scan = scanItem("gel1");
  Gvrwin* doc = scan->mOpenWindow();
  ASSERT_NE(doc, nullptr);
  WindowGroup* group = doc->group;
  Wsitem* version = scan->mGetParent();
  version->mClearFlags(WS_MOD_LIGHT, false);
  CommandRecord configure = record(WS_CMD_CONFIGURE_SUBWINDOWS, doc);

  // Closed: nothing changes.
  press_on_subwin_dialog({0});
  EXPECT_EQ(ws_configure_subwindows_command(&configure), 0);
  EXPECT_EQ(group->mCount(), 1);
  EXPECT_FALSE(version->mGetFlagWord() & WS_MOD_LIGHT);

  // The part's button counts its one file; 2 x 3 then Apply: the first
  // sub-window shows the scan, the others are empty.
  press_on_subwin_dialog({SUBWIN_QUICK_2X3, SUBWIN_APPLY});
  EXPECT_EQ(ws_configure_subwindows_command(&configure), 0);
  EXPECT_TRUE(commands.alerts.empty()) << commands.alerts[0].message;
  ASSERT_EQ(group->mCount(), 6);
  EXPECT_EQ(group->rows * 10 + group->columns, 23);
  EXPECT_EQ(group->mMember(0)->mGetSlot(SLOT_CURRENT)->item, scan);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(group->mMember(i)->mGetSlot(SLOT_CURRENT)->item, nullptr) << i;
  EXPECT_TRUE(version->mGetFlagWord() & WS_MOD_LIGHT);
  EXPECT_EQ(plat::headless::pendingInput(), 0u);
}
