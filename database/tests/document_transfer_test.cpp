// Document bodies between the client and testing/lab_server.py, over both
// transports: every size arrives whole (compared by SHA-256), sizes above
// 2 GiB travel as they are, a body broken off or refused leaves the earlier
// copy and no temporary, the user's own checked-out copies are kept, and
// items are fetched, added (with and without their gel and sample) and
// stored back with their flags.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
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
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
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
// The generic file kind's text files (".txt").
constexpr int16_t kTextSubtype = 1;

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

// The name of the command of a request as the server read it.
std::string command_name(const std::string& request) {
  const std::size_t from = request.find('"') + 1;
  return request.substr(from, request.find('"', from) - from);
}

struct ItemDelete {
  void operator()(Wsitem* item) const { ws_delete_item(item); }
};
using ItemPtr = std::unique_ptr<Wsitem, ItemDelete>;

class Transfer : public LabClient {
 protected:
  void SetUp() override {
    LabClient::SetUp();
    write_file_bytes(dir_.path("one.txt"), {'1'});
    write_file_text(dir_.path("empty.txt"), "");
    write_file_text(dir_.path("mid.txt"), std::string(5000, 'm'));
    write_file_text(dir_.path("big.bin"), bytes_of(kBigBody, 7));
    ASSERT_TRUE(gvtest::writeGelTiff(dir_.path("p.tif"), 40, 30));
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
          {"pk": "D9", "name": "huge.scn", "type": "gelvara/scn", "size": 3221225472}]}]}]})");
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
    std::string image;                  // the "Add Gel Image" element's head
  };
  const Case cases[] = {
      {"n1.txt", "", "", false, true, {"Add Document"}, ""},
      {"n2.txt", "G1", "", false, false, {"Add Document", "Add Gel Image"}, "image(gel_pk=\"G1\" document_pk=\""},
      {"n3.txt", "G1", "S1", true, true, {"Add Document", "Add Gel Image"}, "image(gel_pk=\"G1\" document_pk=\""},
      {"one.txt", "", "", false, true, {"Update Document"}, ""},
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
    if (c.image.empty()) continue;
    const std::string& image = all.back();
    EXPECT_NE(image.find(c.image + item->mGetServerDocumentKey() + "\""), std::string::npos) << image;
    EXPECT_EQ(image.find("sample_pk=\"S1\"") != std::string::npos, *c.sample != '\0') << image;
    EXPECT_EQ(image.find("units=\"mm\"") != std::string::npos, c.related) << image;
    EXPECT_NE(image.find("name=\"" + item->mDisplayName() + "\""), std::string::npos) << image;
    EXPECT_FALSE(item->mGetServerImageKey().empty());
  }
  EXPECT_EQ(named(listed(*a), "one.txt").pk, "D2");
  EXPECT_EQ(read_file_text(dir_.path("one.txt")), "1");
}
