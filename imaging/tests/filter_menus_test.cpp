// The filter and background commands a user reaches from the menu bar:
// Edit > Image > Filter List holds each, and the image processing's
// installer gives each its handler (filter_command_handlers_test.cpp runs
// them from there with an image in front).
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "imaging/filter_commands.h"
#include "imaging/imaging_install.h"
#include "window/services/app_services.h"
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
  for (uint32_t code : wanted) {
    EXPECT_TRUE(in_list.count(code)) << code << " is not in the Filter List";
    EXPECT_TRUE(handled.count(code)) << code << " has no handler";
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
  ws_set_imaging_services(nullptr);
}
