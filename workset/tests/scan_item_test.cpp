// Scan items: saved and opened again through the type table's hooks, their
// identification, the subtype this program shows, the out-of-range question,
// clones, backups renamed with a new subtype, TIFF files made into scan
// items, and image access over them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "testing/scoped_env.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_item.h"
#include "workset/services/scan_services.h"
#include "workset/tests/scan_fixture.h"
#include "workset/tests/tiff_bytes.h"
#include "workset/tiff/tiff_reader.h"

namespace {

// Answers every question as told and keeps what was asked.
struct Answers : WsScanServices {
  bool answer = false;
  std::vector<std::string> asked;
  bool mAskYesNo(const char* message, const char*) override {
    asked.push_back(message);
    return answer;
  }
};

// The inversion test and the inversion, as image processing gives them.
struct Imaging : WsImagingServices {
  bool looks_inverted = false;
  int inverted = 0;
  int mInvert(void* pixels, int bytes, int width, int height, uint32_t top) override {
    ++inverted;
    for (int i = 0; i < width * height; ++i) {
      if (bytes == 2) static_cast<uint16_t*>(pixels)[i] = uint16_t(top - static_cast<uint16_t*>(pixels)[i]);
      else static_cast<uint8_t*>(pixels)[i] = uint8_t(top - static_cast<uint8_t*>(pixels)[i]);
    }
    return 0;
  }
  bool mRegionStatistics(const void*, int, int, int, uint32_t) override { return looks_inverted; }
};

class ScanItems : public scantest::ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    ws_set_scan_services(&answers);
    ws_set_imaging_services(&imaging);
    scn_install_item_hooks();
  }
  void TearDown() override {
    ws_set_scan_services(nullptr);
    ws_set_imaging_services(nullptr);
    ScanTest::TearDown();
  }

  // A saved scan item of the given subtype under the root; its file name.
  std::string savedScan(int16_t subtype, const std::string& name, int bytes,
                        std::function<int(int)> value) {
    auto scan = makeScan(6, 4, bytes, value);
    auto* item = new WsScnFileItem(scan.release(), subtype, name, 1, 1, 1);
    item->mAttachToRoot(false);
    item->mSetDirectory(dir.root());
    item->mBuildFileName(false);
    item->mSaveToFile();
    std::string file = item->mGetFileName();
    ws_delete_item(item);
    return file;
  }

  std::unique_ptr<Wsitem> open(int16_t subtype, const std::string& file) {
    std::unique_ptr<Wsitem> item(scn_open_item(subtype, dir.root().c_str(), file.c_str()));
    return item;
  }

  Answers answers;
  Imaging imaging;
};

int pixel(ScanImage* s, int i) {
  EXPECT_EQ(s->mClaimPixels(false), 0);
  int v = s->h.bytes_per_pix == 2 ? s->pix16[i] : s->pix8[i];
  s->mReleasePixels(false, false);
  return v;
}

}  // namespace

TEST_F(ScanItems, SavedScanOpensAgainWithItsPixelsAndIdentity) {
  for (int bytes : {1, 2}) {
    SCOPED_TRACE(bytes);
    const std::string file = savedScan(SCN_SUB_RAW_2D, "gel" + std::to_string(bytes), bytes,
                                       [](int i) { return i * 7 + 1; });
    EXPECT_EQ(file, "gel" + std::to_string(bytes) + ".gsc");
    DetectResult d = scn_identify(dir.root().c_str(), file.c_str());
    EXPECT_EQ(d.type, WS_KIND_SCAN);
    EXPECT_NE(d.image_id, 0u);
    auto item = open(SCN_SUB_RAW_2D, file);
    ScanImage* s = item->mGetScanImage();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->owner, item.get());
    EXPECT_EQ(item->mGetImageId(), d.image_id);
    EXPECT_EQ(s->h.nxpix, 6);
    EXPECT_EQ(s->h.bytes_per_pix, bytes);
    item->mLoadData();
    EXPECT_EQ(pixel(s, 23), 23 * 7 + 1);
    // Reading a file is no change to it.
    EXPECT_FALSE(item->mHasChanges(WS_NEEDS_SAVING));
  }
  // Files that are no scans are told apart without a failure.
  wstest::write_file(dir.path("text.gsc"), "not a scan");
  EXPECT_EQ(scn_identify(dir.root().c_str(), "text.gsc").type, 0);
  EXPECT_EQ(scn_identify(dir.root().c_str(), "missing.gsc").type, 0);
  EXPECT_EQ(scn_identify("", "").type, 0);
  EXPECT_THROW(open(SCN_SUB_RAW_2D, "missing.gsc"), CTLException);
}

TEST_F(ScanItems, LoadingShowsTheSubtypeThisProgramShows) {
  const std::string file = savedScan(SCN_SUB_RAW_1D, "lane", 1, [](int i) { return i; });
  {
    auto item = open(SCN_SUB_RAW_1D, file);
    item->mLoadData();
    EXPECT_EQ(item->mSubtype(), SCN_SUB_RAW_2D);
    EXPECT_TRUE(item->mIsUnsaved());
    EXPECT_TRUE(item->mGetFlagWord() & WS_IN_MEM);
  }
  // Unless an item of that name and subtype is already open.
  auto* other = new WsScnFileItem(scn_new(2, 2, 1, 1.f, 1.f), SCN_SUB_RAW_2D, "lane", 1, 1, 1);
  other->mAttachToRoot(false);
  auto item = open(SCN_SUB_RAW_1D, file);
  item->mLoadData();
  EXPECT_EQ(item->mSubtype(), SCN_SUB_RAW_1D);
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, "Unable to change image type.");
  ws_delete_item(other);
}

TEST_F(ScanItems, PixelsAboveTheScannerMaximumAreQuestioned) {
  struct Case {
    bool answer;
    int top_after;
  };
  for (Case c : {Case{false, 4095}, Case{true, 4000}}) {
    SCOPED_TRACE(c.answer);
    auto scan = makeScan(8, 8, 2, [](int i) { return i == 5 ? 4095 : i; });
    scn_compute_statistics(scan.get(), false);
    scn_set_scanner_max_pixel(scan.get(), 4000);
    WsScnFileItem item(scan.release(), SCN_SUB_RAW_2D, "hot", 1, 1, 1);
    answers.answer = c.answer;
    answers.asked.clear();
    item.mLoadData();
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0], "Pixel Values Out Of Range");
    EXPECT_EQ(pixel(item.mGetScanImage(), 5), c.top_after);
  }
}

TEST_F(ScanItems, CloneOfModeOneHasANewIdentifierAndNoPixels) {
  auto scan = makeScan(5, 3, 1, [](int i) { return i; });
  WsScnFileItem item(scan.release(), SCN_SUB_RAW_2D, "gel", 1, 1, 1);
  std::unique_ptr<Wsitem> clone(item.mClone(1, SCN_SUB_RAW_2D));
  ScanImage* c = clone->mGetScanImage();
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, item.mGetScanImage());
  EXPECT_EQ(c->owner, clone.get());
  EXPECT_NE(clone->mGetImageId(), item.mGetImageId());
  EXPECT_EQ(c->h.nxpix, 5);
  EXPECT_EQ(c->mPixels(), nullptr);
  EXPECT_EQ(c->pix_desc, nullptr);
  // Mode 2 copies the pixels too.
  std::unique_ptr<Wsitem> full(item.mClone(2, SCN_SUB_RAW_2D));
  EXPECT_EQ(pixel(full->mGetScanImage(), 14), 14);
  // A clone with other counts gets its own new pixels.
  std::unique_ptr<WsScnFileItem> wide(item.mCloneWithCounts(CImageSize{9, 2}));
  EXPECT_EQ(wide->mGetScanImage()->h.nxpix, 9);
  EXPECT_EQ(wide->mGetScanImage()->h.nypix, 2);
  EXPECT_TRUE(wide->mGetScanImage()->pix_desc != nullptr);
}

TEST_F(ScanItems, BackupFileTakesTheExtensionOfItsNewSubtype) {
  const std::string file = savedScan(SCN_SUB_BACKUP, "old", 1, [](int i) { return i; });
  EXPECT_EQ(file, "old.sbk");
  auto item = open(SCN_SUB_BACKUP, file);
  auto* scan_item = static_cast<WsScnFileItem*>(item.get());
  const uint64_t id = item->mGetImageId();
  scan_item->mConvertFormatTo(SCN_SUB_BACKUP);
  EXPECT_EQ(item->mSubtype(), SCN_SUB_BACKUP);
  scan_item->mConvertFormatTo(SCN_SUB_RAW_2D);
  EXPECT_EQ(item->mSubtype(), SCN_SUB_RAW_2D);
  EXPECT_FALSE(file_exists(dir.path("old.sbk").c_str()));
  EXPECT_TRUE(file_exists(dir.path("old.gsc").c_str()));
  EXPECT_NE(item->mGetImageId(), id);
  EXPECT_TRUE(item->mIsUnsaved());
}

TEST_F(ScanItems, TiffFileBecomesAScanItemInvertedWhenItLooksInverted) {
  ScopedEnv log("GELVARA_LOG_DIR", dir.path("logs"));
  wstest::write_file(dir.path("blot.tif"), scantest::small_tiff().bytes());
  EXPECT_EQ(scn_tiff_identify(dir.root().c_str(), "blot.tif").type, WS_KIND_TIFF_IMAGE);
  EXPECT_EQ(ws_type_open_hook(WS_KIND_TIFF_IMAGE), &scn_open_tiff);
  for (bool inverted : {false, true}) {
    SCOPED_TRACE(inverted);
    imaging.looks_inverted = inverted;
    std::unique_ptr<Wsitem> item(scn_open_tiff(0, dir.root().c_str(), "blot.tif"));
    EXPECT_EQ(item->mType(), WS_KIND_SCAN);
    EXPECT_EQ(item->mSubtype(), SCN_SUB_RAW_2D);
    EXPECT_EQ(item->mName(), "blot");
    EXPECT_EQ(item->mGetOriginalFileName(), "blot.tif");
    EXPECT_EQ(item->mGetDirectory(), dir.root());
    ScanImage* s = item->mGetScanImage();
    // The first file row is the scan's last: pixel 0 is the file's 5.
    EXPECT_EQ(pixel(s, 0), inverted ? 255 - 5 : 5);
    EXPECT_EQ(s->h.qinf.blackIsZero, inverted ? 0 : 1);
    EXPECT_EQ(s->pixel_claims, 0);
    ASSERT_NE(item->mGetAuditTrail(), nullptr);
    EXPECT_NE(wstest::fake(item->mGetAuditTrail())->entries.back().find("Original file name: blot.tif"),
              std::string::npos);
  }
  // The reader's failure is the item's, with its text and number.
  wstest::write_file(dir.path("short.tif"), "II*");
  try {
    std::unique_ptr<Wsitem> item(scn_open_tiff(0, dir.root().c_str(), "short.tif"));
    ADD_FAILURE() << "opened";
  } catch (const CTLWorksetException& e) {
    EXPECT_STREQ(e.text(), "short.tif is too short to be a Tiff file.\n");
    EXPECT_EQ(e.code, TIFF_ERR_SHORT);
  }
}

TEST_F(ScanItems, ImageAccessOverAScanItemBalancesItsClaims) {
  auto scan = makeScan(10, 4, 2, [](int i) { return i * 3; });
  WsScnFileItem item(scan.release(), SCN_SUB_RAW_2D, "gel", 1, 1, 1);
  ScanImage* s = item.mGetScanImage();
  {
    ImageAccess a(&item);
    EXPECT_TRUE(a.mIsSixteenBit());
    EXPECT_EQ(a.mPixelCounts().m_width, 10u);
    EXPECT_NEAR(a.mImageSizeCm().m_width, 0.1, 1e-6);
    a.mClaimBuffer(ACCESS_WRITE);
    a.mClaimBuffer(ACCESS_READ);
    EXPECT_EQ(static_cast<uint16_t*>(a.mRow(1))[2], (10 + 2) * 3);
    EXPECT_EQ(a.mRow(4), nullptr);
    EXPECT_NE(a.mClaimQtyTable(), nullptr);
    EXPECT_EQ(s->pixel_claims, 2);
    // Left claimed: the destruction gives everything back.
  }
  EXPECT_EQ(s->pixel_claims, 0);
  EXPECT_EQ(s->qty_claims, 0);
  struct Case {
    Wsitem* item;
    const char* text;
  };
  WsFileItem other(WS_KIND_EXPERIMENT, 0, "exp", 1, 1, 1, 0);
  WsScnFileItem empty(int16_t(SCN_SUB_RAW_2D), dir.root(), "none.gsc");
  for (Case c : {Case{nullptr, "Null item"}, Case{&other, "Unsupported item type."},
                 Case{&empty, "Null item detail."}}) {
    try {
      ImageAccess a(c.item);
      ADD_FAILURE() << c.text;
    } catch (const CTLException& e) {
      EXPECT_STREQ(e.text(), c.text);
    }
  }
}

namespace {

// The gel spots' watch records what it hears.
struct GelSpotsWatch {
  static std::vector<std::pair<int, void*>>& heard() {
    static std::vector<std::pair<int, void*>> h;
    return h;
  }
  static void callback(int event, Wsitem*, void* owner) { heard().push_back({event, owner}); }
};

int claims_by(const Wsitem& item, ws_claim_callback callback, const void* owner) {
  int n = 0;
  for (int i = 0; i < item.mClaimCount(); ++i) n += item.mClaimMatches(i, callback, owner, WS_CLAIM_WATCH);
  return n;
}

}  // namespace

TEST_F(ScanItems, LoadingWatchesForTheGaussianImageOfTheSameGelOnce) {
  auto* scan_item =
      new WsScnFileItem(makeScan(4, 4, 1, [](int i) { return i; }).release(), SCN_SUB_RAW_2D, "gel", 1, 1, 1);
  scan_item->mAttachToRoot(false);
  WsFileItem* gaussian = wstest::attached(WS_KIND_GAUSSIAN, "gel", 1);
  WsFileItem* other_gel = wstest::attached(WS_KIND_GAUSSIAN, "other", 1);
  // Without the spot detection nothing watches.
  scan_item->mLoadData();
  EXPECT_EQ(scan_item->mClaimCount(), 0);

  ws_set_gel_spots_claim_callback(&GelSpotsWatch::callback);
  GelSpotsWatch::heard().clear();
  scan_item->mLoadData();
  scan_item->mLoadData();
  EXPECT_EQ(claims_by(*scan_item, &GelSpotsWatch::callback, gaussian), 1);
  EXPECT_EQ(claims_by(*scan_item, &GelSpotsWatch::callback, other_gel), 0);
  // A change of the scan reaches the gel spots.
  scan_item->mMarkChanged(false);
  ASSERT_FALSE(GelSpotsWatch::heard().empty());
  EXPECT_EQ(GelSpotsWatch::heard().back(), std::make_pair(int(WS_EVENT_CHANGED), static_cast<void*>(gaussian)));

  // A scan of a gel without a Gaussian image gets no watch.
  auto* alone =
      new WsScnFileItem(makeScan(4, 4, 1, [](int i) { return i; }).release(), SCN_SUB_RAW_2D, "lone", 1, 1, 1);
  alone->mAttachToRoot(false);
  alone->mLoadData();
  EXPECT_EQ(alone->mClaimCount(), 0);
  ws_delete_item(alone);
  ws_delete_item(scan_item);
  ws_set_gel_spots_claim_callback(nullptr);
}

TEST_F(ScanItems, CalibrationAndOneDimensionalDataComeFromTheFirstChildOfTheirKind) {
  // Stand-ins for the documents that later subsystems store inside scans;
  // their data is only compared, never read.
  static char calstrip_bytes[2], description_bytes[2];
  struct Child : Wsitem {
    Child(int32_t type, const char* data) : Wsitem(type, 0, "gel", 1, 1, 1, 0), data(data) {}
    CalstripData* mGetCalstripData() const override {
      return reinterpret_cast<CalstripData*>(const_cast<char*>(data));
    }
    Description1D* mGet1DDescription() const override {
      return reinterpret_cast<Description1D*>(const_cast<char*>(data));
    }
    const char* data;
  };
  WsScnFileItem item(makeScan(4, 4, 1, [](int i) { return i; }).release(), SCN_SUB_CALSTRIP, "gel", 1, 1, 1);
  EXPECT_EQ(item.mGetCalstripData(), nullptr);
  EXPECT_EQ(item.mGet1DDescription(), nullptr);
  (new Child(WS_KIND_DESCRIPTION_1D, &description_bytes[0]))->mAppendTo(&item);
  (new Child(WS_KIND_CALSTRIP_DATA, &calstrip_bytes[0]))->mAppendTo(&item);
  (new Child(WS_KIND_CALSTRIP_DATA, &calstrip_bytes[1]))->mAppendTo(&item);
  (new Child(WS_KIND_DESCRIPTION_1D, &description_bytes[1]))->mAppendTo(&item);
  EXPECT_EQ(item.mGetCalstripData(), reinterpret_cast<CalstripData*>(&calstrip_bytes[0]));
  EXPECT_EQ(item.mGet1DDescription(), reinterpret_cast<Description1D*>(&description_bytes[0]));
}

// An unchanged scan of a scan file is read in place, as a view of the file;
// a private copy released unchanged may be dropped by the large memory
// manager, and the next claim reads the same pixels from the file again.
TEST_F(ScanItems, UnchangedPixelsAreAViewOfTheFileOrADroppedCopyReadAgain) {
  for (int bytes : {1, 2}) {
    SCOPED_TRACE(bytes);
    auto value = [](int i) { return i * 5 + 3; };
    const std::string file = savedScan(SCN_SUB_RAW_2D, "view" + std::to_string(bytes), bytes, value);
    auto item = open(SCN_SUB_RAW_2D, file);
    item->mLoadData();
    ScanImage* s = item->mGetScanImage();
    auto expect_pixels = [&] {
      for (int i = 0; i < 24; ++i)
        ASSERT_EQ(bytes == 2 ? s->pix16[i] : s->pix8[i], value(i)) << "pixel " << i;
    };

    ASSERT_EQ(s->mClaimPixels(false), 0);
    expect_pixels();
    // 8-bit pixels are read in place; 16-bit ones only where the file's
    // block lies at an even offset, else from a copy.
    if (bytes == 1) {
      EXPECT_TRUE(s->storage_flags & SCN_STORE_MAPPED) << "read in place";
      EXPECT_EQ(s->pix_desc, nullptr) << "no block of its own";
    }
    s->mReleasePixels(false, false);
    EXPECT_FALSE(s->storage_flags & SCN_STORE_MAPPED) << "the last release ends the view";

    // A claim for writing takes a copy; released unchanged, it may go.
    ASSERT_EQ(s->mClaimPixels(true), 0);
    EXPECT_FALSE(s->storage_flags & SCN_STORE_MAPPED);
    s->mReleasePixels(false, false);
    ASSERT_NE(s->pix_desc, nullptr);
    EXPECT_EQ(qvb_is_discardable(s->pix_desc), 1);
    // A block as large as the pool makes the manager drop the copy.
    void* filler = qvm_alloc("filler", "", std::size_t(qvm_pool_size()));
    ASSERT_NE(filler, nullptr);
    EXPECT_EQ(s->pix_desc->state, QVB_DISCARDED);
    qvm_free(filler);
    ASSERT_EQ(s->mClaimPixels(false), 0);
    expect_pixels();
    s->mReleasePixels(false, false);
    EXPECT_FALSE(item->mHasChanges(WS_NEEDS_SAVING));
  }
}
