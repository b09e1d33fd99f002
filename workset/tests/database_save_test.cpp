// Image items saved to the laboratory database through a fake client: the
// mirror file written only when something changed, the rendering stored
// beside the first image of a gel, server failures reported and kept as a
// pending upload, the name check, and Save As to the server asking again
// after a name clash.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/file_utils.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/tiff/tiff_reader.h"
#include "workset/tests/scan_fixture.h"

namespace {

struct DbServer {
  struct Stored {
    std::string file;
    int32_t type;
    bool related;
    std::string experiment;
  };
  std::vector<Stored> stored;
  std::vector<std::string> documents;  // names the experiment holds
  std::vector<std::string> removed;
  std::vector<std::string> rendered;   // the bytes of each related document stored
  const char* fail = nullptr;          // the text every request throws
  int next_document = 1;
};

struct DbFakeAdapter : WsServerAdapter {
  DbServer& s;
  explicit DbFakeAdapter(DbServer& server) : s(server) {}
  static void unused() { ADD_FAILURE() << "saving asks only to save, find and remove"; }
  void check() {
    if (s.fail) throw CTLException(s.fail);
  }
  void mGetExperimentInfo(DBExperiment*, const std::string&, bool) override { unused(); }
  void mLockExperiment(const std::string&) override { unused(); }
  void mUnlockExperiment(const std::string&) override { unused(); }
  void mGetDocument(const std::string&, const DBDocument&, bool) override { unused(); }
  void mCancelCheckout(const std::string&) override { unused(); }
  void mCancelCheckoutItems(const std::vector<WsFileItem*>&) override { unused(); }
  void mListProjects(std::vector<DBNamePk>*) override { unused(); }
  void mListExperiments(std::vector<DBNamePk>*, const std::string&) override { unused(); }
  std::string mLocalFolder(const std::string&) override {
    unused();
    return {};
  }
  void mSaveItem(WsFileItem* item, WsFileItem* related) override {
    check();
    s.stored.push_back({item->mGetFileName(), item->mType(), related != nullptr, item->mGetServerExperimentKey()});
    if (related) s.rendered.push_back(read_file_text(item->mGetFullPath()));
    item->mSetDbRef2("doc-" + std::to_string(s.next_document++));
  }
  bool mFindDocument(DBDocument*, const std::string&, const std::string& name) override {
    check();
    for (const std::string& d : s.documents)
      if (d == name) return true;
    return false;
  }
  void mRemoveGelImage(const std::string& gel, const std::string& document) override {
    check();
    s.removed.push_back(gel + "/" + document);
  }
};

struct DbFakeClient : WsDatabaseServices {
  DbServer server;
  // No rendering unless a test asks for one.
  DBImageOptions options{.image_type = DB_RENDER_NONE};
  std::vector<std::string> names;  // what the naming panel gives, in turn
  std::vector<std::string> titles;
  // The pair the panel gives: its sample, gel and the image it has.
  std::string sample, gel, image_document;
  std::unique_ptr<WsServerAdapter> mCreateAdapter(bool) override {
    return std::make_unique<DbFakeAdapter>(server);
  }
  DBImageOptions mAdapterOptions() override { return options; }
  std::string mServerName() override { return "LabServer"; }
  std::string mUserName() override { return "ada"; }
  std::string mDatabaseName() override { return database; }
  std::string mMirrorDirectory() override { return mirror; }
  std::string database = "labdb";
  std::string mirror;
  bool mRunRenamePanel(DBRenameChoices& panel, Gvrwin*) override {
    titles.push_back(panel.title);
    if (names.empty()) return false;
    panel.name = names.front();
    names.erase(names.begin());
    panel.experiment = "exp-1";
    panel.sample = sample;
    panel.gel = gel;
    panel.image_document = image_document;
    return true;
  }
};

// A scan whose TIFF rendering is a small file.
struct DbRenderedScan : WsScnFileItem {
  using WsScnFileItem::WsScnFileItem;
  std::vector<int> depths;
  std::vector<std::string> rendered_at;
  void mWriteTiffRendering(const std::string& path, int bits, int) override {
    depths.push_back(bits);
    rendered_at.push_back(path);
    write_file_text(path, "tiff");
  }
  std::vector<int> qualities;
  void mWriteJpegRendering(const std::string& path, int quality) override {
    qualities.push_back(quality);
    write_file_text(path, "jpeg");
  }
};

class DatabaseSave : public scantest::ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    client.mirror = dir.path("mirror");
    ws_set_database_services(&client);
  }
  DbRenderedScan* scanItem(const std::string& name, int32_t kind_of_sibling = 0) {
    auto* item = new DbRenderedScan(makeScan(4, 2, 1, [](int i) { return i; }).release(),
                                  SCN_SUB_SCAN, name, 1, 1, 1);
    item->mAttachToRoot(false);
    item->mSetDirectory(dir.root());
    item->mBuildFileName(false);
    item->mSetDbRef1("exp-1");
    if (kind_of_sibling) {
      auto* other = new WsFileItem(kind_of_sibling, 0, name, 1, 1, 1, 0);
      other->mAppendTo(item->mGetParent());
    }
    return item;
  }
  std::string path(Wsitem* item) { return item->mGetFullPath(); }
  DbFakeClient client;
};

TEST_F(DatabaseSave, UnchangedMirrorIsStoredWithoutRewritingItsFile) {
  DbRenderedScan* item = scanItem("gel1");
  item->mMarkMirror();
  item->mSaveToFile();
  ASSERT_TRUE(file_exists(path(item).c_str()));
  file_delete_regular(path(item).c_str());
  item->mSetFlags(WS_UPLOAD_NEEDED);
  item->mSaveToDatabase();
  EXPECT_FALSE(file_exists(path(item).c_str())) << "the mirror file was written again";
  ASSERT_EQ(client.server.stored.size(), 1u);
  EXPECT_EQ(client.server.stored[0].file, "gel1.scn");
  EXPECT_EQ(item->mStorageKind(), WS_STORE_DATABASE);
  EXPECT_TRUE(item->mIsDbState(2));
  EXPECT_FALSE(item->mGetFlagWord() & WS_UPLOAD_NEEDED);
  EXPECT_TRUE(commands.alerts.empty());
  ws_delete_item(item);
}

TEST_F(DatabaseSave, ChangedItemWritesItsMirrorFileFirst) {
  DbRenderedScan* item = scanItem("gel2");
  item->mSaveToDatabase();
  EXPECT_TRUE(item->mIsMirror());
  EXPECT_TRUE(file_exists(path(item).c_str()));
  EXPECT_EQ(client.server.stored.size(), 1u);
  ws_delete_item(item);
}

TEST_F(DatabaseSave, ServerFailureIsReportedAndTheUploadStaysDue) {
  DbRenderedScan* item = scanItem("gel3");
  item->mSetFlags(WS_UPLOAD_NEEDED);
  client.server.fail = "connection refused";
  item->mSaveToDatabase();
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Server error");
  EXPECT_EQ(commands.alerts[0].detail, "connection refused");
  EXPECT_TRUE(item->mGetFlagWord() & WS_UPLOAD_NEEDED);
  EXPECT_NE(item->mStorageKind(), WS_STORE_DATABASE);
  ws_delete_item(item);
}

TEST_F(DatabaseSave, RenderingGoesWithTheFirstImageOfAGelOnly) {
  client.options.image_type = DB_RENDER_TIFF;
  client.options.tiff_bit_depth = 16;
  DbRenderedScan* scan = scanItem("gel4");
  scan->mSaveToDatabase();
  ASSERT_EQ(client.server.stored.size(), 2u);
  EXPECT_EQ(client.server.stored[1].type, WS_KIND_TIFF_IMAGE);
  EXPECT_TRUE(client.server.stored[1].related);
  EXPECT_EQ(scan->depths, std::vector<int>{16});
  EXPECT_EQ(scan->mGetDbRef3(), "doc-2");  // the rendering's document
  EXPECT_EQ(scan->mChildCount(), 0) << "the scratch item stays behind";
  EXPECT_FALSE(file_exists((dir.root() + "/gel4.tif").c_str()));
  // Other option values make none.
  client.server.stored.clear();
  client.options.image_type = 5;
  scan->mSaveToDatabase();
  EXPECT_EQ(client.server.stored.size(), 1u);
  ws_delete_item(scan);
}

// A quality out of 1 to 100 (an options file without it reads 0) renders
// with the default one.
TEST_F(DatabaseSave, AJpegQualityOutOfRangeRendersWithTheDefault) {
  const std::pair<int, int> cases[] = {{0, 50}, {-3, 50}, {101, 50}, {1, 1}, {100, 100}, {77, 77}};
  DbRenderedScan* scan = scanItem("gel4");
  client.options.image_type = DB_RENDER_JPEG;
  for (auto [given, used] : cases) {
    client.options.jpeg_quality = given;
    scan->mSetFlags(WS_MOD_DATA);
    scan->mSaveToDatabase();
    ASSERT_FALSE(scan->qualities.empty());
    EXPECT_EQ(scan->qualities.back(), used) << given;
  }
  ws_delete_item(scan);
}

// The renderings of a plain scan item are its JPEG and TIFF exports, read
// back by the project's reader; the local files go once stored.
TEST_F(DatabaseSave, RenderingsAreTheImagesExports) {
  const int nx = 6, ny = 3;
  auto* scan = new WsScnFileItem(makeScan(nx, ny, 2, [](int i) { return 1000 + 200 * i; }).release(),
                                 SCN_SUB_SCAN, "gel6", 1, 1, 1);
  scan->mAttachToRoot(false);
  scan->mSetDirectory(dir.root());
  scan->mBuildFileName(false);
  scan->mSetDbRef1("exp-1");
  client.options.image_type = DB_RENDER_JPEG;
  client.options.jpeg_quality = 90;
  scan->mSaveToDatabase();
  ASSERT_EQ(client.server.rendered.size(), 1u);
  const std::string& jpeg = client.server.rendered[0];
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(uint8_t(jpeg[0]), 0xff);
  EXPECT_EQ(uint8_t(jpeg[1]), 0xd8);  // start of image
  EXPECT_EQ(scan->mGetDbRef3(), "doc-2");
  EXPECT_TRUE(commands.alerts.empty());

  client.options.image_type = DB_RENDER_TIFF;
  client.options.tiff_bit_depth = 16;
  scan->mSetFlags(WS_MOD_DATA);
  scan->mSaveToDatabase();
  ASSERT_EQ(client.server.rendered.size(), 2u);
  EXPECT_TRUE(commands.alerts.empty());
  EXPECT_EQ(scan->mChildCount(), 0);
  write_file_text(dir.path("back.tif"), client.server.rendered[1]);
  std::unique_ptr<ScanImage> back(tiff_read_scan(dir.root().c_str(), "back.tif"));
  ASSERT_TRUE(back);
  ASSERT_EQ(back->h.nxpix, nx);
  ASSERT_EQ(back->h.nypix, ny);
  ASSERT_EQ(back->h.bytes_per_pix, 2);
  ASSERT_EQ(back->mClaimPixels(false), 0);
  for (int i = 0; i < nx * ny; ++i) EXPECT_EQ(back->pix16[i], 1000 + 200 * i) << i;
  back->mReleasePixels(false, false);
  ws_delete_item(scan);
}

// The rendering is made in a folder of its own: a user's copy of the image
// under the same name ("Save TIFF As" beside the image) is neither
// overwritten nor deleted, and nothing of the rendering stays behind.
TEST_F(DatabaseSave, RenderingsAreMadeInAPrivateFolderAndLeaveTheUsersCopy) {
  client.options.image_type = DB_RENDER_TIFF;
  client.options.tiff_bit_depth = 8;
  DbRenderedScan* scan = scanItem("gel7");
  const std::string users_copy = dir.path("gel7.tif");
  write_file_text(users_copy, "the user's own TIFF copy");
  scan->mSaveToDatabase();
  ASSERT_EQ(scan->rendered_at.size(), 1u);
  const std::string rendered = scan->rendered_at[0];
  EXPECT_NE(rendered, users_copy);
  EXPECT_NE(rendered.rfind(dir.root(), 0), 0u) << rendered;
  EXPECT_EQ(read_file_text(users_copy), "the user's own TIFF copy");
  ASSERT_EQ(client.server.rendered, std::vector<std::string>{"tiff"});
  EXPECT_FALSE(file_exists(rendered.c_str()));
  EXPECT_FALSE(file_exists(rendered.substr(0, rendered.rfind('/')).c_str())) << "the private folder stays";
  ws_delete_item(scan);
}

// A mirror copy lives in a folder named after the server's database, user
// and experiment below the mirror directory, under the item's own file name;
// server texts cannot lead the folder out of the mirror directory.
TEST_F(DatabaseSave, MirrorCopiesLiveBelowTheMirrorDirectory) {
  struct Case {
    const char* what;
    std::string database, experiment, folder;
  } cases[] = {
      {"plain names", "labdb", "exp-1", "labdb_ada_exp-1"},
      {"a slash in the experiment", "labdb", "../../elsewhere", "labdb_ada_.._.._elsewhere"},
      {"a slash in the database", "lab/db", "exp-1", "lab_db_ada_exp-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client.database = c.database;
    DbRenderedScan* first = scanItem("gel8");
    DbRenderedScan* second = scanItem("gel9");
    for (DbRenderedScan* item : {first, second}) {
      item->mSetDbRef1(c.experiment);
      item->mMarkMirror();
      EXPECT_TRUE(item->mIsMirror());
      EXPECT_TRUE(item->mGetFlagWord() & WS_UNSAVED);
      EXPECT_EQ(item->mGetDirectory(), client.mirror + "/" + c.folder);
      EXPECT_TRUE(file_is_directory(item->mGetDirectory().c_str()));
      item->mSaveToFile();
    }
    EXPECT_EQ(first->mGetFileName(), "gel8.scn");
    EXPECT_EQ(second->mGetFileName(), "gel9.scn");
    EXPECT_TRUE(file_exists(first->mGetFullPath().c_str()));
    EXPECT_TRUE(file_exists(second->mGetFullPath().c_str()));
    ws_delete_item(first);
    ws_delete_item(second);
  }
  // Without a server experiment there is nothing to mirror.
  DbRenderedScan* loose = scanItem("gel10");
  loose->mSetDbRef1("");
  try {
    loose->mMarkMirror();
    ADD_FAILURE() << "marked";
  } catch (const CTLException& e) {
    EXPECT_STREQ(e.text(), "HA");
  }
  EXPECT_FALSE(loose->mIsMirror());
  ws_delete_item(loose);
}

TEST_F(DatabaseSave, NameCheckRefusesANameTheExperimentHolds) {
  DbRenderedScan* item = scanItem("gel5");
  EXPECT_TRUE(item->mCheckDatabaseName());
  client.server.documents = {"gel5.scn"};
  EXPECT_FALSE(item->mCheckDatabaseName());
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_EQ(commands.alerts[0].message, "Unable to save with this name.");
  EXPECT_EQ(commands.alerts[0].detail,
            "'gel5.scn' is in use.\nThe name must be changed to save this image.");
  // A failing check lets the name pass: the store reports the failure.
  client.server.fail = "timeout";
  EXPECT_TRUE(item->mCheckDatabaseName());
  EXPECT_EQ(commands.alerts.back().message, "Server error");
  ws_delete_item(item);
}

TEST_F(DatabaseSave, SaveAsAsksAgainAfterANameClashThenStores) {
  DbRenderedScan* item = scanItem("draft");
  client.server.documents = {"taken.scn"};
  client.names = {"taken", "fresh"};
  item->mSaveAsDatabase(nullptr);
  ASSERT_EQ(client.titles.size(), 2u);
  EXPECT_EQ(client.titles[0], "Save 'draft (Scan)' in LabServer as ada");
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts[0].message, "Unable to save with this name.");
  EXPECT_EQ(item->mName(), "fresh");
  EXPECT_EQ(item->mGetDbRef1(), "exp-1");
  ASSERT_EQ(client.server.stored.size(), 1u);
  EXPECT_EQ(client.server.stored[0].file, "fresh.scn");
  ASSERT_TRUE(item->mGetAuditTrail());
  EXPECT_NE(wstest::fake(item->mGetAuditTrail())->entries.back().find("Old name: draft / New name: fresh"),
            std::string::npos);
  ws_delete_item(item);
}

TEST_F(DatabaseSave, CancelledSaveAsPutsTheItemBack) {
  DbRenderedScan* item = scanItem("kept");
  const uint32_t flags = item->mGetFlagWord();
  EXPECT_THROW(item->mSaveAsDatabase("Save"), CTLCanceledException);
  EXPECT_EQ(client.titles, std::vector<std::string>{"Save"});
  EXPECT_EQ(item->mName(), "kept");
  EXPECT_EQ(item->mGetFlagWord(), flags);
  EXPECT_TRUE(client.server.stored.empty());
  ws_delete_item(item);
}

// The pair chosen in the panel gives the item its sample and gel; the image
// the pair had is removed by its gel and document, and the item is stored as
// a new document without asking for its name, its picture a document of
// the same experiment.
TEST_F(DatabaseSave, SaveAsReplacesThePairsImageByItsGelAndDocument) {
  DbRenderedScan* item = scanItem("swap");
  client.server.documents = {"swap.scn"};
  client.names = {"swap"};
  client.sample = "S2";
  client.gel = "G2";
  client.image_document = "D9";
  client.options.image_type = DB_RENDER_JPEG;
  item->mSaveAsDatabase(nullptr);
  EXPECT_TRUE(commands.alerts.empty()) << "the name is not checked against the experiment's documents";
  EXPECT_EQ(client.server.removed, std::vector<std::string>{"G2/D9"});
  EXPECT_EQ(item->mGetServerSampleKey(), "S2");
  EXPECT_EQ(item->mGetServerGelKey(), "G2");
  ASSERT_EQ(client.server.stored.size(), 2u);
  EXPECT_EQ(item->mGetServerDocumentKey(), "doc-1");
  EXPECT_TRUE(client.server.stored[1].related);
  EXPECT_EQ(client.server.stored[1].experiment, "exp-1");
  ws_delete_item(item);
}

}  // namespace
