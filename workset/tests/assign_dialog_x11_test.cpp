// The "Assign to Window" dialog as a user sees it: the gels of the workset
// under their column titles, the one already shown in a window in another
// colour.
#include <gtest/gtest.h>

#include <memory>

#include "panels/multi_select_list.h"
#include "testing/panel_x11_fixture.h"
#include "workset/items/item_commands.h"
#include "workset/tests/workset_fixture.h"

TEST_F(X11Test, AssignDialogListsTheGelsOfTheWorkset) {
  GV_SKIP_WITHOUT_X11();
  wstest::WorksetEnv env;
  env.install();
  WsFileItem* a = wstest::attached(WS_KIND_SCAN, "liver control");
  WsFileItem* b = wstest::attached(WS_KIND_SCAN, "liver treated");
  a->mSetDescription("2-D gel, silver stain");
  b->mSetDescription("2-D gel,   Coomassie");
  {
    auto dialog = std::make_unique<AssignDialog>(ws_root_item(), nullptr);
    dialog->mShow(PNL_OPEN_MODELESS);
    serve(800);
    plat::Surface shot = screenshot("assign_dialog");
    ASSERT_GT(shot.width(), 0);
    ASSERT_EQ(dialog->mRows().size(), 2u);
    ASSERT_NE(dialog->mList(), nullptr);
    EXPECT_EQ(dialog->mList()->mRowCount(), 2);
    EXPECT_NE(pnl_find(dialog->mGetRecord(), AssignDialog::kFrameIdent), nullptr);
  }
  env.uninstall();
}
