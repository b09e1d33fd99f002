// Polls and waits of the event loop, unique identifiers, counted blocks and
// the function-table listings of the developer commands.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "foundation/small_memory.h"
#include "platform/headless.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/startup.h"
#include "window/windows/event_polling.h"
#include "window/windows/event_pump.h"

TEST(EventPolling, QuitIsRememberedAndWaitsFollowTheBackendClock) {
  // No fixture prepares this test, so it installs the backend and clears both the quit state and
  // the remembered quit itself. A quit left by an earlier test could turn the -1 below into -2.
  plat::headless::install({1000, 800});
  skel_poll_reset();
  gfx_set_quit_state(0);
  EXPECT_EQ(skel_poll_events(10, 5), -1);
  EXPECT_EQ(skel_poll_value(), 0);

  // Waits are measured on the backend's clock in milliseconds. Zero seconds must not move it at
  // all; 2 seconds and then 1 more must bring it to at least start + 2000 and start + 3000.
  uint64_t start = plat::headless::now();
  skel_wait_seconds(0, true);
  EXPECT_EQ(plat::headless::now(), start);
  skel_wait_seconds(2, true);
  EXPECT_GE(plat::headless::now(), start + 2000);
  skel_wait_seconds(1, false);
  EXPECT_GE(plat::headless::now(), start + 3000);

  // Clearing the gfx quit state is not enough once a poll has seen the quit: the poll keeps its
  // own memory of it, which skel_poll_reset clears.
  skel_quit();
  EXPECT_EQ(skel_poll_events(1, 0), -2);
  gfx_set_quit_state(0);
  EXPECT_EQ(skel_poll_events(1, 0), -2) << "a quit is remembered";
  skel_poll_reset();
  EXPECT_EQ(skel_poll_events(1, 0), -1);
}

TEST(EventPolling, UniqueIdsAndBlobs) {
  uint64_t a = skel_unique_id(), b = skel_unique_id();
  // The bits above the low 15 hold a millisecond time. Two calls in a row may fall on either side
  // of a tick, so a difference of 0 or 1 passes; a step backwards would wrap to a huge unsigned
  // number and fail.
  EXPECT_LE((b >> 15) - (a >> 15), 1u);
  EXPECT_GT(a >> 15, 1600000000000ull);  // milliseconds since 1970

  FunBlob blob{0, nullptr};
  const uint8_t bytes[] = {1, 2, 3, 4, 5};
  FunByteBlock src{bytes, 5};
  fun_copy_blob(&blob, &src);
  ASSERT_EQ(blob.length, 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(blob.block), 5), std::string("\1\2\3\4\5"));
  // The length decides, not the pointer: a source of 0 bytes with a valid address still leaves the
  // blob with a null block.
  FunByteBlock empty{bytes, 0};
  fun_copy_blob(&blob, &empty);
  EXPECT_EQ(blob.length, 0);
  EXPECT_EQ(blob.block, nullptr);
}

TEST(EventPolling, FunctionTableListings) {
  wtest::CommandFixture f;
  // mkdtemp writes the directory's final name into this buffer, so it must be a writable array;
  // afterwards it serves as the path.
  char pattern[] = "/tmp/gv_funtbl_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  f.shell.prefs["tmp path"] = pattern;
  // Static storage keeps the rows valid after the test returns, whatever the registration holds on
  // to.
  static FunctionTableEntry rows[] = {{117, nullptr, 0, 0, 0}, {126, nullptr, 0, 0, 0}};
  fun_table_register(rows, 2);
  MenuDesc* bar = skmenu_main_bar();
  // The menu is shared by the process, so it is set up just when no earlier test has done so.
  if (skmenu_main_menu() != bar) skmenu_init(bar);

  EXPECT_EQ(skel_cmd_function_table(nullptr), 0);
  EXPECT_EQ(skel_cmd_unknown_codes(nullptr), 0);
  auto read = [](const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  // Code 126 has a menu item, whose text stands in the listing although the row's own pointer is
  // null. Code 117 has none and goes to the list of unknowns.
  EXPECT_EQ(read(std::string(pattern) + "/funtbl.txt"), "Menu Text:About Gelvara\tFun Code:\t126\n");
  EXPECT_EQ(read(std::string(pattern) + "/funtbl.unk"), "117\n");
  ASSERT_EQ(f.commands.alerts.size(), 2u);
  EXPECT_EQ(f.commands.alerts[0].message, "Fun table printed.");
  EXPECT_EQ(f.commands.alerts[0].detail, std::string(pattern) + "/funtbl.txt");
  EXPECT_EQ(f.commands.alerts[1].message, "Unknowns printed.");

  // The parent directory does not exist, so the file cannot be created; the command must return -1
  // and name the full path in its alert.
  f.shell.prefs["tmp path"] = std::string(pattern) + "/missing/dir";
  EXPECT_EQ(skel_cmd_unknown_codes(nullptr), -1);
  EXPECT_EQ(f.commands.alerts.back().message, "Can't write file.");
  EXPECT_EQ(f.commands.alerts.back().detail, std::string(pattern) + "/missing/dir/funtbl.unk");
}

namespace {

// Gives type 6 two extensions chosen by subtype, type 2 one, and other types an empty text.
// Progress calls are logged as strings in the order they arrive, so a test can check their
// sequence.
struct ExtensionCommands : wtest::FakeCommands {
  const char* mFileExtension(int32_t type, int32_t subtype) override {
    if (type == 6) return subtype == 1 ? ".1sc" : ".gel";
    if (type == 2) return ".mex";
    return "";
  }
  std::vector<std::string> progress;
  void mProgressOpen(const char* title) override { progress.push_back(title); }
  bool mProgressCount(int done, int total) override {
    progress.push_back(std::to_string(done) + "/" + std::to_string(total));
    // False lets the run go on: the graphics test below still receives its 200 counts.
    return false;
  }
  void mProgressClose() override { progress.push_back("closed"); }
};

}  // namespace

TEST(EventPolling, FilterTextOfTheFileDialogs) {
  wtest::CommandFixture f;
  ExtensionCommands commands;
  app_set_commands(&commands);
  const DlgFilterPair images[] = {{6, 0}, {6, 1}};
  // The pair of type 0 has no extension and turns the whole row into *.*, so the .gel pair beside
  // it adds nothing.
  const DlgFilterPair any[] = {{0, 0}, {6, 0}};
  const DlgFilterPair experiment[] = {{2, 0}};
  std::string long_name(200, 'd');
  const DlgFilterRow rows[] = {
      {"Images", images, 2}, {"All Files", any, 2}, {"Nothing", nullptr, 0},
      {long_name.c_str(), experiment, 1},
  };
  EXPECT_EQ(dlg_filter_text(nullptr, 0), nullptr);
  size_t length = 0;
  char* text = dlg_filter_text(rows, 4, &length);
  ASSERT_NE(text, nullptr);
  // The explicit lengths 45 and 8 are needed because the text contains NULs, at which a plain
  // conversion would stop. Names and patterns alternate, a second NUL ends the list, and the name
  // of 200 letters is cut to 127.
  std::string expected("Images\0*.gel;*.1sc\0All Files\0*.*\0Nothing\0*.*\0", 45);
  expected += std::string(127, 'd') + std::string("\0*.mex\0\0", 8);
  EXPECT_EQ(std::string(text, length), expected);
  sm_free(text, "test");

  // Patterns stop where the next would leave less than 3 characters of 1024.
  std::vector<DlgFilterPair> many(300, DlgFilterPair{6, 0});
  const DlgFilterRow big[] = {{"Many", many.data(), 300}};
  text = dlg_filter_text(big, 1, &length);
  // Skips "Many" and its NUL; the string then ends at the NUL behind the patterns.
  std::string patterns(text + 5);
  // A pattern takes 6 characters with its semicolon, so 170 of them take 1019. With the reserve of
  // 3 that is 1022, which fits 1024, while one more would need 1028.
  EXPECT_LE(patterns.size() + 3, 1024u);
  EXPECT_GT(patterns.size() + 3 + 6, 1024u) << "one more pattern would have fitted";
  EXPECT_EQ(patterns.substr(0, 11), "*.gel;*.gel");
  sm_free(text, "test");
  app_set_commands(nullptr);
}

class GraphicsSelfTest : public WindowTest {};

TEST_F(GraphicsSelfTest, TestWindowShowsShapesAndTheWindowsComeAndGo) {
  wtest::CommandFixture f;
  ExtensionCommands commands;
  app_set_commands(&commands);
  wtest::DebugCapture debug;
  int windows_before = gfx_count_descendants(gfx_root_window());
  EXPECT_EQ(skel_cmd_graphics_test(nullptr), 0);
  settle();
  EXPECT_TRUE(commands.alerts.empty()) << "Base64 round trips";
  // One entry for the title, 200 counts and one for closing. The counts run from 0, so entry 200
  // reads 199/200.
  ASSERT_EQ(commands.progress.size(), 202u);
  EXPECT_EQ(commands.progress.front(), "Window creation test");
  EXPECT_EQ(commands.progress[200], "199/200");
  EXPECT_EQ(commands.progress.back(), "closed");
  std::string log = debug.text();
  EXPECT_NE(log.find("vgi test 0  vgc "), std::string::npos);
  EXPECT_NE(log.find("vgi test 199  vgc "), std::string::npos);

  // Only the test window is left, white with green shapes and black text.
  ASSERT_EQ(gfx_count_descendants(gfx_root_window()), windows_before + 1);
  plat::Window* native = nullptr;
  for (plat::Window* w : plat::topLevelWindows())
    if (plat::title(w) == "VGI Test") native = w;
  ASSERT_NE(native, nullptr);
  plat::Surface s = plat::headless::windowPixels(native);
  int white = 0, green = 0, black = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      // The mask drops the top byte, so pixels compare by colour alone.
      uint32_t p = s.rawPixel(x, y) & 0xFFFFFF;
      white += p == 0xFFFFFF;
      green += p == 0x00B400;  // Fixed Green
      black += p == 0;
    }
  EXPECT_GT(white, s.width() * s.height() / 2);
  EXPECT_GT(green, 100);
  EXPECT_GT(black, 50);

  // A close request deletes it.
  plat::headless::close(native);
  settle();
  EXPECT_EQ(gfx_count_descendants(gfx_root_window()), windows_before);
  app_set_commands(nullptr);
}
