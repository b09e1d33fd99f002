// The missing-file locator on a small tree of its own: open items first,
// then the recorded path (the wrong kind refused, another identifier asked
// about), then the "File not found" alert whose automatic search walks set
// roots, stays on their file system, out of links and trash folders, and
// offers the copies in order; Skip, Remove and Cancel. Its alerts on the
// toolkit.
#include "workset/items/missing_file_locator.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "panels/scroll_bars.h"
#include "platform/dialogs.h"
#include "testing/alert_steps.h"
#include "testing/panel_fixture.h"
#include "testing/scratch_mount.h"
#include "testing/scripted_locator.h"
#include "workset/items/file_item.h"
#include "workset/items/item_types.h"
#include "workset/items/wsitem.h"
#include "workset/tests/workset_fixture.h"

namespace {

// Files of the test are text: "<kind> <id>", read by these identify hooks
// (the real kinds live above the workset).
template <int32_t Kind>
DetectResult text_id(const char* directory, const char* file_name) {
  DetectResult r;
  const std::string text = wstest::read_file(std::string(directory) + "/" + file_name);
  // The space after the number is part of the prefix, so a file "12 42" is not read as kind 1. A
  // file that does not begin with number and space gives back the default result with no
  // identifier set.
  const std::string prefix = std::to_string(Kind) + " ";
  if (text.rfind(prefix, 0) != 0) return r;
  r.type = Kind;
  // The parse starts right behind the prefix: "<kind> 42" gives 42. Text without digits there
  // gives 0 rather than an error.
  r.image_id = std::strtoull(text.c_str() + prefix.size(), nullptr, 10);
  return r;
}

// An open item of a kind with an identifier; its file need not exist.
class OpenImage : public WsFileItem {
 public:
  OpenImage(int32_t type, const std::string& directory, const std::string& name, uint64_t id)
      : WsFileItem(type, 0, directory, name, 0), id_(id) {}
  uint64_t mGetImageId() const override { return id_; }

 private:
  uint64_t id_;
};

// Dates the search's copies are told apart by (noon, so that no time zone
// moves the day).
constexpr time_t kOlder = 1583409600;  // 05-Mar-2020 12:00 UTC
// This lies 366 days after kOlder (31622400 seconds), so the printed dates differ in day and year
// and either one shows which copy a row stands for.
constexpr time_t kNewer = 1615032000;  // 06-Mar-2021 12:00 UTC

// Fixture that runs the locator on files of a scratch tree and takes the user's answers from a
// script. SetUp registers the identify hooks, the scripted prompts and the scratch root as the
// search root. A test then writes files, fills the script and calls the locator, and afterwards
// reads from the prompts what was asked, offered and refused.
class Locator : public wstest::WorksetTest {
 protected:
  void SetUp() override {
    WorksetTest::SetUp();
    ws_type_set_identify_hook(WS_KIND_SCAN, &text_id<WS_KIND_SCAN>);
    ws_type_set_identify_hook(WS_KIND_FILTERED, &text_id<WS_KIND_FILTERED>);
    ws_type_set_identify_hook(WS_KIND_GAUSSIAN, &text_id<WS_KIND_GAUSSIAN>);
    // The locator is handed the address of a fixture member, so TearDown has to take it back
    // before the fixture is destroyed.
    locator_set_prompts(&prompts);
    // With the scratch tree as the one root, a search meets just the files a test wrote. The exact
    // candidate lists and directory records below depend on that.
    locator_set_search_roots({dir.root()});
  }
  void TearDown() override {
    locator_set_search_roots({});
    locator_set_prompts(nullptr);
    WorksetTest::TearDown();
  }

 public:
  // Writes a file that text_id can read and sets its access and modification times, since the
  // search sorts by date and prints it. It returns the full path, so a case can create a file and
  // pass it as the recorded path in one expression.
  std::string file(const std::string& name, int32_t kind, uint64_t id, time_t modified = kNewer) {
    const std::string path = dir.write(name, std::to_string(kind) + " " + std::to_string(id));
    const utimbuf times{modified, modified};
    ::utime(path.c_str(), &times);
    return path;
  }

  // Public, like file() and dir, because the case lambdas reach them through a Locator reference,
  // and a test class derived from the fixture may not use protected members that way.
  ScriptedLocator prompts;
  wstest::Scratch dir;
};

constexpr const char* kNote = "If you load this file the member 'gel01' will be unmatched.\n\n";
constexpr const char* kMismatch = "The ID of file does not match what was expected.\n\n";

// Each case gets a fresh script and a fresh locator, runs one lookup and compares the path, the
// refusals and the questions. The empty list of asked alerts at the end of each round shows that
// the lookup was settled before the "File not found" stage.
TEST_F(Locator, OpenItemsAndTheRecordedPathComeBeforeAnyAlert) {
  struct Case {
    const char* name;
    std::function<std::string(Locator&, MissingFileLocator&)> run;
    std::string expected;  // with the tree's root for "@"
    std::vector<std::string> refused;
    std::vector<std::string> questions;  // the details of the Yes/No questions
  };
  const std::string root = dir.root();
  const Case cases[] = {
      {"an open scan with the id, under another path",
       [](Locator& t, MissingFileLocator& l) {
         // The attached item belongs to the tree, and the clean-up at the end of each round
         // deletes it along with the root's other children.
         auto* open = new OpenImage(WS_KIND_SCAN, t.dir.root() + "/open", "moved.scn", 42);
         open->mAttachToRoot(false);
         return l.mLocateScan("/gone/gel01.scn", 42, nullptr);
       },
       "@/open/moved.scn", {}, {}},
      {"an open filtered image at the recorded path",
       [](Locator& t, MissingFileLocator& l) {
         // No file is written at this path and the lookup passes no identifier, so the answer can
         // come just from comparing the open item's directory and name with the recorded path.
         auto* open = new OpenImage(WS_KIND_FILTERED, t.dir.root() + "/open", "gel01.gim", 7);
         open->mAttachToRoot(false);
         return l.mLocateFilteredImageByPath(t.dir.root() + "/open/gel01.gim", nullptr);
       },
       "@/open/gel01.gim", {}, {}},
      {"a filtered image where the scan was",
       [](Locator& t, MissingFileLocator& l) {
         // The identifier 42 is right and the kind is wrong. The kind decides: the file is
         // refused, and the lookup ends with an empty path instead of going on to the alert.
         return l.mLocateScan(t.file("gels/gel01.scn", WS_KIND_FILTERED, 42), 42, nullptr);
       },
       "", {"@/gels/gel01.scn"}, {}},
      {"another id with a note: Yes",
       [](Locator& t, MissingFileLocator& l) {
         t.prompts.confirms = {true};
         l.mSetMismatchNote(kNote);
         return l.mLocateScan(t.file("gels/gel01.scn", WS_KIND_SCAN, 43), 42, nullptr);
       },
       "@/gels/gel01.scn", {}, {std::string(kMismatch) + kNote + "Load file anyway?"}},
      {"another id without a note is asked too",
       [](Locator& t, MissingFileLocator& l) {
         t.prompts.confirms = {true};
         return l.mLocateScan(t.file("gels/gel01.scn", WS_KIND_SCAN, 43), 42, nullptr);
       },
       "@/gels/gel01.scn", {}, {std::string(kMismatch) + "Load file anyway?"}},
      {"another id, No: the alternate path",
       [](Locator& t, MissingFileLocator& l) {
         // The No rejects the recorded file with identifier 43, and the lookup goes on to the
         // alternate path. That file carries 42 and is taken without a second question, although
         // its name differs from the recorded one.
         t.prompts.confirms = {false};
         l.mSetMismatchNote(kNote);
         l.mSetAlternatePath(t.file("alt/renamed.scn", WS_KIND_SCAN, 42));
         return l.mLocateScan(t.file("gels/gel01.scn", WS_KIND_SCAN, 43), 42, nullptr);
       },
       "@/alt/renamed.scn", {}, {std::string(kMismatch) + kNote + "Load file anyway?"}},
      {"the first search directory with the name and the id",
       [](Locator& t, MissingFileLocator& l) {
         // Directory "one" has the name with identifier 9, "two" has the identifier under another
         // extension, and "three" and "four" both fit. "three" wins because it was added before
         // "four".
         t.file("one/gel01.scn", WS_KIND_SCAN, 9);
         t.file("two/gel01.gim", WS_KIND_SCAN, 42);
         t.file("three/gel01.scn", WS_KIND_SCAN, 42);
         t.file("four/gel01.scn", WS_KIND_SCAN, 42);
         // The alternate file is of the wrong kind. Unlike a wrong kind at the recorded path it is
         // passed over silently, which is why this case expects no refusal.
         l.mSetAlternatePath(t.file("alt/gel01.scn", WS_KIND_FILTERED, 42));
         for (const char* d : {"one", "two", "three", "four"}) l.mAddSearchDirectory(t.dir.root() + "/" + d);
         return l.mLocateScan("/gone/gel01.scn", 42, nullptr);
       },
       "@/three/gel01.scn", {}, {}},
  };
  // Turns "@/open/moved.scn" into the tree's root followed by "/open/moved.scn". An empty text
  // stays empty, so "nothing found" can be written as "".
  auto rooted = [&](std::string text) {
    if (!text.empty() && text[0] == '@') text = root + text.substr(1);
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts = ScriptedLocator{};
    MissingFileLocator locator;
    EXPECT_EQ(c.run(*this, locator), rooted(c.expected));
    std::vector<std::string> refused;
    for (const std::string& r : c.refused) refused.push_back(rooted(r));
    EXPECT_EQ(prompts.refused, refused);
    if (!refused.empty()) {
      EXPECT_EQ(prompts.refused_details[0], "Could not read file.\n\nThis is not a 'Raw 2-D Image'.");
    }
    std::vector<std::string> questions;
    for (const LocatorQuestion& q : prompts.offered) questions.push_back(q.detail);
    EXPECT_EQ(questions, c.questions);
    EXPECT_TRUE(prompts.asked.empty());
    while (Wsitem* child = ws_root_item()->mChildAt(0)) ws_delete_item(child);
    // Files and open items both go before the next case. An item left open with identifier 42
    // would answer the later lookups of scan 42 before their files were looked at.
    std::filesystem::remove_all(dir.root());
    std::filesystem::create_directories(dir.root());
  }
}

// Both items carry identifier 42, so a lookup that compared identifiers without the kind could
// return the wrong one. The lookups by path are held to the same rule: the filtered image's path
// gives nothing when a scan is asked for.
TEST_F(Locator, TheOpenItemLookupsKeepToTheirKind) {
  auto* scan = new OpenImage(WS_KIND_SCAN, "/lab", "gel01.scn", 42);
  auto* image = new OpenImage(WS_KIND_FILTERED, "/lab", "gel01.gim", 42);
  scan->mAttachToRoot(false);
  image->mAttachToRoot(false);
  EXPECT_EQ(MissingFileLocator::sFindOpenScan(42), scan);
  EXPECT_EQ(MissingFileLocator::sFindOpenFilteredImage(42), image);
  EXPECT_EQ(MissingFileLocator::sFindOpenGaussianImage(42), nullptr);
  EXPECT_EQ(MissingFileLocator::sFindOpenScan(43), nullptr);
  EXPECT_EQ(MissingFileLocator::sFindOpenScanByPath("/lab/gel01.scn"), scan);
  EXPECT_EQ(MissingFileLocator::sFindOpenScanByPath("/lab/gel01.gim"), nullptr);
  EXPECT_EQ(MissingFileLocator::sFindOpenFilteredImageByPath("/lab/gel01.gim"), image);
  ws_delete_item(scan);
  ws_delete_item(image);
}

TEST_F(Locator, TheSearchOffersCopiesWithTheIdInOrder) {
  file("a/gel01.scn", WS_KIND_SCAN, 42, kNewer);
  file("b/gel01 copy.sbk", WS_KIND_SCAN, 42, kNewer);
  file("c/old.scn", WS_KIND_SCAN, 42, kOlder);
  file("c/other.scn", WS_KIND_SCAN, 7);
  file("c/gel01.gim", WS_KIND_FILTERED, 42);
  // Kind and identifier would fit, but the extension is not one the search reads for scans, so
  // this file appears in neither the candidates nor the rows. The same goes for the .gim file
  // above.
  file("c/notes.txt", WS_KIND_SCAN, 42);
  prompts.answers = {LOCATOR_AUTOMATIC};
  // Rows count from 0, so 1 picks the second row. The backup stands in row 0 and old.scn in row 1,
  // which gives the path expected below.
  prompts.chosen_rows = {1};
  MissingFileLocator locator;
  const std::string found = locator.mLocateScan("/gone/gel01.scn", 42, nullptr);
  EXPECT_EQ(found, dir.root() + "/c/old.scn");
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].message, "File not found");
  EXPECT_EQ(prompts.asked[0].detail,
            "File 'gel01.scn' could not be found in\nfolder '/gone'.\n\nIt may have been moved or renamed from "
            "outside this application.\nSelect automatic search (this may take several minutes)\nor search for "
            "the file manually.\n");
  // Every file of the kind's extensions was read; by id, then backups,
  // then the older first.
  std::vector<std::string> order;
  for (const LocatorCandidate& c : locator.mCandidates()) order.push_back(c.path.substr(dir.root().size()));
  // other.scn leads because 7 sorts before 42. Among the three with 42 the .sbk backup comes first
  // despite its newer date, then old.scn of 2020, then gel01.scn of 2021.
  EXPECT_EQ(order, (std::vector<std::string>{"/c/other.scn", "/b/gel01 copy.sbk", "/c/old.scn", "/a/gel01.scn"}));
  ASSERT_EQ(prompts.row_lists.size(), 1u);
  const std::string r = dir.root();
  // Only the copies with identifier 42 become rows. Names are padded to the longest, the 14
  // characters of "gel01 copy.sbk", plus two spaces, so each date starts at column 16, counted
  // from 0.
  EXPECT_EQ(prompts.row_lists[0],
            (std::vector<std::string>{"gel01 copy.sbk  06-Mar-2021  " + r + "/b",
                                      "old.scn         05-Mar-2020  " + r + "/c",
                                      "gel01.scn       06-Mar-2021  " + r + "/a"}));
  ASSERT_EQ(prompts.offered.size(), 1u);
  EXPECT_EQ(prompts.offered[0].message, "Select correct file");
}

TEST_F(Locator, TheSearchWithoutIdTakesTheNameInAnyCase) {
  struct Case {
    const char* name;
    std::vector<std::string> files;  // scans named and readable ("-": no id)
    std::vector<bool> confirms;
    std::string expected;
    const char* refusal;
  };
  const Case cases[] = {
      {"one copy, taken", {"x/GEL01.SCN", "y/gel02.scn"}, {true}, "/x/GEL01.SCN", nullptr},
      {"one copy, declined", {"x/gel01.scn"}, {false}, "", nullptr},
      {"unreadable copies are no match", {"x/gel01.scn-"}, {}, "", "No compatible file found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir.root());
    std::filesystem::create_directories(dir.root());
    for (std::string f : c.files) {
      const bool unreadable = f.back() == '-';
      if (unreadable) f.pop_back();
      // This text has no kind number in front, so text_id finds nothing in it. The name alone then
      // does not make the file a match.
      if (unreadable) dir.write(f, "not a scan");
      else file(f, WS_KIND_SCAN, 5);
    }
    prompts = ScriptedLocator{};
    // A declined or empty search leads back to the alert, and the scripted Skip ends the lookup
    // there. When the copy is accepted the second answer stays unused.
    prompts.answers = {LOCATOR_AUTOMATIC, LOCATOR_SKIP};
    prompts.confirms = c.confirms;
    MissingFileLocator locator;
    locator.mAllowSkip(true);
    const std::string found = locator.mLocateScanByPath("/gone/gel01.scn", nullptr);
    EXPECT_EQ(found, c.expected.empty() ? std::string() : dir.root() + c.expected);
    if (!c.confirms.empty()) {
      ASSERT_EQ(prompts.offered.size(), 1u);
      EXPECT_EQ(prompts.offered[0].message, "File found.");
      EXPECT_EQ(prompts.offered[0].detail, "Compatible file was found:\n'" + dir.root() + "/x/" +
                                               std::filesystem::path(c.files[0]).filename().string() +
                                               "'\n\nDo you want to load this file?");
    }
    // The refusal appears when the search found nothing usable. A copy that was found and then
    // declined adds none.
    EXPECT_EQ(prompts.refused, c.refusal ? std::vector<std::string>{c.refusal} : std::vector<std::string>{});
    // Not found in the end: skipped.
    EXPECT_EQ(locator.mWasSkipped(), c.expected.empty());
  }
}

TEST_F(Locator, SkipRemoveAndClosingTheAlert) {
  struct Case {
    const char* name;
    bool skip, remove;
    std::vector<int> answers;
    std::vector<bool> confirms;
    bool skipped, removed, cancelled;
    std::size_t alerts;
  };
  // Skip and a confirmed Remove return an empty path and set their flag, while closing the alert
  // throws. A No to the removal leads back to the alert, hence two alerts in that case. Skip
  // counts as a close when it was not allowed.
  const Case cases[] = {
      {"skip", true, true, {LOCATOR_SKIP}, {}, true, false, false, 1},
      {"remove, confirmed", true, true, {LOCATOR_REMOVE}, {true}, false, true, false, 1},
      {"remove, No: asked again, then skip", true, true, {LOCATOR_REMOVE, LOCATOR_SKIP}, {false}, true, false, false,
       2},
      {"skip where it was not offered ends as a close", false, true, {LOCATOR_SKIP}, {}, false, false, true, 1},
      {"closed", true, true, {}, {}, false, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts = ScriptedLocator{};
    prompts.answers = c.answers;
    prompts.confirms = c.confirms;
    MissingFileLocator locator;
    locator.mAllowSkip(c.skip);
    locator.mAllowRemove(c.remove);
    // The exception is caught and noted so that the flags and the number of alerts can still be
    // checked for the cases that end in a cancel.
    bool cancelled = false;
    try {
      EXPECT_EQ(locator.mLocateGaussianImage("/gone/gel05.gsp", 9, false, nullptr), "");
    } catch (const CTLCanceledException&) {
      cancelled = true;
    }
    EXPECT_EQ(cancelled, c.cancelled);
    EXPECT_EQ(locator.mWasSkipped(), c.skipped);
    EXPECT_EQ(locator.mWasRemoved(), c.removed);
    ASSERT_EQ(prompts.asked.size(), c.alerts);
    EXPECT_EQ(prompts.asked[0].allow_skip, c.skip);
    EXPECT_EQ(prompts.asked[0].allow_remove, c.remove);
    for (const LocatorQuestion& q : prompts.offered) {
      EXPECT_EQ(q.message, "Confirm delete member?");
      EXPECT_EQ(q.detail, "/gone/gel05.gsp");
    }
  }
}

TEST_F(Locator, AManualChoiceMustBeOfTheKind) {
  const std::string wrong = file("usb/gel05.gsp", WS_KIND_FILTERED, 9);
  const std::string other = file("usb/gel05 b.gsp", WS_KIND_GAUSSIAN, 10);
  const std::string right = file("usb/gel05 c.gsp", WS_KIND_GAUSSIAN, 9);
  // Three manual rounds: the first file is of the wrong kind and is refused, the second has
  // identifier 10 and is declined, the third has 9 and is taken unasked. Each failure returns to
  // the alert, so three alerts and a single question are expected.
  prompts.answers = {LOCATOR_MANUAL, LOCATOR_MANUAL, LOCATOR_MANUAL};
  prompts.files = {wrong, other, right};
  prompts.confirms = {false};
  MissingFileLocator locator;
  EXPECT_EQ(locator.mLocateGaussianImage("/gone/gel05.gsp", 9, true, nullptr), right);
  EXPECT_EQ(prompts.asked.size(), 3u);
  EXPECT_EQ(prompts.refused, std::vector<std::string>{wrong});
  EXPECT_EQ(prompts.refused_details, std::vector<std::string>{"Could not read file.\n\nThis is not a 'Gaussian Image'."});
  ASSERT_EQ(prompts.offered.size(), 1u);
  EXPECT_EQ(prompts.offered[0].message, other);
  // The dialog title names the recorded file in every round, not the one chosen before.
  EXPECT_EQ(prompts.dialog_titles, std::vector<std::string>(3, "Browse For gel05.gsp"));
  EXPECT_EQ(prompts.dialog_kinds, std::vector<int32_t>(3, WS_KIND_GAUSSIAN));
}

TEST_F(Locator, TheWalkKeepsOutOfLinksAndTrash) {
  file("gels/keep/gel01.scn", WS_KIND_SCAN, 42);
  file(".Trash-1000/files/gel01.scn", WS_KIND_SCAN, 42);
  file("home/.local/share/Trash/files/gel01.scn", WS_KIND_SCAN, 42);
  // A link back up the tree would walk it for ever.
  ASSERT_EQ(::symlink(dir.root().c_str(), (dir.root() + "/gels/loop").c_str()), 0);
  prompts.answers = {LOCATOR_AUTOMATIC};
  prompts.confirms = {true};
  MissingFileLocator locator;
  EXPECT_EQ(locator.mLocateScan("/gone/gel01.scn", 42, nullptr), dir.root() + "/gels/keep/gel01.scn");
  // Three files carry identifier 42, but two lie in trash folders. One match is left, so the
  // search ends in the Yes/No question answered above.
  ASSERT_EQ(locator.mMatches().size(), 1u);
  ASSERT_EQ(prompts.searches.size(), 1u);
  // The directories entered are checked as well, since the result alone would look the same if the
  // walk had gone through the trash and dropped its files later.
  for (const std::string& entered : prompts.searches[0]) {
    EXPECT_EQ(entered.find("Trash"), std::string::npos) << entered;
    EXPECT_EQ(entered.find("loop"), std::string::npos) << entered;
  }
}

TEST_F(Locator, TheWalkStaysOnTheRootsFileSystem) {
  const std::string mount = dir.mkdir("media");
  ScratchMount scratch(mount, 64);
  if (!scratch.mounted()) GTEST_SKIP() << scratch.why();
  // Written after the mount is in place, so that the file lands on the other file system. Written
  // earlier it would be hidden beneath the mount.
  file("media/gel01.scn", WS_KIND_SCAN, 42);
  file("local/gel01.scn", WS_KIND_SCAN, 42);
  prompts.answers = {LOCATOR_AUTOMATIC};
  prompts.confirms = {true};
  MissingFileLocator locator;
  EXPECT_EQ(locator.mLocateScan("/gone/gel01.scn", 42, nullptr), dir.root() + "/local/gel01.scn");
  // The file on the mount is not even a candidate: the walk did not enter it, rather than sorting
  // its file out afterwards.
  EXPECT_EQ(locator.mCandidates().size(), 1u);
}

TEST_F(Locator, ACancelEndsTheWholeSearchAndAsksAgain) {
  // The second root holds no file: a cancel that only ended the first
  // root's walk would let the search go on to its matches.
  TempDir second("locator2");
  std::filesystem::create_directories(second.root() + "/empty");
  file("a/gel01.scn", WS_KIND_SCAN, 42);
  file("b/x.scn", WS_KIND_SCAN, 1);
  locator_set_search_roots({dir.root(), second.root()});
  prompts.answers = {LOCATOR_AUTOMATIC, LOCATOR_AUTOMATIC};
  // The one entry applies to the first search and lets it enter a single directory. The second
  // search has no entry and runs to its end.
  prompts.cancel_after = {1};
  prompts.confirms = {true};
  MissingFileLocator locator;
  EXPECT_EQ(locator.mLocateScan("/gone/gel01.scn", 42, nullptr), dir.root() + "/a/gel01.scn");
  ASSERT_EQ(prompts.searches.size(), 2u);
  // Stopped on entering the first root's second directory.
  EXPECT_EQ(prompts.searches[0], std::vector<std::string>{dir.root() + "/a"});
  EXPECT_EQ(prompts.searches[1], (std::vector<std::string>{dir.root() + "/a", dir.root() + "/b"}));
  // Back to "File not found" after the cancel; only the second search
  // offered what it found.
  EXPECT_EQ(prompts.asked.size(), 2u);
  ASSERT_EQ(prompts.offered.size(), 1u);
  EXPECT_EQ(prompts.offered[0].message, "File found.");
}

// The default prompts on the toolkit's alert and the open dialog.
class LocatorPanel : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    scrollbar_install_hooks();
    alert_install_hooks();
    plat::clearDialogScript();
    plat::clearDialogRecords();
  }
  void TearDown() override {
    plat::clearDialogScript();
    // The hooks live outside the fixture, so the alert's entries are replaced by empty ones before
    // the base class tears down, and later tests do not inherit them.
    toolkit_dialog_hooks() = ToolkitDialogHooks{};
    PanelTest::TearDown();
  }
};

TEST_F(LocatorPanel, TheAlertOffersItsButtonsInOrder) {
  LocatorPrompts prompts;
  LocatorQuestion q;
  q.message = "File not found";
  q.detail = "File 'gel05.gsp' could not be found";
  q.allow_skip = true;
  q.allow_remove = true;
  atest::Shown shown;
  // The click is arranged before mAsk is called, because mAsk does not return until the alert is
  // answered. Offset 3 is the fourth button, Remove.
  atest::note_then(&shown, [] { plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + 3)); });
  EXPECT_EQ(prompts.mAsk(q), LOCATOR_REMOVE);
  EXPECT_EQ(shown.message, q.message);
  EXPECT_EQ(shown.detail, q.detail);
  EXPECT_EQ(shown.icon, ALERT_ICON_INFO);
  EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Automatic", "Manual", "Skip", "Remove"}));
  plat::headless::runUntilIdle();

  // Without Skip, Remove is the third button.
  q.allow_skip = false;
  atest::Shown plain;
  // Offset 2 was Skip in the alert before and is Remove here. The answer must therefore follow the
  // buttons actually shown, not a fixed position.
  atest::note_then(&plain, [] { plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + 2)); });
  EXPECT_EQ(prompts.mAsk(q), LOCATOR_REMOVE);
  EXPECT_EQ(plain.buttons, (std::vector<std::string>{"Automatic", "Manual", "Remove"}));
  plat::headless::runUntilIdle();

  plat::DialogAnswer answer;
  answer.ok = true;
  answer.directory = "/lab/usb";
  answer.names = {"gel05.gsp"};
  plat::scriptDialogAnswer(answer);
  // The scripted directory and name come back joined by a slash as one path.
  EXPECT_EQ(prompts.mChooseFile("Browse For gel05.gsp", "", WS_KIND_GAUSSIAN), "/lab/usb/gel05.gsp");
  ASSERT_EQ(plat::dialogRecords().size(), 1u);
  const plat::OpenFileRequest& request = plat::dialogRecords()[0].open;
  EXPECT_EQ(request.title, "Browse For gel05.gsp");
  std::vector<std::string> filters;
  for (const plat::FileFilter& f : request.filters) filters.push_back(f.name);
  // The filter of the requested kind stands first and the one for all files last.
  EXPECT_EQ(filters, (std::vector<std::string>{"Gaussian Image files", "Gel Scan files", "Filtered Image files",
                                               "Master Image files", "All files (*.*)"}));
}

TEST_F(LocatorPanel, TheCopiesAreAQueryWithTheirRows) {
  LocatorPrompts prompts;
  LocatorQuestion q;
  q.message = "Select correct file";
  q.detail = "All the files shown have the correct internal identifier.";
  atest::Shown shown;
  // Rows of the choice list have identifiers counted from the list's own, so adding 1 to the first
  // row's gives the second. mChooseRow reports that row as 1, counted from 0.
  constexpr int32_t kSecondRow = static_cast<int32_t>(ALERT_ID_CHOICE_LIST) + MSL_FIRST_ROW + 1;
  atest::note_then(&shown, [] { plat::headless::click(atest::middle_of(kSecondRow)); });
  EXPECT_EQ(prompts.mChooseRow(q, {"gel01.sbk  05-Mar-2020  /lab", "gel01.scn  06-Mar-2021  /lab"}), 1);
  EXPECT_EQ(shown.message, q.message);
  EXPECT_EQ(shown.icon, ALERT_ICON_QUERY);
  plat::headless::runUntilIdle();
}

// What a process that nobody answers was asked.
struct UnansweredNotes {
  std::vector<std::string> messages, details;
};
// The note hook is a plain function that cannot carry a pointer to a test's own data, so the notes
// live in a static object. It outlasts a test and has to be emptied before use.
UnansweredNotes& unanswered_notes() {
  static UnansweredNotes notes;
  return notes;
}
void note_unanswered(const char* message, const char* detail) {
  // A null text is stored as an empty one, because a std::string must not be built from a null
  // pointer. Both lists also stay the same length.
  unanswered_notes().messages.push_back(message ? message : "");
  unanswered_notes().details.push_back(detail ? detail : "");
}

// A screen nobody can answer closes the alert: the opening is cancelled
// with the file named, and no dialog is opened.
TEST_F(LocatorPanel, WhereNobodyCanAnswerTheOpeningIsCancelled) {
  unanswered_notes() = {};
  panel_set_unanswered_note(&note_unanswered);
  locator_set_search_roots({"/nonexistent"});
  MissingFileLocator locator;
  // This directory is tried before the alert and yields nothing, so the lookup still reaches the
  // question nobody answers.
  locator.mAddSearchDirectory("/lab/gels");
  EXPECT_THROW(locator.mLocateGaussianImage("/gone/gel05.gsp", 42, false, nullptr), CTLCanceledException);
  locator_set_search_roots({});
  panel_set_unanswered_note(nullptr);
  // Exactly one alert is expected: the cancel leaves the lookup at once instead of asking again.
  // The assertion also guards the access to the first detail below.
  ASSERT_EQ(unanswered_notes().messages, std::vector<std::string>{"File not found"});
  EXPECT_NE(unanswered_notes().details[0].find("'gel05.gsp'"), std::string::npos) << unanswered_notes().details[0];
  EXPECT_TRUE(plat::dialogRecords().empty());
}

}  // namespace
