// Document bodies between the client and testing/lab_server.py, over both
// transports: every request of a transfer as the server read it, every
// size arrives whole (compared by SHA-256), sizes above 2 GiB travel as
// they are, a body broken off, stopped or refused leaves the earlier copy
// and no temporary and closes its indicator, the user's own checked-out
// copies are kept, local folders are refused names that lead elsewhere,
// and items are fetched, added (with and without their gel and sample)
// and stored back with their flags.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/database_adapter.h"
#include "database/tests/lab_client_fixture.h"
#include "foundation/address_poisoning.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "testing/file_text.h"
#include "testing/gel_tiff.h"
#include "testing/lab_server.h"
#include "testing/thrown_text.h"
#include "window/services/command_services.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_progress.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_item.h"

namespace fs = std::filesystem;

namespace {

// The sanitized build checks every byte the XML parser reads: there the
// base64 of 100 MB takes minutes, so it moves a body of 16 MB, still many
// times every buffer on the way.
constexpr std::size_t kBigBody = GV_ADDRESS_SANITIZER ? 16u << 20 : 100u << 20;
// The smallest pool the large memory manager accepts.
constexpr std::size_t kMemoryPool = 104857600;
constexpr int64_t kAbove2GiB = 3221225472;
// The picture's pixels and its physical size, as its file gives them.
constexpr int kPictureWidth = 40, kPictureHeight = 30;
constexpr double kPictureWidthMm = 80, kPictureHeightMm = 60;

// The file's SHA-256 as Python's hashlib gives it.
std::string sha256_of(const std::string& path) {
  const std::string command = std::string(pyrun::kPython) +
                              " -c 'import hashlib,sys; print(hashlib.sha256(open(sys.argv[1],\"rb\").read()).hexdigest())' '" +
                              path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(command.c_str(), "r"), &pclose);
  char digest[80] = {};
  if (!p || !std::fgets(digest, sizeof digest, p.get())) return {};
  std::string text = digest;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string bytes_of(std::size_t size, unsigned seed) {
  std::string out(size, '\0');
  unsigned x = seed;
  for (char& c : out) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return out;
}

// A gel picture whose file gives its physical size.
std::string picture_bytes() {
  return gvtest::greyTiffBytesSized(kPictureWidth, kPictureHeight, 16, gvtest::kTiffBlackIsZero, kPictureWidthMm,
                                    kPictureHeightMm,
                                    [](int x, int y) { return gvtest::gelValue(x, y, kPictureWidth, kPictureHeight); });
}

// The name of the command of a request as the server read it.
std::string command_name(const std::string& request) {
  const std::size_t from = request.find('"') + 1;
  return request.substr(from, request.find('"', from) - from);
}

// Commands that keep what the progress indicator shows and press its
// button at the gauge's given call (0: never).
struct ProgressCommands : CommandServices {
  std::vector<std::string> shown;
  int pressAt = 0, counts = 0;
  void mProgressOpen(const char* title) override { shown.push_back(std::string("open ") + title); }
  bool mProgressCount(int, int) override { return ++counts == pressAt; }
  void mProgressClose() override { shown.push_back("close"); }
};

// "stopped" for the user's stop, else the text of the program exception.
std::string outcome(const std::function<void()>& work) {
  try {
    work();
  } catch (const CTLCanceledException&) {
    return "stopped";
  } catch (const CTLException& e) {
    return e.text();
  }
  return "(nothing thrown)";
}

class Transfer : public LabClient {
 protected:
  void SetUp() override {
    LabClient::SetUp();
    write_file_bytes(dir_.path("one.txt"), {'1'});
    write_file_text(dir_.path("empty.txt"), "");
    write_file_text(dir_.path("mid.txt"), std::string(5000, 'm'));
    write_file_text(dir_.path("big.bin"), bytes_of(kBigBody, 7));
    write_file_text(dir_.path("p.tif"), picture_bytes());
    write_file_text(seed_, R"({
      "users": [{"name": "ann", "password": "pw-Kx93!", "databases": ["LabDB"]}],
      "projects": [{"pk": "1", "name": "Proteomics", "experiments": [
        {"pk": "17", "name": "Liver",
         "gels": [{"pk": "G1", "name": "gel 1", "type": "2D"}],
         "samples": [{"pk": "S1", "name": "A"}],
         "documents": [
          {"pk": "D1", "name": "empty.txt", "type": "gelvara/txt", "file": "empty.txt"},
          {"pk": "D2", "name": "one.txt", "type": "gelvara/txt", "file": "one.txt"},
          {"pk": "D3", "name": "big.bin", "type": "gelvara/data", "file": "big.bin"},
          {"pk": "D4", "name": "mid.txt", "type": "gelvara/txt", "file": "mid.txt"},
          {"pk": "D5", "name": "gel %s%n 5%.txt", "type": "gelvara/txt", "text": "percent"},
          {"pk": "D6", "name": "mine.txt", "type": "gelvara/txt", "text": "server's",
           "checked_out_by": "ann", "checked_out_on": "ws1"},
          {"pk": "D7", "name": "p.tif", "type": "image/tif", "file": "p.tif"},
          {"pk": "D8", "name": "odd.zzz", "type": "gelvara/zzz", "text": "?"},
          {"pk": "D9", "name": "huge.scn", "type": "gelvara/scn", "size": 3221225472},
          {"pk": "D10", "name": "big.txt", "type": "gelvara/txt", "file": "big.bin"}]}]}]})");
  }
  std::vector<DBDocument> listed(DatabaseAdapter& a) {
    std::vector<DBDocument> documents;
    a.mListDocuments(&documents, "17");
    return documents;
  }
  static const DBDocument& named(const std::vector<DBDocument>& list, const std::string& name) {
    static const DBDocument none;
    for (const DBDocument& d : list)
      if (d.name == name) return d;
    ADD_FAILURE() << "no document " << name;
    return none;
  }
  std::string folder(const std::string& name) {
    fs::create_directories(dir_.path(name));
    return dir_.path(name);
  }
};

}  // namespace

// 0 bytes, 1 byte and 100 MB fetched and stored by each transport arrive
// with the bytes they left with.
TEST_F(Transfer, BodiesOfEverySizeArriveWholeByBothTransports) {
  START_LAB(lab, "--seed", seed_);
  for (bool http : {false, true}) {
    SCOPED_TRACE(http ? "http" : "framed");
    std::unique_ptr<DatabaseAdapter> a = connected(lab, http);
    const std::vector<DBDocument> documents = listed(*a);
    const std::string into = folder(http ? "http" : "framed");
    for (const char* name : {"empty.txt", "one.txt", "big.bin", "gel %s%n 5%.txt"}) {
      SCOPED_TRACE(name);
      const DBDocument& d = named(documents, name);
      a->mGetDocument(into, d, false);
      const std::string local = into + "/" + name;
      EXPECT_EQ(int64_t(fs::file_size(local)), d.size);
      if (std::string(name) != "gel %s%n 5%.txt") {
        EXPECT_EQ(sha256_of(local), sha256_of(dir_.path(name)));
      }
    }
    EXPECT_EQ(read_file_text(into + "/gel %s%n 5%.txt"), "percent");
    // Up again under names of their own: the server keeps each body under
    // its SHA-256.
    for (const char* name : {"empty.txt", "one.txt", "big.bin"}) {
      const std::string up = into + "/up-" + name;
      fs::rename(into + "/" + name, up);
      EXPECT_FALSE(a->mSaveDataFile("17", up, true).empty()) << name;
      EXPECT_TRUE(fs::exists(lab.recordPath("store/bodies/" + sha256_of(up)))) << name;
    }
    // Stored again under the same name: the document is updated, not added.
    const std::string again = into + "/up-one.txt";
    write_file_text(again, "one, changed");
    const std::string key = a->mSaveDataFile("17", again, false);
    EXPECT_EQ(named(listed(*a), "up-one.txt").pk, key);
    EXPECT_EQ(named(listed(*a), "up-one.txt").size, 12);
  }
}

// Every request of a transfer as the server's parser read it, over both
// transports: a fetch with and without its check-out; a data file added,
// then stored again under its key; a file item (a foreign file, so an
// "image/" type) added with its gel image (its sample, no size without a
// picture), then checked in. Over HTTP the body rides in the request as
// base64, framed it follows as a message.
TEST_F(Transfer, TransfersReadAsTheServerExpects) {
  for (bool http : {false, true}) {
    SCOPED_TRACE(http ? "http" : "framed");
    START_LAB(lab, "--seed", seed_);
    std::unique_ptr<DatabaseAdapter> a = connected(lab, http);
    const std::vector<DBDocument> documents = listed(*a);
    const std::string into = folder(http ? "http" : "framed");
    const std::string data = into + "/notes.dat";
    write_file_text(data, "12345");
    write_file_text(into + "/n.txt", "abc");
    const ItemPtr item = text_item(into, "n.txt", "17", "");
    file_of(item)->mSetServerGelKey("G1");
    file_of(item)->mSetServerSampleKey("S1");
    const auto lookup = [](const std::string& name) {
      return request("Get Document Info", "document(name=\"" + name + "\" experiment_pk=\"17\")");
    };
    std::string key;
    expect_sent(
        lab,
        {
            {[&] { a->mGetDocument(into, named(documents, "one.txt"), false); },
             {request("Get Document", "document(pk=\"D2\" checkOut=\"no\")")}},
            {[&] { a->mGetDocument(into, named(documents, "mid.txt"), true); },
             {request("Get Document", "document(pk=\"D4\" checkOut=\"yes\")")}},
            {[&] { key = a->mSaveDataFile("17", data, true); },
             {lookup("notes.dat"),
              request("Add Document", "experiment(pk=\"17\") document(name=\"notes.dat\" size=\"5\" "
                                      "type=\"gelvara/data\" checkOut=\"no\")" +
                                          body_of(http, 5))}},
            {[&] {
               write_file_text(data, "1234567");
               EXPECT_EQ(a->mSaveDataFile("17", data, false), key);
             },
             {lookup("notes.dat"),
              request("Update Document", "document(pk=\"@KEY@\" size=\"7\" checkin=\"no\")" + body_of(http, 7))}},
            {[&] {
               a->mSaveItem(file_of(item), nullptr);
               key = file_of(item)->mGetServerDocumentKey();
             },
             {lookup("n.txt"),
              request("Add Document",
                      "experiment(pk=\"17\") document(name=\"n.txt\" size=\"3\" type=\"image/txt\" checkOut=\"yes\")" +
                          body_of(http, 3)),
              request("Add Gel Image", "image(gel_pk=\"G1\" document_pk=\"@KEY@\" sample_pk=\"S1\" name=\"" +
                                           item->mDisplayName() + "\")")}},
            {[&] {
               item->mSetFlags(WS_CHK_IN_REQ);
               a->mSaveItem(file_of(item), nullptr);
             },
             {lookup("n.txt"),
              request("Update Document",
                      "document(pk=\"@KEY@\" size=\"3\" type=\"image/txt\" checkin=\"yes\")" + body_of(http, 3))}},
        },
        key);
  }
}

// The local folder of an experiment is named by the login and the key:
// a database or user name with a folder separator or a colon, and a key
// that is none or leads elsewhere, are refused before anything is made.
TEST_F(LabClient, LocalFoldersAreRefusedNamesThatLeadOutOfTheTemporaryFolder) {
  shell_.values["tmp path"] = dir_.path("tmp");
  struct Case {
    const char* database;
    const char* user;
    const char* experiment;
    const char* text;  // "" when the folder is made
  };
  const Case cases[] = {
      {"LabDB", "ann", "17", ""},
      {"Lab/DB", "ann", "17", "The server login's name is no plain folder name: Lab/DB"},
      {"LabDB", "a\\nn", "17", "The server login's name is no plain folder name: a\\nn"},
      {"LabDB", "ann:1", "17", "The server login's name is no plain folder name: ann:1"},
      {"..", "..", "/", "The server experiment key is no plain folder name: /"},
      {"LabDB", "ann", "..", "The server experiment key is no plain folder name: .."},
      {"LabDB", "ann", "", "The server experiment key is no plain folder name: "},
      {"LabDB", "ann", "c:17", "The server experiment key is no plain folder name: c:17"},
  };
  for (const Case& c : cases) {
    DatabaseAdapter::sSetLogin(c.user, kPassword, c.database, kStation);
    std::string made;
    EXPECT_EQ(thrown_text([&] { made = DatabaseAdapter::sLocalFolder(c.experiment); }),
              *c.text ? c.text : "(nothing thrown)")
        << c.database << " " << c.user << " " << c.experiment;
    EXPECT_EQ(made, *c.text ? "" : dir_.path("tmp/LabDB_ann_17"));
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path("tmp"))) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"LabDB_ann_17"});
}

// A size above 2 GiB is read as it is and sent as it is: the server's quota
// refuses the upload naming it, before any byte of the body.
TEST_F(Transfer, SizesAbove2GiBAreReadAndSentUnchanged) {
  START_LAB(lab, "--seed", seed_);
  std::unique_ptr<DatabaseAdapter> a = connected(lab, false);
  EXPECT_EQ(a->mGetDocumentInfo("D9").size, kAbove2GiB);
  const std::string sparse = dir_.path("huge.gim");
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, kAbove2GiB), 0);
    ::close(fd);
  }
  EXPECT_EQ(thrown_text([&] { a->mSaveDataFile("17", sparse, true); }),
            "Unable to 'Add Document'. ' : FAILURE: DOCUMENT TOO LARGE: 3221225472 BYTES");
  EXPECT_NE(requests(lab).back().find("document(name=\"huge.gim\" size=\"3221225472\" type=\"gelvara/data\""),
            std::string::npos)
      << requests(lab).back();
}

// A body broken off in the middle, over either transport, leaves the
// earlier local copy as it was and no temporary; the next fetch succeeds.
TEST_F(Transfer, ABodyBrokenOffLeavesTheEarlierCopyAndTheNextFetchSucceeds) {
  for (bool http : {false, true}) {
    SCOPED_TRACE(http ? "http" : "framed");
    START_LAB(lab, "--seed", seed_, "--fault", "dropdoc");
    std::unique_ptr<DatabaseAdapter> a = connected(lab, http);
    const std::vector<DBDocument> documents = listed(*a);
    const std::string into = folder(http ? "cut-http" : "cut-framed");
    write_file_text(into + "/mid.txt", "earlier copy");
    a->mGetDocument(into, named(documents, "one.txt"), false);
    EXPECT_NE(thrown_text([&] { a->mGetDocument(into, named(documents, "mid.txt"), false); }), "(nothing thrown)");
    EXPECT_EQ(read_file_text(into + "/mid.txt"), "earlier copy");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(into)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mid.txt", "one.txt"}));
    a->mGetDocument(into, named(documents, "mid.txt"), false);
    EXPECT_EQ(read_file_text(into + "/mid.txt"), std::string(5000, 'm'));
  }
}

// A fetch as an item that the user stops or that the server breaks off,
// and an upload that the user stops: the earlier local copy stays as it
// was, no temporary is left, the indicator the transfer used is closed
// (its own) or left to the one who opened it (a batch's), and the next
// transfer works.
TEST_F(Transfer, AStoppedOrBrokenTransferLeavesTheEarlierCopyAndNoTemporaryAndClosesItsIndicator) {
  ProgressCommands progress;
  struct Restore {
    ToolkitDialogHooks toolkit = toolkit_dialog_hooks();
    ~Restore() {
      progress_reset();
      app_set_commands(nullptr);
      toolkit_dialog_hooks() = toolkit;
    }
  } restore;
  // The indicator is the window layer's: a toolkit's installed by an
  // earlier test of this process is set aside.
  toolkit_dialog_hooks() = ToolkitDialogHooks{};
  app_set_commands(&progress);
  struct Case {
    const char* what;
    const char* fault;
    bool upload;
    int pressAt;
    const char* told;  // a part of what the caller is told
  };
  const Case cases[] = {
      {"fetch stopped", "none", false, 3, "stopped"},
      {"fetch broken off", "dropdoc", false, 0, "closed early"},
      {"upload stopped", "none", true, 3, "stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    START_LAB(lab, "--seed", seed_, "--fault", c.fault);
    std::unique_ptr<DatabaseAdapter> a = connected(lab, false);
    const std::vector<DBDocument> documents = listed(*a);
    const std::string local = DatabaseAdapter::sLocalFolder("17");
    fs::remove_all(local);
    fs::create_directories(local);
    write_file_text(local + "/big.txt", "earlier copy");
    // The fault breaks off the second body: the first comes whole.
    a->mGetDocument(local, named(documents, "one.txt"), false);
    std::vector<std::string> expected{"big.txt", "one.txt"};
    progress.shown.clear();
    progress.counts = 0;
    progress.pressAt = c.pressAt;
    std::string told, opened;
    const ItemPtr up = text_item(local, "big-up.txt", "17", "");
    if (c.upload) {
      fs::copy_file(dir_.path("big.bin"), local + "/big-up.txt");
      expected.insert(expected.begin(), "big-up.txt");
      opened = "open Uploading " + up->mDisplayName();
      told = outcome([&] { a->mSaveItem(file_of(up), nullptr); });
    } else {
      opened = "open Opening";
      progress_begin("Opening", 0);
      progress_set_total(1);
      told = outcome([&] { ItemPtr item(a->mCheckOutItem("17", named(documents, "big.txt"), false)); });
      EXPECT_TRUE(progress_state().open);
      progress_end();
    }
    progress.pressAt = 0;
    EXPECT_NE(told.find(c.told), std::string::npos) << told;
    EXPECT_GT(progress.counts, 0);
    EXPECT_EQ(progress.shown, (std::vector<std::string>{opened, "close"}));
    EXPECT_EQ(read_file_text(local + "/big.txt"), "earlier copy");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(local)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    if (c.upload) {
      DBDocument none;
      EXPECT_FALSE(a->mFindDocument(&none, "17", "big-up.txt"));
      EXPECT_EQ(file_of(up)->mGetServerDocumentKey(), "");
    }
    a->mGetDocument(local, named(documents, "big.txt"), false);
    EXPECT_EQ(sha256_of(local + "/big.txt"), sha256_of(dir_.path("big.bin")));
  }
}

// An HTTP reply without its body, or with one that is not base64, fails
// naming the document and writes nothing.
TEST_F(Transfer, AnHttpReplyWithoutABodyOrWithAForeignOneWritesNothing) {
  struct Case {
    const char* fault;
    const char* text;
  };
  const Case cases[] = {{"nodata", "The server sent no body for the document mid.txt."},
                        {"badbase64", "The body the server sent for the document mid.txt is not base64."}};
  for (const Case& c : cases) {
    START_LAB(lab, "--seed", seed_, "--fault", c.fault);
    std::unique_ptr<DatabaseAdapter> a = connected(lab, true);
    const std::string into = folder(c.fault);
    write_file_text(into + "/mid.txt", "earlier copy");
    EXPECT_EQ(thrown_text([&] { a->mGetDocument(into, named(listed(*a), "mid.txt"), false); }), c.text);
    EXPECT_EQ(read_file_text(into + "/mid.txt"), "earlier copy");
    EXPECT_EQ(std::distance(fs::directory_iterator(into), fs::directory_iterator()), 1);
  }
}

// The user's own checked-out copy is kept when it is there; when it is
// gone the old check-out is given up before the document is fetched again.
// A document of no known kind is not fetched as an item at all.
TEST_F(Transfer, TheUsersOwnCheckedOutCopyIsKeptAndUnknownKindsAreNotFetched) {
  START_LAB(lab, "--seed", seed_);
  std::unique_ptr<DatabaseAdapter> a = connected(lab, false);
  const std::vector<DBDocument> documents = listed(*a);
  const DBDocument& mine = named(documents, "mine.txt");
  ASSERT_TRUE(mine.mIsCheckedOutToMe());
  const std::string into = folder("mine");
  write_file_text(into + "/mine.txt", "my changes");
  std::size_t sent = lab.logLines().size();
  a->mGetDocument(into, mine, true);
  EXPECT_EQ(read_file_text(into + "/mine.txt"), "my changes");
  EXPECT_EQ(lab.logLines().size(), sent);

  fs::remove(into + "/mine.txt");
  a->mGetDocument(into, mine, true);
  EXPECT_EQ(read_file_text(into + "/mine.txt"), "server's");
  const std::vector<std::string> log = lab.logLines();
  EXPECT_EQ(std::vector<std::string>(log.begin() + long(sent), log.end()),
            (std::vector<std::string>{"Cancel Checkout D6", "Get Document D6"}));

  sent = lab.logLines().size();
  EXPECT_EQ(a->mCheckOutDocument(into, "17", named(documents, "odd.zzz"), true), nullptr);
  EXPECT_EQ(a->mCheckOutItem("17", named(documents, "odd.zzz"), true), nullptr);
  EXPECT_EQ(lab.logLines().size(), sent);
}

// A picture fetched as an item opens as the server's mirror with its keys
// (checked out when asked); file items are added with and without their gel
// and sample, the image's size taken from the related scan, and a file the
// server knows by name is stored back under its key; the flags follow the
// check-in wish.
TEST_F(Transfer, ItemsAreFetchedAddedAndStoredBackWithTheirKeysAndFlags) {
  scn_install_item_hooks();
  // The picture's pixels need the large memory manager.
  if (qvm_is_setup()) qvm_shutdown();
  const char* why = qvm_setup(kMemoryPool, dir_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
  ASSERT_EQ(why, nullptr) << why;
  struct Shutdown {
    ~Shutdown() { qvm_shutdown(); }
  } shutdown;
  START_LAB(lab, "--seed", seed_);
  std::unique_ptr<DatabaseAdapter> a = connected(lab, false);
  const std::vector<DBDocument> documents = listed(*a);
  ItemPtr picture(a->mCheckOutItem("17", named(documents, "p.tif"), true));
  ASSERT_NE(picture, nullptr);
  auto* scan = dynamic_cast<WsFileItem*>(picture.get());
  ASSERT_NE(scan, nullptr);
  EXPECT_EQ(scan->mGetServerExperimentKey(), "17");
  EXPECT_EQ(scan->mGetServerDocumentKey(), "D7");
  EXPECT_EQ(picture->mGetFlagWord() & (WS_IS_MIRROR | WS_CHECKED_OUT), WS_IS_MIRROR | WS_CHECKED_OUT);
  EXPECT_EQ(scan->mGetDirectory(), DatabaseAdapter::sLocalFolder("17"));
  EXPECT_EQ(sha256_of(scan->mGetDirectory() + "/p.tif"), sha256_of(dir_.path("p.tif")));

  struct Case {
    const char* file;
    const char* gel;
    const char* sample;
    bool related, checkIn;
    std::vector<std::string> commands;  // after the lookup by name
  };
  const Case cases[] = {
      {"n1.txt", "", "", false, true, {"Add Document"}},
      {"n2.txt", "G1", "", false, false, {"Add Document", "Add Gel Image"}},
      {"n3.txt", "G1", "S1", true, true, {"Add Document", "Add Gel Image"}},
      {"one.txt", "", "", false, true, {"Update Document"}},
  };
  const std::string local = folder("items");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    write_file_text(local + "/" + c.file, std::string("body of ") + c.file);
    ItemPtr owned(new WsFileItem(WS_KIND_GENERIC_FILE, kTextSubtype, local, c.file, 0));
    auto* item = static_cast<WsFileItem*>(owned.get());
    item->mSetServerExperimentKey("17");
    item->mSetServerGelKey(c.gel);
    item->mSetServerSampleKey(c.sample);
    if (c.checkIn) item->mSetFlags(WS_CHK_IN_REQ);
    const std::size_t at = requests(lab).size();
    a->mSaveItem(item, c.related ? scan : nullptr);
    const std::vector<std::string> all = requests(lab);
    std::vector<std::string> commands;
    for (std::size_t i = at + 1; i < all.size(); ++i) commands.push_back(command_name(all[i]));
    ASSERT_GT(all.size(), at);
    EXPECT_EQ(command_name(all[at]), "Get Document Info");
    EXPECT_NE(all[at].find("{document(name=\"" + std::string(c.file) + "\" experiment_pk=\"17\")}"), std::string::npos);
    EXPECT_EQ(commands, c.commands);
    EXPECT_FALSE(item->mGetServerDocumentKey().empty());
    EXPECT_EQ(bool(item->mGetFlagWord() & WS_CHECKED_OUT), !c.checkIn);
    EXPECT_FALSE(item->mGetFlagWord() & WS_CHK_IN_REQ);
    if (!*c.gel) continue;
    // The gel image: its sample when it has one, and the size of the
    // related picture in millimetres as that picture's file gives it.
    EXPECT_EQ(all.back(),
              request("Add Gel Image", "image(gel_pk=\"G1\" document_pk=\"" + item->mGetServerDocumentKey() + "\"" +
                                           (*c.sample ? " sample_pk=\"S1\"" : "") + " name=\"" + item->mDisplayName() +
                                           "\"" +
                                           (c.related ? " width=\"80.000000\" height=\"60.000000\" units=\"mm\"" : "") +
                                           ")"));
    EXPECT_FALSE(item->mGetServerImageKey().empty());
  }
  EXPECT_EQ(named(listed(*a), "one.txt").pk, "D2");
  EXPECT_EQ(read_file_text(dir_.path("one.txt")), "1");
}
