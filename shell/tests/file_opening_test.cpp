// Opening batches of files over a stand-in workset whose kinds recognise
// their files by their first word: the collected log and its one alert,
// files named as another kind, names loaded from another folder, files that
// name other files in their place, over-long names, cancelling, and the
// windows opened for what was opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "shell/file_opening.h"
#include "shell/item_list.h"
#include "shell/open_entry.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "window/services/command_services.h"
#include "window/startup/startup.h"

namespace {

// One alert as the code under test raised it, kept so that a test can compare its kind and both
// texts.
struct OpeningAlert {
  int kind;
  std::string text, detail;
};

// Records alerts instead of showing them, and plays a user who cancels once a set number of files
// is done.
class OpeningCommands : public CommandServices {
 public:
  // A null message or detail becomes an empty string, because a std::string must not be built from
  // a null pointer.
  void mAlert(int kind, const char* message, const char* detail, Gvrwin*) override {
    alerts.push_back({kind, message ? message : "", detail ? detail : ""});
  }
  // Returning true asks for a cancel. With cancel_at 2 the call with done 1 lets the batch go on
  // and the call with done 2 stops it; at the default 0 nothing is cancelled.
  bool mProgressCount(int done, int) override { return cancel_at > 0 && done >= cancel_at; }
  std::vector<OpeningAlert> alerts;
  int cancel_at = 0;
};

enum : int32_t { kScan = 6, kGaussian = 8, kTiff = 13 };

// The object that a Wsitem pointer really points to in these tests. as_item and of only relabel
// the address, so such a pointer may be handed around and cast back but never read as a Wsitem.
struct FItem {
  int32_t type;
  int16_t subtype;
  std::string dir, name;
  uint32_t flags = 0;
  // Callbacks with their owners, added by mWatch and dropped by mUnwatch; mDeleteItem calls those
  // still here when the item goes.
  std::vector<std::pair<ws_watch_callback, void*>> claims;
  Wsitem* as_item() { return reinterpret_cast<Wsitem*>(this); }
  static FItem* of(Wsitem* i) { return reinterpret_cast<FItem*>(i); }
};

// The text up to the first space or newline: "SCAN BADLOAD" gives "SCAN". With neither present,
// find_first_of gives npos and substr returns the whole text, so an empty file gives an empty
// word.
std::string first_word(const std::string& dir, const std::string& name) {
  std::string text = read_file_text(dir + "/" + name);
  return text.substr(0, text.find_first_of(" \n"));
}

// Cuts at the first dot, so gel1.gsc and gel1.tif share the stem "gel1"; a name without a dot
// comes back whole.
std::string stem(const std::string& name) { return name.substr(0, name.find('.')); }

// A workset of three kinds: scans (".gsc", files beginning "SCAN"), TIFF
// images (".tif", "TIFF") and Gaussian images (".gsp", "GSP"); a Gaussian
// file "GSP -> other.gsp" names another in its place. "BADLOAD" in a file
// makes its data fail to load.
class FakeWorkset : public FileOpenServices,
                    public DocumentShowServices,
                    public ItemListServices,
                    public FileSetServices {
 public:
  // Frees what is still loaded without calling the claims. Items that went through mDeleteItem
  // have already left the list, so none is freed twice.
  ~FakeWorkset() override {
    for (FItem* i : loaded) delete i;
  }
  std::vector<FItem*> loaded;
  // Holds the same pointers as `loaded` and owns none of them; the order is that in which the
  // windows were opened.
  std::vector<FItem*> shown;
  int deleted = 0;
  int asked = 0;
  // What mAskReload answers; a test sets it before opening a file that is already shown.
  int ask_answer = OPEN_ASK_KEEP;

  static OpenDetect kind_of(const std::string& word) {
    if (word == "SCAN") return {kScan, 2};
    if (word == "TIFF") return {kTiff, 1};
    if (word == "GSP") return {kGaussian, 1};
    return {};
  }
  // FileOpenServices
  OpenDetect mDetect(const char* dir, const char* name) override {
    return kind_of(first_word(dir, name));
  }
  // False means the type is not one of the three kinds. True with a default result means the kind
  // is known but the file is not of it, as when kScan is asked about a file beginning "TIFF".
  bool mIdentify(int32_t type, const char* dir, const char* name, OpenDetect* out) override {
    if (type != kScan && type != kTiff && type != kGaussian) return false;
    OpenDetect d = kind_of(first_word(dir, name));
    *out = d.type == type ? d : OpenDetect{};
    return true;
  }
  bool mHasOpenHook(int32_t type) override {
    return type == kScan || type == kTiff || type == kGaussian;
  }
  // The new item is in no list yet; it joins `loaded`, and so gains an owner, only when
  // mAttachToRoot is called.
  Wsitem* mOpenHook(int32_t type, int16_t subtype, const char* dir, const char* name) override {
    return (new FItem{type, subtype, dir, name, 0, {}})->as_item();
  }
  bool mRedirect(int32_t type, int16_t, const char* dir, const char* name,
                 OpenTarget* out) override {
    if (type != kGaussian) return false;
    std::string text = read_file_text(std::string(dir) + "/" + name);
    // In "GSP -> real.gsp\n" the arrow is at 4 and the newline at 15, so the name starts at 7 and
    // has 15 - 4 - 3 = 8 characters. Without a newline the length is huge and substr stops at the
    // end of the text. The target is looked for in the same folder.
    std::size_t arrow = text.find("-> ");
    if (arrow == std::string::npos) return false;
    *out = {kGaussian, 1, dir, text.substr(arrow + 3, text.find('\n', arrow) - arrow - 3)};
    return true;
  }
  uint16_t mTypeFlags(int32_t type, int16_t) override {
    return mHasOpenHook(type) ? OPEN_TF_LOADABLE : 0;
  }
  std::string mTypeName(int32_t type, int16_t) override {
    return type == kScan ? "Gel Scan" : type == kTiff ? "TIFF Image" : "Gaussian Image";
  }
  void mSetFlags(Wsitem* item, uint32_t flags) override { FItem::of(item)->flags |= flags; }
  void mAttachToRoot(Wsitem* item) override { loaded.push_back(FItem::of(item)); }
  void mLoadData(Wsitem* item) override {
    FItem* i = FItem::of(item);
    // The marker may stand anywhere in the file, so "SCAN BADLOAD" is still recognised as a scan
    // and fails only here, after its item has been made.
    if (read_file_text(i->dir + "/" + i->name).find("BADLOAD") != std::string::npos)
      throw CTLException("The data cannot be read.");
  }
  // The item leaves both lists before the callbacks run, so a callback that looks through them no
  // longer finds it, and it is freed only after the last callback has used it.
  void mDeleteItem(Wsitem* item) override {
    FItem* i = FItem::of(item);
    std::erase(loaded, i);
    std::erase(shown, i);
    // Works on a copy because a callback may call mUnwatch, which would change the vector during
    // the loop.
    auto claims = i->claims;
    for (auto& [cb, owner] : claims) cb(WS_EVENT_DESTROYED, item, owner);
    delete i;
    ++deleted;
  }
  std::string mItemName(Wsitem* item) override { return FItem::of(item)->name; }
  SameNameInfo mFindSameName(int32_t type, int16_t, const std::string& dir,
                             const std::string& name) override {
    SameNameInfo info;
    info.display_name = name;
    // Compares the full name with its extension, and the last match wins. For b/dup.gsc with
    // a/dup.gsc loaded, the item is found but same_directory is false.
    for (FItem* i : loaded)
      if (i->type == type && i->name == name) {
        info.found = i->as_item();
        info.same_directory = i->dir == dir;
      }
    return info;
  }
  // Looser than mFindSameName: it ignores the folder and the extension, so asking for a scan named
  // gel1.tif finds the loaded gel1.gsc.
  Wsitem* mFindLoadedByName(int32_t type, int32_t, int16_t, const std::string&,
                            const std::string& name) override {
    for (FItem* i : loaded)
      if (i->type == type && stem(i->name) == stem(name)) return i->as_item();
    return nullptr;
  }
  // DocumentShowServices: a window is the item's place in `shown`.
  Gvrwin* mFindWindow(Wsitem* item) override {
    auto it = std::find(shown.begin(), shown.end(), FItem::of(item));
    return it == shown.end() ? nullptr : reinterpret_cast<Gvrwin*>(*it);
  }
  // The window pointer is the item's own address, which lets mCloseDocument cast it back. Nothing
  // checks for an earlier entry, so opening a window twice would show up as a repeated name in
  // shown_names.
  Gvrwin* mOpenWindow(Wsitem* item) override {
    shown.push_back(FItem::of(item));
    return reinterpret_cast<Gvrwin*>(item);
  }
  int mAskReload(Gvrwin*, const std::string&) override {
    ++asked;
    return ask_answer;
  }
  // Closing a document deletes its item too, so `deleted` counts it and it leaves both `shown` and
  // `loaded`.
  void mCloseDocument(Gvrwin* window) override {
    FItem* i = reinterpret_cast<FItem*>(window);
    mDeleteItem(i->as_item());
  }
  // ItemListServices
  bool mWatch(Wsitem* item, ws_watch_callback cb, void* owner) override {
    FItem::of(item)->claims.push_back({cb, owner});
    return true;
  }
  void mUnwatch(Wsitem* item, ws_watch_callback cb, void* owner) override {
    std::erase(FItem::of(item)->claims, std::make_pair(cb, owner));
  }
  bool mWorksetOrderLess(Wsitem* a, Wsitem* b) override {
    return FItem::of(a)->name < FItem::of(b)->name;
  }
  // FileSetServices: the kind by extension.
  Detected mDetect(const std::string& path) override {
    // Goes by the name alone, where the other mDetect reads the file: named.gsc holding "TIFF" is
    // a scan here and a TIFF there. Without a dot, npos + 1 wraps to 0 and the whole path is
    // compared, which matches no kind.
    std::string ext = path.substr(path.find_last_of('.') + 1);
    if (ext == "gsc") return {kScan, 2, "Gel Scan", ""};
    if (ext == "tif") return {kTiff, 1, "TIFF Image", ""};
    if (ext == "gsp") return {kGaussian, 1, "Gaussian Image", ""};
    return {};
  }
  bool mCanOpen(int type, int) override { return mHasOpenHook(type); }

  std::vector<std::string> shown_names() const {
    std::vector<std::string> v;
    for (FItem* i : shown) v.push_back(i->name);
    return v;
  }
};

class FileOpening : public ::testing::Test {
 protected:
  // One FakeWorkset stands behind all four service interfaces, so an item loaded through one is
  // the same item shown, watched or closed through another.
  void SetUp() override {
    app_set_commands(&commands_);
    file_open_set_services(&ws_);
    document_show_set_services(&ws_);
    item_list_set_services(&ws_);
    fileset_set_services(&ws_);
  }
  // Runs while commands_ and ws_ still exist, as gtest destroys the fixture only afterwards;
  // pointers to them must not outlive it.
  void TearDown() override {
    fileset_reset();
    item_list_set_services(nullptr);
    file_opening_reset();
    app_set_commands(nullptr);
  }
  // Opens files as one batch, the way the command line does.
  void open(const std::vector<std::string>& names) {
    std::vector<std::string> paths;
    // A name starting with '/' is taken as a full path, others lie in the test's folder. An empty
    // name is not allowed, since front() needs a character.
    for (const std::string& n : names) paths.push_back(n.front() == '/' ? n : dir_.path(n));
    open_file_paths(paths, nullptr);
  }
  const OpeningAlert& only_alert() {
    static const OpeningAlert none{-1, "<no alert>", ""};
    EXPECT_EQ(commands_.alerts.size(), 1u);
    return commands_.alerts.empty() ? none : commands_.alerts.front();
  }

  TempDir dir_{"opening"};
  OpeningCommands commands_;
  FakeWorkset ws_;
};

TEST_F(FileOpening, OneBatchCollectsEveryFailureInOneAlertInRequestOrder) {
  dir_.write("a/dup.gsc", "SCAN");
  dir_.write("shown.gsc", "SCAN");
  open({"a/dup.gsc", "shown.gsc"});
  ASSERT_EQ(ws_.shown_names(), (std::vector<std::string>{"dup.gsc", "shown.gsc"}));
  // Starts the count afresh, so that only_alert sees just the second batch.
  commands_.alerts.clear();

  dir_.write("good.gsc", "SCAN");
  dir_.write("named.gsc", "TIFF");
  dir_.write("b/dup.gsc", "SCAN");
  dir_.write("junk.gsc", "JUNK");
  dir_.write("empty.gsc", "");
  open({"good.gsc", "named.gsc", "b/dup.gsc", "missing.gsc", "junk.gsc", "empty.gsc", "shown.gsc"});

  const OpeningAlert& a = only_alert();
  EXPECT_EQ(a.kind, ALERT_ALERT);
  EXPECT_EQ(a.text, "Unable to open files.");
  EXPECT_EQ(a.detail,
            "named.gsc is not actually a \nGel Scan file but rather a TIFF Image file.\n"
            "It will be loaded as such.\n"
            "'dup.gsc' was not loaded.  A file with the\nsame name is already loaded from "
            "another directory.\n\n"
            "Unable to open missing.gsc.\nNo such file or directory\n"
            "Unable to open junk.gsc.\nUnrecognized file.\n"
            "Unable to open empty.gsc.\nempty.gsc is empty.\n");
  EXPECT_EQ(ws_.asked, 1) << "the shown file asks before it is loaded again";
  EXPECT_EQ(ws_.shown_names(),
            (std::vector<std::string>{"dup.gsc", "shown.gsc", "good.gsc", "named.gsc"}));
  // Items stand in the order they were attached: dup.gsc, shown.gsc, good.gsc, then named.gsc at
  // index 3. The kept shown.gsc adds no new item.
  EXPECT_EQ(FItem::of(ws_.loaded[3]->as_item())->type, kTiff) << "opened as what it is";
}

TEST_F(FileOpening, TheAlertTitleCountsFailuresAndANoteAloneIsInformation) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;
    int kind;
    const char* title;
  };
  const Case cases[] = {
      {{{"one.gsc", "JUNK"}, {"fine.gsc", "SCAN"}}, ALERT_ALERT, "Unable to open file."},
      {{{"one.gsc", "JUNK"}, {"two.gsc", "JUNK"}}, ALERT_ALERT, "Unable to open files."},
      {{{"tiff.gsc", "TIFF"}}, ALERT_INFO, "Please note:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Each case has its own folder, but ws_ keeps what earlier cases loaded. one.gsc may come
    // twice because it never loads; a name that does load must not be used again, or the same-name
    // check would answer instead.
    TempDir dir("opening");
    std::vector<std::string> paths;
    for (auto& [name, text] : c.files) paths.push_back(dir.write(name, text));
    commands_.alerts.clear();
    open_file_paths(paths, nullptr);
    EXPECT_EQ(only_alert().kind, c.kind);
    EXPECT_EQ(only_alert().text, c.title);
  }
}

TEST_F(FileOpening, AFileLoadedWithoutAWindowIsShownAndADiscardLoadsItAgain) {
  dir_.write("x.gsc", "SCAN");
  open({"x.gsc"});
  ASSERT_EQ(ws_.loaded.size(), 1u);
  // Kept only to compare addresses: the same pointer after the second open proves that the item
  // was reused. The discard below deletes it.
  FItem* first = ws_.loaded[0];
  ws_.shown.clear();  // its window closed; the item stays loaded
  open({"x.gsc"});
  EXPECT_TRUE(commands_.alerts.empty());
  EXPECT_EQ(ws_.loaded, (std::vector<FItem*>{first})) << "not loaded twice";
  EXPECT_EQ(ws_.shown_names(), (std::vector<std::string>{"x.gsc"}));

  // Discarding deletes the shown item and loads the file anew, hence one deletion and still one
  // loaded item.
  ws_.ask_answer = OPEN_ASK_DISCARD;
  open({"x.gsc"});
  EXPECT_EQ(ws_.deleted, 1);
  ASSERT_EQ(ws_.loaded.size(), 1u);
  EXPECT_EQ(ws_.shown_names(), (std::vector<std::string>{"x.gsc"}));
  EXPECT_TRUE(commands_.alerts.empty());

  // Had the batch gone on after the question, later.gsc would have made two loaded items.
  ws_.ask_answer = OPEN_ASK_CLOSED;
  dir_.write("later.gsc", "SCAN");
  open({"x.gsc", "later.gsc"});
  EXPECT_EQ(ws_.loaded.size(), 1u) << "closing the question stops the batch";
}

// The full names differ, so only the stem "gel1" that both share can reveal the clash.
TEST_F(FileOpening, ForeignImagesMustNotShadowALoadedScan) {
  dir_.write("gel1.gsc", "SCAN");
  dir_.write("gel1.tif", "TIFF");
  open({"gel1.gsc"});
  open({"gel1.tif"});
  EXPECT_EQ(only_alert().text, "Unable to open file.");
  EXPECT_EQ(only_alert().detail,
            "The image 'gel1.tif'\nhas the same name as a loaded Gel Scan file.\n");
}

TEST_F(FileOpening, AFailedLoadDeletesTheNewItem) {
  dir_.write("bad.gsc", "SCAN BADLOAD");
  open({"bad.gsc"});
  EXPECT_EQ(ws_.deleted, 1);
  EXPECT_TRUE(ws_.loaded.empty());
  EXPECT_EQ(only_alert().detail, "Unable to open bad.gsc.\nThe data cannot be read.\n");
}

// A file that names another in its place opens that one; two that name each
// other are refused instead of opening each other for ever.
TEST_F(FileOpening, RedirectsEndAndACircleIsRefused) {
  dir_.write("start.gsp", "GSP -> real.gsp\n");
  dir_.write("real.gsp", "GSP\n");
  dir_.write("a.gsp", "GSP -> b.gsp\n");
  dir_.write("b.gsp", "GSP -> a.gsp\n");
  dir_.write("self.gsp", "GSP -> self.gsp\n");
  // A plain redirect, a circle of two and a circle of one go in a single batch; self.gsp has its
  // own lines in the alert, so the refusal of a.gsp did not stop the batch.
  open({"start.gsp", "a.gsp", "self.gsp"});
  EXPECT_EQ(ws_.shown_names(), (std::vector<std::string>{"real.gsp"}));
  EXPECT_EQ(only_alert().detail,
            "Unable to open a.gsp.\n'b.gsp' names 'a.gsp' in its place, which names it again; "
            "neither can be opened.\n"
            "Unable to open self.gsp.\n'self.gsp' names 'self.gsp' in its place, which names it "
            "again; neither can be opened.\n");
}

// A cut name would name another file: here the cut one exists and must not
// be opened in place of the one asked for.
TEST_F(FileOpening, APathLongerThanTheLimitIsRefusedNotCut) {
  std::string deep = dir_.deep("deep", OPEN_MAX_PATH - 8);
  std::string asked = deep + "/scan-with-a-long-name.gsc";
  // With a limit of 260 and a folder path of 252 characters, the cut keeps "/scan-wi" of the name.
  // That file also holds "SCAN", so it would load if the path were shortened.
  std::string cut = asked.substr(0, OPEN_MAX_PATH);
  ASSERT_GT(asked.size(), OPEN_MAX_PATH);
  write_file_text(asked, "SCAN");
  write_file_text(cut, "SCAN");
  open({asked});
  EXPECT_TRUE(ws_.loaded.empty());
  EXPECT_EQ(only_alert().detail, "Unable to open scan-with-a-long-name.gsc.\nIts name is longer "
                                 "than the 260 characters a path may have.\n");
}

TEST_F(FileOpening, CancelKeepsAndShowsTheFilesOpenedSoFar) {
  for (const char* n : {"c1.gsc", "c2.gsc", "c3.gsc"}) dir_.write(n, "SCAN");
  // The cancel comes when the count reaches 2, with c2.gsc already open, so c3.gsc is never
  // loaded.
  commands_.cancel_at = 2;
  open({"c1.gsc", "c2.gsc", "c3.gsc"});
  EXPECT_EQ(ws_.shown_names(), (std::vector<std::string>{"c1.gsc", "c2.gsc"}))
      << "the file opened at the cancel is shown too";
  EXPECT_TRUE(commands_.alerts.empty());
}

TEST_F(FileOpening, TheCommandLineAndAHandOverOpenAsOneBatch) {
  dir_.write("cl1.gsc", "JUNK");
  dir_.write("cl2.gsc", "JUNK");
  dir_.write("cl3.gsc", "SCAN");
  // The set's folder becomes the current directory; the other tests must
  // not find themselves in a folder that is gone.
  std::string before = std::filesystem::current_path().string();
  open_entry_install();
  // Two unreadable kinds and one scan: the plural title in a single alert shows that the three
  // were handled together, not one by one.
  skel_open_files({dir_.path("cl1.gsc"), dir_.path("cl2.gsc"), dir_.path("cl3.gsc")}, true);
  open_entry_uninstall();
  EXPECT_EQ(std::filesystem::current_path().string(), dir_.root());
  dir_set_current(before.c_str());
  EXPECT_EQ(only_alert().text, "Unable to open files.");
  EXPECT_EQ(ws_.shown_names(), (std::vector<std::string>{"cl3.gsc"}));

  commands_.alerts.clear();
  open_command_line_files({}, true);
  EXPECT_TRUE(commands_.alerts.empty()) << "no names, nothing opened";
}

// Neither the extension nor the first word gives a kind here. junk.gsc above has a known
// extension, and its message is a different one.
TEST_F(FileOpening, AFileOfAKindWithoutOpenHookIsNotLoadable) {
  dir_.write("notes.txt", "TEXT");
  open({"notes.txt"});
  EXPECT_EQ(only_alert().detail, "notes.txt is not a loadable file. (File)\n");
}

}  // namespace
