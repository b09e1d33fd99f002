// The save query as a user sees it under a window manager: a changed,
// checked-out document closed among several, with the buttons that answer
// for every document and the check box for others.
#include <gtest/gtest.h>

#include <memory>

#include "workset/items/file_item.h"
#include "workset/services/save_query_panel.h"
#include "testing/panel_x11_fixture.h"
// The fixture brings Xlib's macros: named here, the file is built on its own
// and they reach no other test of the binary.
#include <X11/Xlib.h>

namespace {

TEST_F(X11Test, SaveQueryOfAChangedCheckedOutDocumentAmongSeveral) {
  GV_SKIP_WITHOUT_X11();
  WsFileItem item(WS_KIND_FILTERED, 0, "Liver 12", 1, 2, 1, 0);
  item.mSetFlags(WS_MOD_DATA | WS_CHECKED_OUT);
  auto panel = std::make_unique<SaveQueryPanel>(&item, true);
  panel->mSetTitle("Close");
  panel->mShow(PNL_OPEN_MODELESS);
  serve(500);
  screenshot("save_query_checked_out_many");
  EXPECT_TRUE(panel->mIsChecked(SAVE_QUERY_ALLOW_OTHERS));
  panel->mClose();
}

}  // namespace
