// The open, save and folder dialogs drawn as our own panels, driven headless
// over a scratch folder: what they list, what clicks, keys and typed paths
// return, and how they cancel.
#include "window/dialogs/panel_file_dialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/dialogs.h"
#include "platform/png_writer.h"
#include "platform/system.h"
#include "platform/system_error.h"
#include "platform/x11_backend.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "testing/xvfb.h"
#include "window/dialogs/file_dialogs.h"
#include "window/graphics/text.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_lifecycle.h"

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// The tests of this fixture start on a fresh scratch folder with dialogs switched on for headless
// use. A dialog call returns when the dialog has closed, so input is queued beforehand through
// then() and runs inside that call. What the steps see is stored in locals and compared
// afterwards, or checked on the spot.
class PanelDialogs : public WindowTest {
 protected:
  wtest::CommandFixture fx;
  TempDir scratch{"window"};
  std::string dir;

  void SetUp() override {
    WindowTest::SetUp();
    dir = scratch.root();
    // Tests count on this content: with the type *.gel it lists as "..", three folders and three
    // files, seven entries in all.
    for (const char* d : {"sub", "Alpha", "zeta", ".git"}) fs::create_directory(scratch.path(d));
    for (const char* f : {"b.gel", "A.gel", "c.gel", "scan.tif", "notes.txt", ".hidden.gel", "sub/d.gel",
                          "sub/e.gel"})
      write_file_text(scratch.path(f), "x");
    // Registering is not enough in a headless run: unless dialogs are switched on they are
    // cancelled at once. A scripted answer left over would be returned in place of a dialog, so
    // the script is cleared too.
    panel_file_dialogs_register();
    plat::clearDialogScript();
    plat::setDialogsInteractive(true);
  }
  // Switch and script outlive the test, so both are put back before the window layer is taken
  // down.
  void TearDown() override {
    plat::setDialogsInteractive(false);
    plat::clearDialogScript();
    WindowTest::TearDown();
  }

  // A step run once the dialog waits for input. Input it queues comes after
  // everything queued before, so each step queues the next one last.
  static void then(std::function<void()> step) { plat::headless::call(std::move(step)); }

  // Null while no dialog is open, so the helpers below are for use inside a step.
  static pnl* panel() { return panel_file_dialog_panel(); }
  static pel* el(int ident) { return pnl_find(panel(), ident); }
  // An empty string stands for a missing element as well as for one without a text.
  static std::string text(int ident) {
    pel* e = el(ident);
    return e && e->text ? e->text : "";
  }
  // Gives screen coordinates, which is what the headless mouse calls are fed with here. The
  // element has to exist.
  static plat::Point centre(int ident) {
    pel* e = el(ident);
    return screen_point(panel()->window, (e->rect.first.x + e->rect.last.x) / 2,
                        (e->rect.first.y + e->rect.last.y) / 2);
  }
  // The texts of the rows that show an entry.
  static Names rows() {
    Names out;
    for (int i = 0; i < FDLG_ROWS; ++i)
      if (!text(FDLG_ROW_FIRST + i).empty()) out.push_back(text(FDLG_ROW_FIRST + i));
    return out;
  }
  static int row_of(const std::string& name) {
    for (int i = 0; i < FDLG_ROWS; ++i)
      if (text(FDLG_ROW_FIRST + i) == name) return FDLG_ROW_FIRST + i;
    // The failure is recorded, yet an ident still comes back, so the click goes to some row and
    // the later steps can run and close the dialog.
    ADD_FAILURE() << "no row shows " << name;
    return FDLG_ROW_FIRST;
  }
  static void click(int ident) { plat::headless::click(centre(ident)); }
  // The key is held from before the click until after it; 0 means no key.
  static void click_row(const std::string& name, int modifier_key = 0) {
    if (modifier_key) plat::headless::keyDown(modifier_key);
    plat::headless::click(centre(row_of(name)));
    if (modifier_key) plat::headless::keyUp(modifier_key);
  }
  static void open_row(const std::string& name) { plat::headless::doubleClick(centre(row_of(name))); }
  static void type_line(const std::string& s) {
    plat::headless::text(s);
    plat::headless::key(plat::vk::Return);
  }

  // A dialog starts with the first type, here *.gel. The second takes two patterns parted by a
  // semicolon.
  plat::OpenFileRequest open_request(bool multiple = false) const {
    plat::OpenFileRequest r;
    r.title = "Open Gels";
    r.filters = {{"Gels", "*.gel"}, {"Images", "*.tif;*.gel"}, {"All files", "*.*"}};
    r.initialDirectory = dir;
    r.multiple = multiple;
    return r;
  }
};

TEST(FileDialogPatterns, MatchGlobsWithoutRegardToCase) {
  // A pattern has to cover the whole name, so *.gel refuses a.gel.bak, and ? takes exactly one
  // character: scan1.tif fits scan?.tif, scan12.tif does not. *.* also takes README, which has no
  // dot, and an empty list takes anything. Blanks round the semicolon are ignored, and characters
  // such as $ and ( are compared as they are.
  struct Case {
    const char* patterns;
    const char* name;
    bool match;
  } cases[] = {
      {"*.gel", "a.gel", true},        {"*.gel", "A.GEL", true},         {"*.gel", "a.gel.bak", false},
      {"*.tif;*.gel", "x.gel", true},  {" *.tif ; *.gel ", "x.gel", true}, {"*.tif;*.gel", "x.txt", false},
      {"*.*", "README", true},         {"", "anything", true},           {"scan?.tif", "scan1.tif", true},
      {"scan?.tif", "scan12.tif", false}, {"$(rm -rf x)", "$(rm -rf x)", true}, {"`ls`", "a", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(file_dialog_matches(c.patterns, c.name), c.match) << c.patterns << " / " << c.name;
}

TEST_F(PanelDialogs, ListsFoldersThenFilesOfTheChosenTypeWithoutHiddenOnes) {
  std::vector<FileDialogEntry> list;
  std::string error;
  ASSERT_TRUE(file_dialog_list(dir, "*.gel", false, &list, &error));
  Names names;
  for (const FileDialogEntry& e : list) names.push_back(e.name + (e.folder ? "/" : ""));
  EXPECT_EQ(names, (Names{"../", "Alpha/", "sub/", "zeta/", "A.gel", "b.gel", "c.gel"}));
  // The list is filled anew by each call: its front was ".." a moment ago, so a result added
  // behind the old one would fail here.
  ASSERT_TRUE(file_dialog_list("/", "", true, &list, &error));
  EXPECT_TRUE(list.empty() || list.front().name != "..");  // nothing above the root

  Names first, second;
  then([&] {
    first = rows();
    plat::writePng(::testing::TempDir() + "gelvara_open_dialog.png",
                   plat::headless::windowPixels(panel()->window->win->handle, true));
    EXPECT_EQ(text(FDLG_TYPE), "Gels");
    EXPECT_EQ(text(FDLG_FOLDER), dir);
    EXPECT_EQ(panel()->title.value_or("<none>"), "Open Gels");
    click(FDLG_TYPE);  // the next type: images
    // Queued as a step of its own so that it runs after the click has been handled; a read right
    // after click() would still see the old list.
    then([&] {
      second = rows();
      EXPECT_EQ(text(FDLG_TYPE), "Images");
      plat::headless::key(plat::vk::Escape);
    });
  });
  // Runs the dialog together with the steps queued above, and returns once Escape has closed it.
  plat::DialogAnswer a = plat::dialogs().openFiles(open_request());
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(first, (Names{"..", "Alpha", "sub", "zeta", "A.gel", "b.gel", "c.gel"}));
  EXPECT_EQ(second, (Names{"..", "Alpha", "sub", "zeta", "A.gel", "b.gel", "c.gel", "scan.tif"}));
  EXPECT_EQ(panel(), nullptr);  // closed
}

TEST_F(PanelDialogs, ClickedFilesAreOpenedInTheOrderChosen) {
  struct Case {
    const char* name;
    std::function<void()> clicks;
    Names expected;
  } cases[] = {
      {"control adds and removes",
       [] {
         // Traced: c, then c A, then c A b. The second click on A takes it out and leaves c b, and
         // the last one puts it at the end: c b A.
         click_row("c.gel");
         click_row("A.gel", plat::vk::Control);
         click_row("b.gel", plat::vk::Control);
         click_row("A.gel", plat::vk::Control);
         plat::headless::pause(1000);  // not a double click
         click_row("A.gel", plat::vk::Control);
       },
       {"c.gel", "b.gel", "A.gel"}},
      {"shift takes the range from the last click", [] {
         // The range starts at the clicked c and runs up to A, and the names come back in that
         // direction, not in the order of the list.
         click_row("c.gel");
         click_row("A.gel", plat::vk::Shift);
       },
       {"c.gel", "b.gel", "A.gel"}},
      {"a plain click starts again", [] {
         click_row("c.gel");
         click_row("b.gel", plat::vk::Control);
         click_row("A.gel");
       },
       {"A.gel"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The call below passes no folder, so the dialog starts in the default one.
    skel_set_default_directory(dir);
    FileFilterList filters{{{"Gels", "*.gel"}}, 0};
    plat::Rgb chosen_face{}, plain_face{};
    then([&] {
      c.clicks();
      // The pixels are read in a second step, after the clicks have taken effect and before the
      // accept button closes the panel.
      then([&] {
        // Chosen rows show the highlight; others stay white.
        plat::Surface s = plat::headless::windowPixels(panel()->window->win->handle);
        // A pixel near the right edge of the row and just above its lower edge, with y turned
        // because the surface counts from the top.
        auto face = [&](int ident) {
          pel* e = el(ident);
          return s.pixel(e->rect.last.x - 3, s.height() - 1 - (e->rect.first.y + 2), plat::defaultPalette());
        };
        chosen_face = face(row_of(c.expected.back()));
        plain_face = face(row_of("sub"));
        click(FDLG_ACCEPT);
      });
    });
    std::unique_ptr<OpenRequestList> set(skel_open_file_dialog("Open", &filters, OFD_MULTIPLE));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->directory, dir);
    Names got;
    for (const OpenRequest& r : set->requests) got.push_back(r.file_name);
    EXPECT_EQ(got, c.expected);
    EXPECT_EQ(chosen_face, wtest::tagColor(235));
    EXPECT_EQ(plain_face, wtest::tagColor(217));
  }
}

TEST_F(PanelDialogs, TypedPathsAreTakenOnReturn) {
  // The field directory is what follows the scratch folder in the answer. A case with ok false
  // ends by Escape, and its other expected values are not looked at.
  struct Case {
    const char* name;
    std::function<void(const std::string&)> input;
    bool ok;
    std::string directory;
    Names names;
    bool multiple = true;
  } cases[] = {
      {"a file in the folder", [](const std::string&) { type_line("b.gel"); }, true, "", {"b.gel"}},
      {"a full path elsewhere",
       [](const std::string& d) { type_line(d + "/sub/e.gel"); }, true, "/sub", {"e.gel"}},
      {"a folder is entered, then a file in it",
       [](const std::string&) {
         // Return on a folder's name enters it and empties the input. The dialog stays open, so
         // the next line waits for a step of its own, when the new list is there.
         type_line("sub");
         then([] {
           EXPECT_EQ(rows(), (Names{"..", "d.gel", "e.gel"}));
           EXPECT_EQ(text(FDLG_NAME), "");
           type_line("d.gel");
         });
       },
       true, "/sub", {"d.gel"}},
      {"quoted names in the order typed",
       [](const std::string&) { type_line("\"c.gel\" \"A.gel\""); }, true, "", {"c.gel", "A.gel"}},
      {"one quoted name where only one may be chosen",
       [](const std::string&) { type_line("\"my gel.gel\" \"A.gel\""); }, true, "", {"my gel.gel"}, false},
      {"a pattern lists what matches",
       [](const std::string&) {
         // A typed pattern takes the place of the type's patterns for files, while the folders
         // stay listed.
         type_line("*.txt");
         then([] {
           EXPECT_EQ(rows(), (Names{"..", "Alpha", "sub", "zeta", "notes.txt"}));
           plat::headless::key(plat::vk::Escape);
         });
       },
       false, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    then([&] { c.input(dir); });
    // Where one name may be chosen the first quoted one is taken and A.gel is dropped. No file
    // called my gel.gel was made, and it is returned all the same; the request does not set
    // mustExist.
    plat::DialogAnswer a = plat::dialogs().openFiles(open_request(c.multiple));
    EXPECT_EQ(a.ok, c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(a.directory, dir + c.directory);
    EXPECT_EQ(a.names, c.names);
  }
}

TEST_F(PanelDialogs, AMissingFileIsRefusedWhenItMustExist) {
  plat::OpenFileRequest r = open_request();
  r.mustExist = true;
  std::string message;
  then([&] {
    // Refused means that the dialog stays open with a message, so the next step has to end it with
    // Escape.
    type_line("nothere.gel");
    then([&] {
      message = text(FDLG_MESSAGE);
      plat::headless::key(plat::vk::Escape);
    });
  });
  EXPECT_FALSE(plat::dialogs().openFiles(r).ok);
  EXPECT_EQ(message, "\"" + dir + "/nothere.gel\" does not exist.");

  // Asked about, the answer decides.
  r.mustExist = false;
  r.promptCreate = true;
  // No leaves the dialog open with the typed name still in its input, so a second Return asks
  // again and Yes accepts it: two boxes for one name.
  plat::headless::answerNextMessageBox(plat::answer::No);
  plat::headless::answerNextMessageBox(plat::answer::Yes);
  then([&] {
    type_line("new.gel");
    then([&] { plat::headless::key(plat::vk::Return); });
  });
  plat::DialogAnswer a = plat::dialogs().openFiles(r);
  ASSERT_EQ(plat::headless::messageBoxes().size(), 2u);
  EXPECT_EQ(plat::headless::messageBoxes()[0].text, "\"" + dir + "/new.gel\" does not exist.\nCreate it?");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.names, Names{"new.gel"});
}

TEST_F(PanelDialogs, DoubleClicksEnterFoldersGoUpAndOpenFiles) {
  Names inside, back;
  std::string folder;
  // Each level waits until the folder before it is listed. Rows are looked up by name when a step
  // runs, so a double click asked for too soon would search the old list.
  then([&] {
    open_row("sub");
    then([&] {
      inside = rows();
      folder = text(FDLG_FOLDER);
      open_row("..");
      then([&] {
        back = rows();
        open_row("b.gel");
      });
    });
  });
  plat::DialogAnswer a = plat::dialogs().openFiles(open_request());
  EXPECT_EQ(inside, (Names{"..", "d.gel", "e.gel"}));
  EXPECT_EQ(folder, dir + "/sub");
  EXPECT_EQ(back, (Names{"..", "Alpha", "sub", "zeta", "A.gel", "b.gel", "c.gel"}));
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.directory, dir);
  EXPECT_EQ(a.names, Names{"b.gel"});
}

TEST_F(PanelDialogs, CancelEscapeAndCloseAnswerCancelled) {
  using Ask = std::function<plat::DialogAnswer()>;
  plat::SaveFileRequest save;
  save.initialDirectory = dir;
  save.fileName = "out.gel";
  plat::FolderRequest folder;
  folder.initialDirectory = dir;
  std::vector<std::pair<const char*, Ask>> dialogs = {
      {"open", [&] { return plat::dialogs().openFiles(open_request()); }},
      {"save", [&] { return plat::dialogs().saveFile(save); }},
      {"folder", [&] { return plat::dialogs().chooseFolder(folder); }},
  };
  // Three dialogs times three ways make nine runs.
  std::vector<std::pair<const char*, std::function<void()>>> ways = {
      {"Cancel", [] { click(FDLG_CANCEL); }},
      {"Escape", [] { plat::headless::key(plat::vk::Escape); }},
      {"close", [] { plat::headless::close(panel()->window->win->handle); }},
  };
  for (auto& [dialog, ask] : dialogs)
    for (auto& [way, action] : ways) {
      SCOPED_TRACE(std::string(dialog) + " " + way);
      // Before C++20 a lambda cannot capture a structured binding, so the action is reached
      // through a plain reference.
      auto& act = action;
      then([&] {
        click_row("sub");  // a choice made first is not taken
        act();
      });
      plat::DialogAnswer a = ask();
      EXPECT_FALSE(a.ok);
      EXPECT_TRUE(a.names.empty());
      EXPECT_EQ(panel(), nullptr);
    }
}

TEST_F(PanelDialogs, AnUnreadableFolderShowsTheMessageAndTheDialogGoesOn) {
  std::string locked = scratch.path("locked");
  fs::create_directory(locked);
  ::chmod(locked.c_str(), 0);
  std::string message, folder;
  Names still, inside;
  then([&] {
    // Root reads any folder, so there the folder goes away instead.
    if (::geteuid() == 0) fs::remove(locked);
    // The folder was listed when the dialog opened, so its row is still there even where the
    // folder has just been removed.
    open_row("locked");
    then([&] {
      message = text(FDLG_MESSAGE);
      folder = text(FDLG_FOLDER);
      still = rows();
      open_row("sub");
      then([&] {
        inside = rows();
        click(FDLG_CANCEL);
      });
    });
  });
  EXPECT_FALSE(plat::dialogs().openFiles(open_request()).ok);
  ::chmod(locked.c_str(), 0700);
  fs::remove(locked);
  // The search from position 0 with a result of 0 is a test for a prefix, as the reason that
  // follows comes from the system.
  EXPECT_EQ(message.rfind("\"" + locked + "\" cannot be read: ", 0), 0u) << message;
  // The two quotes and the fixed words take 19 characters, so more than 20 beyond the path leaves
  // at least two for the reason.
  EXPECT_GT(message.size(), locked.size() + 20);  // with the system's reason
  EXPECT_EQ(folder, dir);
  // Eight rows: the way up, Alpha, locked, sub, zeta and three gels. The failed attempt leaves the
  // old list and folder in place.
  EXPECT_EQ(still.size(), 8u);
  EXPECT_EQ(inside, (Names{"..", "d.gel", "e.gel"}));

  // A start folder that is gone: the message, and the way up.
  plat::OpenFileRequest r = open_request();
  r.initialDirectory = scratch.path("gone");
  Names up;
  then([&] {
    message = text(FDLG_MESSAGE);
    // The row ".." is offered even for a folder that cannot be read, and leads to its parent.
    open_row("..");
    then([&] {
      up = rows();
      click(FDLG_CANCEL);
    });
  });
  EXPECT_FALSE(plat::dialogs().openFiles(r).ok);
  EXPECT_EQ(message, "\"" + scratch.path("gone") + "\" cannot be read: " + plat::errorText(ENOENT));
  EXPECT_EQ(up, (Names{"..", "Alpha", "sub", "zeta", "A.gel", "b.gel", "c.gel"}));
}

TEST_F(PanelDialogs, TheFolderChooserListsFoldersAndReturnsTheOneChosen) {
  struct Case {
    const char* name;
    std::function<void()> input;
    std::string chosen;
  } cases[] = {
      {"the start folder", [] { plat::headless::key(plat::vk::Return); }, ""},
      {"a clicked folder", [] {
         // One click chooses the folder without entering it, and the accept button returns it.
         click_row("zeta");
         click(FDLG_ACCEPT);
       },
       "/zeta"},
      {"a typed folder is entered first", [] {
         plat::headless::text("/sub");  // the input holds the folder's path
         plat::headless::key(plat::vk::Return);
         then([] {
           // The folder holds two gels, but this dialog lists folders alone, which leaves just the
           // way up. The first Return entered the typed folder and the second chooses it.
           EXPECT_EQ(rows(), Names{".."});
           plat::headless::key(plat::vk::Return);
         });
       },
       "/sub"},
      {"a folder entered by double click", [] {
         open_row("Alpha");
         then([] { click(FDLG_ACCEPT); });
       },
       "/Alpha"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Names listed;
    then([&] {
      listed = rows();
      c.input();
    });
    // The result is the test's to delete. The chosen folder is in directory and no files are
    // returned, so count is 0.
    OpenRequestList* set = skel_select_directory("Where the gels are", nullptr, dir.c_str());
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->directory, dir + c.chosen);
    EXPECT_EQ(set->count, 0);
    delete set;
    EXPECT_EQ(listed, (Names{"..", "Alpha", "sub", "zeta"}));
  }
}

TEST_F(PanelDialogs, TheSaveDialogOffersTheNameAndKeepsItAcrossFolders) {
  plat::SaveFileRequest r;
  r.title = "Save Gel";
  r.initialDirectory = dir;
  r.fileName = "out.gel";
  r.filters = {{"Gels", "*.gel"}};
  std::string offered, missing;
  then([&] {
    offered = text(FDLG_NAME);
    open_row("sub");
    then([&] {
      EXPECT_EQ(text(FDLG_NAME), "out.gel");
      // Seven keys for the seven characters of out.gel, which the change of folder left in the
      // input. The 14 further down take away /nowhere/x.gel, which the refusal left there.
      for (int i = 0; i < 7; ++i) plat::headless::key(plat::vk::Back);
      type_line("/nowhere/x.gel");
      then([&] {
        // The message names the missing folder and not the file: a file to be saved may be new,
        // but its folder has to exist.
        missing = text(FDLG_MESSAGE);
        for (int i = 0; i < 14; ++i) plat::headless::key(plat::vk::Back);
        type_line("e.gel");  // an existing file is taken as it is
      });
    });
  });
  plat::DialogAnswer a = plat::dialogs().saveFile(r);
  EXPECT_EQ(offered, "out.gel");
  EXPECT_EQ(missing, "\"/nowhere\" does not exist.");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.directory, dir + "/sub");
  EXPECT_EQ(a.names, Names{"e.gel"});
}

TEST_F(PanelDialogs, LongListsArePagedByButtonsKeysAndTheWheel) {
  for (int i = 0; i < 30; ++i) write_file_text(scratch.path("f" + std::to_string(100 + i) + ".gel"), "x");
  // 1 up, 3 folders, 33 files.
  std::vector<std::string> pages;
  std::vector<bool> up_disabled;
  // Notes the page text, the first row shown and whether paging up is disabled. front() needs a
  // filled row, which ".." provides even in the empty Alpha.
  auto note = [&] {
    pages.push_back(text(FDLG_PAGE_TEXT) + " " + rows().front());
    up_disabled.push_back(el(FDLG_PAGE_UP)->state & PEL_DISABLED);
  };
  then([&] {
    note();
    plat::writePng(::testing::TempDir() + "gelvara_open_dialog_long.png",
                   plat::headless::windowPixels(panel()->window->win->handle, true));
    click(FDLG_PAGE_DOWN);
    then([&] {
      note();
      // The last page is kept full: 37 entries less 12 rows make it start at 26, so further keys
      // have nowhere to go.
      plat::headless::key(plat::vk::Next);
      plat::headless::key(plat::vk::Next);  // no further than the last page
      then([&] {
        note();
        // One wheel step of 120 goes up three rows, from 26 to 23. The page button clicked next
        // goes back twelve, to 11.
        plat::headless::wheel(centre(FDLG_ROW_FIRST), 120);
        then([&] {
          note();
          click(FDLG_PAGE_UP);
          then([&] {
            note();
            plat::headless::key(plat::vk::Down);
            plat::headless::key(plat::vk::Down);
            plat::headless::key(plat::vk::Return);  // Down chose "Alpha"; Return enters it
            then([&] {
              note();
              click(FDLG_CANCEL);
            });
          });
        });
      });
    });
  });
  EXPECT_FALSE(plat::dialogs().openFiles(open_request()).ok);
  // Entries 1 to 7 are the way up, three folders and A, b, c, so entry 8 is f100 and entry 13 is
  // f105. Alpha is empty: its list fits on one page, so the page text is blank and paging up is
  // disabled.
  EXPECT_EQ(pages, (Names{"1-12 of 37 ..", "13-24 of 37 f105.gel", "26-37 of 37 f118.gel",
                          "23-34 of 37 f115.gel", "11-22 of 37 f103.gel", " .."}));
  EXPECT_EQ(up_disabled, (std::vector<bool>{true, false, false, false, false, true}));
}

// Every text and icon of the dialog has its room: the folder field shows
// the whole path, the rows lie one below the other each as high as its icon,
// the page count and the type button show their texts whole, beside the
// list and not over its last row.
TEST_F(PanelDialogs, EveryTextAndIconHasItsRoom) {
  for (int i = 0; i < 15; ++i) write_file_text(scratch.path("gel " + std::to_string(100 + i) + ".gel"), "x");
  plat::OpenFileRequest request = open_request();
  // Put in front, so that the dialog opens with this long name. Its patterns also take scan.tif:
  // the way up, three folders, 18 gels and the scan make the 23 of the page text.
  request.filters.insert(request.filters.begin(), {"Tagged Image File Format scans and gels", "*.tif;*.gel"});
  auto text_width = [](int ident) {
    pel* e = el(ident);
    return gfx_text_width(pel::mGetFont(e), e->text ? e->text : "");
  };
  // Both ends of a rect belong to it, hence the + 1: from 10 to 19 is 10 wide.
  auto width = [](int ident) { return el(ident)->rect.last.x - el(ident)->rect.first.x + 1; };
  auto height = [](int ident) { return el(ident)->rect.last.y - el(ident)->rect.first.y + 1; };
  then([&] {
    plat::writePng(gvtest::testOutputPath("open_dialog_headless.png"),
                   plat::headless::windowPixels(panel()->window->win->handle, true));
    EXPECT_EQ(text(FDLG_FOLDER), dir);
    EXPECT_GE(width(FDLG_FOLDER), text_width(FDLG_FOLDER)) << "the folder is cut";
    const IconImage* icon = icon_image(icon_number("FolderIcon"));
    ASSERT_NE(icon, nullptr);
    for (int i = 0; i < FDLG_ROWS; ++i) {
      SCOPED_TRACE(i);
      const int row = FDLG_ROW_FIRST + i;
      EXPECT_GE(height(row), icon->height);
      EXPECT_GE(height(row), gfx_font_height(pel::mGetFont(el(row))));
      if (i > 0) {
        // As y counts upwards, a row lies clear below the one before it when its last y is less
        // than the other's first y.
        EXPECT_LT(el(row)->rect.last.y, el(row - 1)->rect.first.y) << "rows overlap";
      }
    }
    EXPECT_EQ(text(FDLG_PAGE_TEXT), "1-12 of 23");
    const pel* last = el(FDLG_ROW_FIRST + FDLG_ROWS - 1);
    EXPECT_LT(el(FDLG_PAGE_TEXT)->rect.last.y, last->rect.first.y) << "the page count lies on the last row";
    EXPECT_GE(width(FDLG_PAGE_TEXT), text_width(FDLG_PAGE_TEXT));
    EXPECT_GE(height(FDLG_PAGE_TEXT), gfx_font_height(pel::mGetFont(el(FDLG_PAGE_TEXT))));
    EXPECT_EQ(text(FDLG_TYPE), "Tagged Image File Format scans and gels");
    EXPECT_GE(width(FDLG_TYPE), text_width(FDLG_TYPE)) << "the type is cut";
    EXPECT_GE(height(FDLG_TYPE), gfx_font_height(pel::mGetFont(el(FDLG_TYPE)))) << "the type is clipped";
    plat::headless::key(plat::vk::Escape);
  });
  EXPECT_FALSE(plat::dialogs().openFiles(request).ok);
}

// Names outside ASCII: the rows and the folder show them as the program's
// texts (what cp1252 lacks as its escape), and what is chosen, clicked or
// typed, comes back as the file system's own bytes.
TEST_F(PanelDialogs, NamesOutsideAsciiShowAsTextsAndComeBackAsTheyAre) {
  // The literal is split after the escape because d and c are hex digits and would be read as part
  // of it.
  const std::string folder = "M\xC3\xA4" "dchen";                          // "Mädchen"
  const std::string gel = "\xC3\xA4\xC3\xB6\xC3\xBC \xE2\x80\x93 \xCE\xB2.gel";  // "äöü – β.gel"
  // The same name as the panel shows it, with one byte for each umlaut and for the dash, and
  // [U+03B2] for the Greek letter. Rows are found by this form, while the answer holds the UTF-8
  // bytes of gel.
  const std::string gel_shown = "\xE4\xF6\xFC \x96 [U+03B2].gel";
  fs::create_directory(scratch.path(folder));
  write_file_text(scratch.path(folder + "/" + gel), "x");
  plat::OpenFileRequest request = open_request();
  request.initialDirectory = scratch.path(folder);
  Names shown;
  std::string folder_shown;
  then([&] {
    shown = rows();
    folder_shown = text(FDLG_FOLDER);
    click_row(gel_shown);
    click(FDLG_ACCEPT);
  });
  plat::DialogAnswer a = plat::dialogs().openFiles(request);
  EXPECT_EQ(shown, (Names{"..", gel_shown}));
  EXPECT_EQ(folder_shown, dir + "/M\xE4" "dchen");
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.directory, scratch.path(folder));
  EXPECT_EQ(a.names, (Names{gel}));

  // Typed as it shows: the same file.
  then([&] { type_line(gel_shown); });
  // The escape typed as plain text leads back to the real letter, so the answer has the same bytes
  // as after the click.
  a = plat::dialogs().openFiles(request);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.names, (Names{gel}));
}

TEST_F(PanelDialogs, AScriptedAnswerWinsAndHeadlessDialogsOnlyRunWhenSwitchedOn) {
  plat::DialogAnswer scripted;
  scripted.ok = true;
  scripted.directory = "/scripted";
  scripted.names = {"x.gel"};
  plat::scriptDialogAnswer(scripted);
  // No step is queued. Dialogs are still switched on here, so if the script were not asked first a
  // panel would open and wait.
  plat::DialogAnswer a = plat::dialogs().openFiles(open_request());
  EXPECT_EQ(a.directory, "/scripted");

  plat::setDialogsInteractive(false);
  EXPECT_FALSE(plat::dialogs().chooseFolder({}).ok);  // cancelled at once, no panel
  EXPECT_EQ(plat::headless::pendingInput(), 0u);
  // Switching off leaves the registration in place; the dialogs are just not asked.
  EXPECT_NE(plat::interactiveDialogs(), nullptr);
}

}  // namespace

// On a real display the registered dialog answers without any script: a
// private Xvfb, keys typed into it by xdotool.
class X11Test : public WindowTest {
 protected:
  gvtest::Xvfb xvfb;
  // False when xdotool is missing or Xvfb did not start. The tests then skip, and TearDown() has
  // nothing to undo. The reason in why is for the second case.
  bool started = false;
  std::string why;
  void SetUp() override {
    if (!gvtest::haveProgram("xdotool")) return;
    started = xvfb.start(1280, 1024, &why);
    if (!started) return;
    // The window layer's state is the headless tests'; only the screen differs.
    WindowTest::SetUp();
    // Comes after the base SetUp(), so that this backend is the one in use while the test runs.
    plat::installBackend(std::make_unique<plat::X11Backend>(xvfb.display()));
  }
  void TearDown() override {
    if (!started) return;
    WindowTest::TearDown();
    // The backend is shared by the whole program, so the headless one is put back for the tests
    // that follow.
    plat::headless::install();
  }
};

TEST_F(X11Test, TheFolderChooserTakesTypedKeysOnARealDisplay) {
  if (!gvtest::haveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed (scripts/install-deps installs it)";
  if (!started) GTEST_SKIP() << "Xvfb cannot start: " << why;
  TempDir scratch{"window"};
  fs::create_directory(scratch.path("sub"));
  panel_file_dialogs_register();
  plat::clearDialogScript();
  // The typed folder is entered by the first Return and chosen by the
  // second; Escape follows so that lost keys end the dialog instead of
  // leaving it waiting.
  gvtest::Background driver;
  // chooseFolder() does not return before the dialog closes, so the keys come from a second
  // process started beforehand. The input already holds the start folder's path, and typing /sub
  // completes it.
  ASSERT_TRUE(driver.start({"sh", "-c",
                            "sleep 2; xdotool type /sub; xdotool key Return; sleep 1; xdotool key Return;"
                            " sleep 3; xdotool key Escape"},
                           xvfb.display()));
  plat::FolderRequest r;
  r.initialDirectory = scratch.root();
  plat::DialogAnswer a = plat::dialogs().chooseFolder(r);
  driver.stop();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.directory, scratch.path("sub"));
}

// The Open dialog on a real display, as xwd sees the screen.
TEST_F(X11Test, TheOpenDialogOnARealDisplay) {
  if (!gvtest::haveProgram("xdotool") || !gvtest::haveProgram("xwd"))
    GTEST_SKIP() << "xdotool or xwd is not installed (scripts/install-deps installs them)";
  if (!started) GTEST_SKIP() << "Xvfb cannot start: " << why;
  TempDir scratch{"window"};
  fs::create_directory(scratch.path("sub"));
  for (int i = 0; i < 15; ++i) write_file_text(scratch.path("gel " + std::to_string(100 + i) + ".gel"), "x");
  panel_file_dialogs_register();
  plat::clearDialogScript();
  const std::string shot = scratch.path("screen.xwd");
  gvtest::Background driver;
  // Looks for the dialog's title up to 100 times, 0.1 seconds apart, and takes the picture half a
  // second later. The second Escape, after three more seconds, ends the dialog if the first was
  // lost.
  ASSERT_TRUE(driver.start({"sh", "-c",
                            "for i in $(seq 100); do xdotool search --onlyvisible --name 'Open Gels' && break;"
                            " sleep 0.1; done; sleep 0.5; xwd -root -silent -out '" + shot +
                                "'; xdotool key Escape; sleep 3; xdotool key Escape"},
                           xvfb.display()));
  plat::OpenFileRequest r;
  r.title = "Open Gels";
  r.filters = {{"Gels", "*.gel"}, {"All files", "*.*"}};
  r.initialDirectory = scratch.root();
  EXPECT_FALSE(plat::dialogs().openFiles(r).ok);
  driver.stop();
  plat::Surface screen = gvtest::readXwd(shot);
  ASSERT_GT(screen.width(), 0) << "no screenshot";
  plat::writePng(gvtest::testOutputPath("open_dialog_x11.png"), screen);
}

TEST_F(PanelDialogs, TheOwnerIsHeldOffWhileTheDialogRuns) {
  Gvrwin* owner = window(10, 10, 300, 200);
  // The dialog call below is given no owner, so the window to be held off has to be the active one
  // first.
  skel_set_active_window(owner, false);
  ASSERT_EQ(skel_active_window(), owner);
  skel_set_default_directory(dir);
  FileFilterList filters{{{"Gels", "*.gel"}}, 0};
  // Starts as true, so that the check for false also fails if the step did not run.
  bool owner_enabled = true;
  then([&] {
    owner_enabled = plat::isEnabled(owner->win->handle);
    plat::headless::click(screen_point(owner, 50, 50));  // dropped
    then([&] { open_row("c.gel"); });
  });
  std::unique_ptr<OpenRequestList> set(skel_open_file_dialog("Open", &filters, 0));
  ASSERT_NE(set, nullptr);
  ASSERT_EQ(set->count, 1);
  EXPECT_EQ(set->requests[0].file_name, "c.gel");
  EXPECT_FALSE(owner_enabled);
  // The hold ends with the dialog: the owner takes input again once the call has returned.
  EXPECT_TRUE(plat::isEnabled(owner->win->handle));
  EXPECT_EQ(panel(), nullptr);
}
