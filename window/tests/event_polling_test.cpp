// Polls and waits of the event loop, unique identifiers, counted blocks and
// the function-table listings of the developer commands.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/headless.h"
#include "window/event_polling.h"
#include "window/event_pump.h"
#include "window/skmenu/skmenu.h"
#include "window/startup.h"
#include "window/tests/command_test_util.h"

TEST(EventPolling, QuitIsRememberedAndWaitsFollowTheBackendClock) {
  plat::headless::install({1000, 800});
  skel_poll_reset();
  gfx_set_quit_state(0);
  EXPECT_EQ(skel_poll_events(10, 5), -1);
  EXPECT_EQ(skel_poll_value(), 0);

  uint64_t start = plat::headless::now();
  skel_wait_seconds(0, true);
  EXPECT_EQ(plat::headless::now(), start);
  skel_wait_seconds(2, true);
  EXPECT_GE(plat::headless::now(), start + 2000);
  skel_wait_seconds(1, false);
  EXPECT_GE(plat::headless::now(), start + 3000);

  skel_quit();
  EXPECT_EQ(skel_poll_events(1, 0), -2);
  gfx_set_quit_state(0);
  EXPECT_EQ(skel_poll_events(1, 0), -2) << "a quit is remembered";
  skel_poll_reset();
  EXPECT_EQ(skel_poll_events(1, 0), -1);
}

TEST(EventPolling, UniqueIdsAndBlobs) {
  uint64_t a = skel_unique_id(), b = skel_unique_id();
  EXPECT_LE((b >> 15) - (a >> 15), 1u);
  EXPECT_GT(a >> 15, 1600000000000ull);  // milliseconds since 1970

  FunBlob blob{0, nullptr};
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  FunByteBlock src{bytes, 5};
  fun_copy_blob(&blob, &src);
  ASSERT_EQ(blob.length, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blob.block), 5), std::string("\1\2\3\4\5"));
  FunByteBlock empty{bytes, 0};
  fun_copy_blob(&blob, &empty);
  EXPECT_EQ(blob.length, 0);
  EXPECT_EQ(blob.block, nullptr);
}

TEST(EventPolling, FunctionTableListings) {
  wtest::CommandFixture f;
  char pattern[] = "/tmp/gv_funtbl_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  f.shell.prefs["tmp path"] = pattern;
  static FunctionTableEntry rows[] = {{117, nullptr, 0, 0, 0}, {126, nullptr, 0, 0, 0}};
  fun_table_register(rows, 2);
  MenuDesc* bar = skmenu_main_bar();
  if (skmenu_main_menu() != bar) skmenu_init(bar);

  EXPECT_EQ(skel_cmd_function_table(nullptr), 0);
  EXPECT_EQ(skel_cmd_unknown_codes(nullptr), 0);
  auto read = [](const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(read(std::string(pattern) + "/funtbl.txt"), "Menu Text:About Gelvara\tFun Code:\t126\n");
  EXPECT_EQ(read(std::string(pattern) + "/funtbl.unk"), "117\n");
  ASSERT_EQ(f.commands.alerts.size(), 2u);
  EXPECT_EQ(f.commands.alerts[0].message, "Fun table printed.");
  EXPECT_EQ(f.commands.alerts[0].detail, std::string(pattern) + "/funtbl.txt");
  EXPECT_EQ(f.commands.alerts[1].message, "Unknowns printed.");

  f.shell.prefs["tmp path"] = std::string(pattern) + "/missing/dir";
  EXPECT_EQ(skel_cmd_unknown_codes(nullptr), -1);
  EXPECT_EQ(f.commands.alerts.back().message, "Can't write file.");
  EXPECT_EQ(f.commands.alerts.back().detail, std::string(pattern) + "/missing/dir/funtbl.unk");
}
