// The filter and background commands a user reaches from the menu bar:
// Edit > Image > Filter List holds each, the image processing's installer
// gives each its handler, and each is enabled while a scan or a gel image
// is in front, greyed without one.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "imaging/filter_commands.h"
#include "imaging/imaging_install.h"
#include "window/services/app_services.h"
#include "window/skmenu/menu_services.h"
#include "window/skmenu/skmenu.h"
#include "workset/services/scan_services.h"

namespace {

// The submenu of a title anywhere under a menu.
MenuDesc* find_submenu(MenuDesc* menu, const std::string& title) {
  if (!menu) return nullptr;
  for (int i = 0; i < menu->item_count; ++i) {
    MenuItemDesc& item = menu->items[i];
    if (skmenu_kind(&item) != MENU_POP_MENU || !item.submenu) continue;
    if (item.label && title == item.label) return item.submenu;
    if (MenuDesc* found = find_submenu(item.submenu, title)) return found;
  }
  return nullptr;
}

// What is in front, as the program's menu services answer.
struct InFront : MenuServices {
  bool window = false, scan = false, gel_image = false;
  bool mHasCurrentWindow() override { return window; }
  bool mCurrentShowsScan() override { return scan; }
  bool mCurrentShowsFiltered(int subtype) override { return gel_image && (subtype == 0 || subtype == 1); }
};

}  // namespace

TEST(FilterMenus, TheFilterListReachesEveryFilterAndBackgroundCommand) {
  MenuDesc* list = find_submenu(skmenu_main_bar(), "Filter List");
  ASSERT_NE(list, nullptr);
  std::set<uint32_t> in_list;
  for (int i = 0; i < list->item_count; ++i)
    if (list->items[i].funcode) in_list.insert(list->items[i].funcode);
  const uint32_t wanted[] = {CMD_MENU_WEIGHTED_MEAN,     CMD_MENU_MEDIAN,           CMD_MENU_POWER_MEAN,
                             CMD_MENU_CONTRA_MEAN,       CMD_MENU_ADAPTIVE,         CMD_MENU_RUBY,
                             CMD_MENU_BKGD_FLOATING_BALL, CMD_MENU_BKGD_ROLLER_BALL, CMD_MENU_BKGD_BI_DISK,
                             CMD_MENU_BKGD_VERT_DISK,    CMD_MENU_BKGD_HORIZ_DISK};
  imaging_install_services();
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  std::set<uint32_t> handled;
  for (int i = 0; i < count; ++i) handled.insert(uint32_t(rows[i].code));
  InFront front;
  menu_set_services(&front);
  for (uint32_t code : wanted) {
    EXPECT_TRUE(in_list.count(code)) << code << " is not in the Filter List";
    EXPECT_TRUE(handled.count(code)) << code << " has no handler";
    MenuItemDesc* item = skmenu_find_item(skmenu_main_bar(), code);
    ASSERT_NE(item, nullptr) << code;
    front = InFront{};
    EXPECT_EQ(skmenu_item_shown_state(item), MENU_STATE_DISABLED) << code << " without an image";
    front.window = front.scan = true;
    EXPECT_EQ(skmenu_item_shown_state(item), MENU_STATE_ENABLED) << code << " with a scan";
    front.scan = false;
    front.gel_image = true;
    EXPECT_EQ(skmenu_item_shown_state(item), MENU_STATE_ENABLED) << code << " with a gel image";
  }
  // The program's steps and the wizard's commands have handlers too.
  for (int f = IMAGE_FILTER_FIRST_SMOOTHING; f <= IMAGE_FILTER_LAST_SMOOTHING; ++f)
    for (int k = IMAGE_KERNEL_FIRST; k <= IMAGE_KERNEL_LAST; ++k) {
      EXPECT_TRUE(handled.count(uint32_t(smooth_filter_command(f, k))));
      EXPECT_TRUE(handled.count(uint32_t(filter_code_lookup(f, k))));
    }
  for (int32_t code : {CMD_RUBY_SPECKLES, CMD_REMOVE_VERT_STREAKS, CMD_REMOVE_HORIZ_STREAKS,
                       CMD_BKGD_FLOATER, CMD_BKGD_ROLLER, CMD_BKGD_BI_DISK})
    EXPECT_TRUE(handled.count(uint32_t(code))) << code;
  menu_set_services(nullptr);
  ws_set_imaging_services(nullptr);
}
