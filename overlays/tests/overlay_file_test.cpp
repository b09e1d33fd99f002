// The overlays kept in a scan's file: every kind built saved and reopened
// as it was, volumes with their types, labels and quantities, the records' order and parent indexes, damage that opens with
// the rest of the tree, blocks that cannot be read (an alert, an empty tree,
// the blocks written back unchanged until an overlay changes), and a failed
// save that leaves the overlays asking to be saved.
#include "overlays/overlay_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "detection/lasso.h"
#include "foundation/exceptions.h"
#include "foundation/stable_file.h"
#include "overlays/free_hand_overlay.h"
#include "overlays/line_overlay.h"
#include "overlays/matrix_overlay.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "overlays/shape_overlays.h"
#include "overlays/text_overlay.h"
#include "overlays/volume_overlay.h"
#include "overlays/volumes/volume_report_manager.h"
#include "window/graphics/vgc.h"
#include "numerics/standard_curve.h"
#include "detection/gsp_item.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/data_item.h"
#include "workset/scans/scan_item.h"
#include "workset/tests/scan_fixture.h"

namespace {

// The block kinds that scanWithRecords writes and block() reads back; both must name the same pair
// the scan's overlay item uses, or the tests would look at blocks nobody reads.
constexpr int32_t kDictionaryBlock = OVERLAY_BLOCKS_SCAN_DICTIONARY;
constexpr int32_t kRecordsBlock = OVERLAY_BLOCKS_SCAN_RECORDS;
// The blocks of the stand-in data item whose save fails.
constexpr int32_t kFailingBlockA = 150, kFailingBlockB = 151;

CLasso circle(int x, int y, uint16_t r) {
  CLasso l;
  l.mMakeCircle(CImagePoint(x, y), r);
  return l;
}

// Every record of a tree, one line each, as it would be written.
std::vector<std::string> described(const CRootOverlay& root) {
  auto store = overlay_records_of(root, 0);
  std::vector<std::string> lines;
  // Refers into memory the store owns, so the store has to stay alive for the whole loop.
  const OverlaySaveArrayRecord& h = *store->header;
  for (uint32_t i = 0; i < h.used; ++i) {
    const OverlaySaveRecord& r = h.array[i];
    std::ostringstream s;
    // The number after p is 0 for a record directly under the root, otherwise one more than the
    // parent's place in the array: p1 means the record at index 0. Floating-point fields pass
    // through the stream's default six significant digits, so smaller differences do not show.
    s << r.eType << " p" << r.parentIndex << " box " << r.where.first.x << ',' << r.where.first.y << ','
      << r.where.last.x << ',' << r.where.last.y << " line " << r.start.x << ',' << r.start.y << ',' << r.end.x
      << ',' << r.end.y << ',' << int(r.startArrow) << int(r.endArrow) << " angle " << r.rotationAngle << " text "
      << r.orientation << r.alignment << ',' << r.bkgColor << ',' << int(r.bTransparentBkg);
    for (uint32_t k = 0; k < r.runs.used; ++k) {
      // A null string and an empty one both print as nothing, so they compare equal.
      const OverTextRunRecord& run = r.runs.array[k];
      s << " [" << (run.string ? run.string : "") << ' ' << run.font << ' ' << run.fontSize << ' ' << run.color << ' '
        << int(run.isBold) << int(run.isItalic) << int(run.isUnderlined) << run.scriptStyle << ']';
    }
    if (const OverVolumeDataRecord* v = r.volumeDataPtr) {
      s << " volume " << v->type << ' ' << int(v->hasUserLabel) << " '" << (v->string ? v->string : "") << "' "
        << v->sumTotal << ',' << v->numPixels << ',' << v->sumBorders << ',' << v->numPixelsBorders << ','
        << v->minPixelValue << ',' << v->maxPixelValue << ',' << v->stdDeviation << ',' << v->concentration;
      // The label inside the volume data is a nested record, not an entry of the array. Just its
      // type, corner and run count are printed; a changed label text in it would not show here.
      if (const OverlaySaveRecord* label = v->overlaySavePtr)
        s << " label " << label->eType << ' ' << label->where.first.x << ',' << label->where.first.y << ' '
          << label->runs.used;
    }
    if (const GspLassoRecord* l = r.lassoPtr) {
      s << " outline " << l->start.x << ',' << l->start.y << ' ' << l->nsteps;
      // nsteps counts steps and swused counts the words they are packed in, so this loop must run
      // to swused.
      for (int32_t w = 0; w < l->swused; ++w) s << ' ' << l->steps[w];
    }
    lines.push_back(s.str());
  }
  return lines;
}

// A data item whose write fails, to fail a save after the overlays wrote.
class FailingData : public WsCdaDataItem {
 public:
  using WsCdaDataItem::WsCdaDataItem;
  void mWriteData(SFB_Handle*, int32_t, int32_t) override { throw CTLException("disk trouble"); }
};

class OverlayFile : public scantest::ScanTest {
 protected:
  // The hooks and data items have to be registered before a test makes a scan. The calibration
  // strip kind is registered with the two failing blocks so that a FailingData item has a place in
  // the save.
  void SetUp() override {
    ScanTest::SetUp();
    scn_install_item_hooks();
    overlay_register_data_items();
    scn_register_subdocument(WS_KIND_CALSTRIP_DATA, 0, kFailingBlockA, kFailingBlockB, false, nullptr, nullptr);
  }
  // Empties the three subdocument registries, which outlive a single test, so that SetUp can
  // register afresh for the next one.
  void TearDown() override {
    scn_reset_subdocuments();
    gim_reset_subdocuments();
    gsp_reset_subdocuments();
    ScanTest::TearDown();
  }

  // A new scan item under the root with a file name in the scratch folder.
  WsScnFileItem* newScan() {
    auto scan = makeScan(64, 64, 2, [](int i) { return i; });
    auto* item = new WsScnFileItem(scan.release(), 0, "gel" + std::to_string(++made), 1, 1, 1);
    item->mAttachToRoot(false);
    item->mSetDirectory(dir.root());
    item->mBuildFileName(false);
    return item;
  }
  // Closes the item and opens its file again, so what comes back can have come from the file
  // alone. The item and every overlay under it are gone afterwards; pointers taken before the call
  // must not be used.
  std::unique_ptr<Wsitem> reopen(WsScnFileItem* item) {
    // Copied before the delete, since the item that knows the name is gone after it.
    const std::string file = item->mGetFileName();
    ws_delete_item(item);
    return std::unique_ptr<Wsitem>(scn_open_item(0, dir.root().c_str(), file.c_str()));
  }
  static WsOverlayDataItem* data(Wsitem* image) {
    return dynamic_cast<WsOverlayDataItem*>(image->mFindDescendant(WS_KIND_OVERLAY, 0));
  }
  // Null when the image has no overlay item or that item has no container, which is why tests
  // check the result before using it.
  static CRootOverlay* tree(Wsitem* image) {
    WsOverlayDataItem* d = data(image);
    return d && d->mGetContainer() ? d->mGetContainer()->mGetRoot() : nullptr;
  }
  // A saved scan whose overlay blocks hold the records given.
  std::string scanWithRecords(const OverlayRecordStore& records) {
    WsScnFileItem* item = newScan();
    item->mSaveToFile();
    const std::string path = item->mGetFullPath();
    ws_delete_item(item);
    SFB_HandlePtr h = sfb_open(path.c_str(), true, false);
    overlay_write_records(h.get(), kDictionaryBlock, kRecordsBlock, *records.header);
    h->mClose();
    return path;
  }
  std::unique_ptr<Wsitem> open(const std::string& path) {
    // Keeps what follows the last slash: "a/gel1" gives "gel1". Without a slash, npos + 1 wraps to
    // 0 and the whole string is kept.
    const std::string file = path.substr(path.find_last_of('/') + 1);
    return std::unique_ptr<Wsitem>(scn_open_item(0, dir.root().c_str(), file.c_str()));
  }
  static std::vector<uint8_t> block(const std::string& path, int32_t kind) {
    SFB_HandlePtr h = sfb_open(path.c_str(), false, false);
    const int index = h->mFindBlock(kind, 0);
    // A missing block gives an empty vector, the same as a block of length zero.
    if (index < 0) return {};
    std::vector<uint8_t> bytes(h->m_table[std::size_t(index)].length);
    h->mReadRawBlock(kind, 0, bytes.data(), bytes.size());
    return bytes;
  }
  int made = 0;
};

// Records written by hand: an array of n zeroed records.
struct Records {
  OverlayRecordStore store;
  // The store owns the header, the array and all that hangs from them, so a Records object must
  // live until its records are written. For n = 0 the array is null and both counts are 0.
  explicit Records(std::size_t n) {
    store.header = store.mNew<OverlaySaveArrayRecord>();
    store.header->array = n ? store.mNew<OverlaySaveRecord>(n) : nullptr;
    store.header->used = store.header->avail = uint32_t(n);
  }
  OverlaySaveRecord& operator[](std::size_t i) { return store.header->array[i]; }
  // The parent is given as it is stored: 0 for the root, otherwise the parent's index plus one.
  // line(3, 0, 30) makes record 3 a line under the root from (30, 1) to (35, 9).
  OverlaySaveRecord& line(std::size_t i, uint16_t parent, int x) {
    OverlaySaveRecord& r = (*this)[i];
    r.eType = OVERLAY_TYPE_LINE;
    r.parentIndex = parent;
    r.start = {x, 1};
    r.end = {x + 5, 9};
    return r;
  }
  // Describes a volume without a shape. A caller that wants one adds a record whose parent is i +
  // 1. hasUserLabel stays zero, so "U1" counts as an automatic label. The data is returned for
  // further changes.
  OverVolumeDataRecord* volume(std::size_t i, uint16_t parent, uint32_t type) {
    OverlaySaveRecord& r = (*this)[i];
    r.eType = OVERLAY_TYPE_VOLUME;
    r.parentIndex = parent;
    r.volumeDataPtr = store.mNew<OverVolumeDataRecord>();
    r.volumeDataPtr->type = type;
    r.volumeDataPtr->string = store.mText("U1");
    // Hangs from the volume data and takes no place in the array, so it does not shift any parent
    // index.
    OverlaySaveRecord* label = store.mNew<OverlaySaveRecord>();
    label->eType = OVERLAY_TYPE_TEXT;
    label->where = {{3, 3}, {9, 6}};
    label->runs.array = store.mNew<OverTextRunRecord>();
    label->runs.array->string = store.mText("U1");
    label->runs.array->fontSize = 10;
    label->runs.used = label->runs.avail = 1;
    r.volumeDataPtr->overlaySavePtr = label;
    return r.volumeDataPtr;
  }
  // Gives record i an outline but leaves its type to the caller. The returned record can be
  // damaged further, as the tests do with nsteps and bounds.
  GspLassoRecord* outline(std::size_t i, const CLasso& l) {
    GspLassoRecord* made = l.mToRecord();
    GspLassoRecord* r = store.mNew<GspLassoRecord>();
    *r = *made;
    // The struct copy left steps pointing at the words of the record made by the lasso. They are
    // copied into the store before that record is freed, or the store's outline would point at
    // freed memory.
    r->steps = store.mNew<uint32_t>(std::size_t(made->swused));
    std::memcpy(r->steps, made->steps, std::size_t(made->swused) * sizeof(uint32_t));
    CLasso::mFreeRecord(made);
    (*this)[i].lassoPtr = r;
    return r;
  }
};

TEST_F(OverlayFile, EveryKindBuiltComesBackAsItWasSaved) {
  WsScnFileItem* item = newScan();
  CRootOverlay* root = COverlayFindRoot(item);
  ASSERT_NE(root, nullptr);
  auto* line = new CLineOverlay(root, CImagePoint(2, 3), CImagePoint(40, 20));
  OverlaySave arrows;
  // Takes the first line's description as the start of the second, so the two differ in the start
  // arrow alone.
  line->mDescribe(arrows);
  arrows.startArrow = 1;
  new CLineOverlay(root, arrows);
  auto* text = createTextOverlay(root, CImageRect(30, 5, 25, 20), nullptr, "first", 0x0000FF);
  OverTextRun bold;
  bold.string = "bold";
  bold.fontSize = 14;
  bold.isBold = 1;
  bold.color = 0x00FF00;
  text->mAppendRun(bold);
  text->mRefreshRecord();
  auto* rect = new CRotatedRectOverlay(root, CImageRect(40, 10, 30, 20));
  // The angle is in radians: 30 degrees is about 0.524.
  ASSERT_TRUE(rect->mRotateTo(30 * 3.14159265358979 / 180));
  new CRoundOverlay(root, circle(32, 32, 6));
  auto* free_hand = new CFreeHandOverlay(root);
  free_hand->mSetLasso(circle(12, 40, 4));
  auto* contour = new CContourOverlay(root);
  contour->mSetLasso(circle(50, 12, 3));
  // Asking for the template adds a record of its own: seven overlays were built above, and the
  // count below is eight.
  root->mGetLabelTemplate();
  // Taken before the save and held as text, because reopen deletes the tree it describes.
  const std::vector<std::string> before = described(*root);
  ASSERT_EQ(before.size(), 8u);
  ASSERT_TRUE(item->mHasChanges(WS_NEEDS_SAVING));
  item->mSaveToFile();
  EXPECT_FALSE(item->mHasChanges(WS_NEEDS_SAVING)) << "the save settled the overlays";
  EXPECT_FALSE(root->mIsModified());

  auto again = reopen(item);
  ASSERT_NE(again, nullptr);
  CRootOverlay* back = tree(again.get());
  ASSERT_NE(back, nullptr);
  // Equal lines do not mean equal classes. A contour is written with the same type code as a
  // free-hand outline, so its line matches although a different kind is built from it.
  EXPECT_EQ(described(*back), before);
  EXPECT_FALSE(back->mIsModified());
  EXPECT_FALSE(again->mHasChanges(WS_NEEDS_SAVING)) << "nothing read is marked modified";
  EXPECT_EQ(back->mChildAt(1)->mKind(), OverlayKind::FreeHand) << "a contour comes back as a free-hand outline";
  for (int i = 0; i < back->mDirectChildCount(); ++i)
    EXPECT_EQ(back->mChildAt(i)->mGetColor(), OVERLAY_COLOR_NORMAL);
  EXPECT_FALSE(data(again.get())->mHasStoredBlocks());
  EXPECT_TRUE(commands.alerts.empty());
}

TEST_F(OverlayFile, RecordsRunDepthFirstFromTheBackAndGroupsComeBackAsTheirKind) {
  // The tree A(0), B(1), C(2), D(0): A at the back holds B, which holds C.
  WsScnFileItem* item = newScan();
  CRootOverlay* root = COverlayFindRoot(item);
  auto* a = new CCompositeOverlay(root);
  auto* b = new CCompositeOverlay(a);
  auto* c = new CFreeHandOverlay(b);
  c->mSetLasso(circle(20, 20, 5));
  new CLineOverlay(root, CImagePoint(1, 1), CImagePoint(9, 9));
  auto records = overlay_records_of(*root, 0);
  ASSERT_EQ(records->header->used, 4u);
  const uint32_t types[] = {OVERLAY_TYPE_COMPOSITE, OVERLAY_TYPE_COMPOSITE, OVERLAY_TYPE_FREE_HAND, OVERLAY_TYPE_LINE};
  // A and D are under the root, so 0. B is under A, record 0, so 1. C is under B, record 1, so 2.
  const uint16_t parents[] = {0, 1, 2, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(records->header->array[i].eType, types[i]) << i;
    EXPECT_EQ(records->header->array[i].parentIndex, parents[i]) << i;
  }
  // Plain groups build nothing: their members come under the root, D in
  // front.
  item->mSaveToFile();
  auto again = reopen(item);
  CRootOverlay* back = tree(again.get());
  ASSERT_EQ(back->mDirectChildCount(), 2);
  // Records run from the back to the front while mChildAt counts from the front, so D, the last
  // record, is child 0.
  EXPECT_EQ(back->mChildAt(0)->mKind(), OverlayKind::Line);
  EXPECT_EQ(back->mChildAt(1)->mKind(), OverlayKind::FreeHand);

  // A matrix A of no rows holding a volume B with its shape C is no grid:
  // B comes under the root behind D, and the blocks are kept as read.
  Records r(4);
  r[0].eType = OVERLAY_TYPE_MATRIX;
  r.volume(1, 1, OVERLAY_VOLUME_STANDARD);
  r[2].eType = OVERLAY_TYPE_FREE_HAND;
  r[2].parentIndex = 2;
  r.outline(2, circle(20, 20, 5));
  r.line(3, 0, 30);
  const std::string path = scanWithRecords(r.store);
  auto grouped = open(path);
  CRootOverlay* g = tree(grouped.get());
  ASSERT_EQ(g->mDirectChildCount(), 2);
  EXPECT_EQ(g->mChildAt(0)->mKind(), OverlayKind::Line);
  auto* volume = dynamic_cast<CVolumeOverlay*>(g->mChildAt(1));
  ASSERT_NE(volume, nullptr);
  ASSERT_EQ(volume->mDirectChildCount(), 1) << "the label's description in the volume data makes no overlay";
  EXPECT_EQ(volume->mShape(), volume->mChildAt(0));
  EXPECT_EQ(volume->mShape()->mKind(), OverlayKind::FreeHand);
  EXPECT_EQ(volume->mGetType(), VOLUME_TYPE_STANDARD);
  // The record says "U1", but without the user label flag the text is made anew from the type, and
  // this is the first standard.
  EXPECT_EQ(volume->mGetLabel(), "Std1") << "an automatic label follows the type";
  CVolumeReportManager* manager = data(grouped.get())->mGetContainer()->mFindManager();
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->mStandards(), std::vector<CVolumeOverlay*>{volume});
  EXPECT_FALSE(grouped->mHasChanges(WS_NEEDS_SAVING));
  // The tree no longer matches the records it came from, so the blocks as read are held for the
  // next save while no overlay changes.
  EXPECT_TRUE(data(grouped.get())->mHasStoredBlocks());
}

// What a volume measures, all of it.
std::vector<double> quantities(CVolumeOverlay* v) {
  return {v->mGetRawSum(),          double(v->mGetPixelCount()),
          v->mGetMinimum(),         v->mGetMaximum(),
          v->mGetStandardDeviation(), v->mGetBackgroundSum(),
          double(v->mGetBackgroundPixelCount()), v->mGetAdjustedVolume(),
          v->mGetConcentration()};
}

TEST_F(OverlayFile, VolumesComeBackWithTypesLabelsAndQuantities) {
  WsScnFileItem* item = newScan();
  CRootOverlay* root = COverlayFindRoot(item);
  CVolumeReportManager* manager = root->mGetContainer()->mGetManager();
  ASSERT_NE(manager, nullptr);
  CVolumeOverlay* unknown = createVolumeOverlay(root, nullptr, new CRotatedRectOverlay(root, CImageRect(20, 4, 14, 10)));
  CVolumeOverlay* standard = createVolumeOverlay(root, nullptr, new CRoundOverlay(root, circle(40, 40, 6)));
  // The outline gets its lasso before the volume is made round it, so the volume starts with a
  // shape that has an area.
  auto* outline = new CFreeHandOverlay(root);
  outline->mSetLasso(circle(12, 50, 5));
  CVolumeOverlay* background = createVolumeOverlay(root, nullptr, outline);
  ASSERT_TRUE(unknown && standard && background);
  standard->mSetType(VOLUME_TYPE_STANDARD);
  standard->mSetConcentration(2.5);
  background->mSetType(VOLUME_TYPE_BACKGROUND);
  standard->mShowLabel(true, nullptr);
  unknown->mShowLabel(true, nullptr);
  // A label the user typed, with its own text overlay.
  OverVolumeData typed;
  typed.hasUserLabel = 1;
  typed.string = "Lane 3";
  auto* user = new CVolumeOverlay(root, typed);
  // Built with the volume as its parent, which is how it becomes the shape. Until this line the
  // user's volume has none.
  new CRotatedRectOverlay(user, CImageRect(60, 30, 40, 50));
  user->mShowLabel(true, nullptr);
  manager->mSetRegressionType(CStandard::eQuadratic, false);
  const std::vector<CVolumeOverlay*> volumes{unknown, standard, background, user};
  std::vector<std::vector<double>> measured;
  for (CVolumeOverlay* v : volumes) measured.push_back(quantities(v));
  std::vector<std::string> labels;
  for (CVolumeOverlay* v : manager->mAllVolumes()) labels.push_back(v->mGetLabel());
  // The manager groups by type, not by the order of making: standards, then unknowns, then
  // backgrounds. The user's volume is of unknown type and so stands after "U1" and before "B1".
  EXPECT_EQ(labels, (std::vector<std::string>{"Std1", "U1", "Lane 3", "B1"}));
  const std::vector<std::string> before = described(*root);
  ASSERT_EQ(before.size(), 11u) << "four volumes, four shapes, three labels";
  // Each volume is followed by its shape, which takes indexes 0 to 7. Index 8 is therefore the
  // first label, and its parent index is 0, not that of its volume.
  EXPECT_EQ(before[8].substr(0, 4), "4 p0") << before[8];
  item->mSaveToFile();

  // From here the volumes and the manager of the first item are gone; the measured values, the
  // labels and the described lines were copied out for this.
  auto again = reopen(item);
  CRootOverlay* back = tree(again.get());
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(commands.alerts.empty());
  EXPECT_EQ(described(*back), before);
  EXPECT_FALSE(data(again.get())->mHasStoredBlocks()) << "volumes are written as they were read";
  CVolumeReportManager* read = data(again.get())->mGetContainer()->mFindManager();
  ASSERT_NE(read, nullptr);
  // No described line carries the regression type, so it needs a check of its own.
  EXPECT_EQ(read->mRegressionType(), CStandard::eQuadratic);
  ASSERT_EQ(read->mAllVolumes().size(), 4u);
  std::vector<std::string> read_labels;
  for (CVolumeOverlay* v : read->mAllVolumes()) read_labels.push_back(v->mGetLabel());
  // The labels were written with parent index 0, yet the root's direct children are the four
  // volumes alone; a label is reached through its volume.
  EXPECT_EQ(read_labels, labels);
  // In the tree's order: the user's volume at the front.
  ASSERT_EQ(back->mDirectChildCount(), 4);
  const int32_t types[] = {VOLUME_TYPE_UNKNOWN, VOLUME_TYPE_BACKGROUND, VOLUME_TYPE_STANDARD, VOLUME_TYPE_UNKNOWN};
  // This loop has to run before any quantity is asked for, since measuring would make the
  // statistics valid. Child 1 is the background, the one volume whose label was not shown.
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto* v = dynamic_cast<CVolumeOverlay*>(back->mChildAt(i));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->mGetType(), types[i]);
    EXPECT_EQ(v->mManager(), read);
    EXPECT_FALSE(v->mStatisticsValid()) << "measured again from the pixels when asked";
    EXPECT_EQ(v->mLabelOverlay() != nullptr, i != 1);
    if (v->mLabelOverlay()) {
      EXPECT_EQ(v->mLabelOverlay()->mGetSelectionProxy(), v->mShape());
    }
  }
  // The children count from the front and measured follows the order of making, so the indexes run
  // against each other: child 0 is the user's volume, measured[3], and child 3 is the first
  // unknown, measured[0].
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(quantities(static_cast<CVolumeOverlay*>(back->mChildAt(i))), measured[std::size_t(3 - i)]) << i;
  auto* back_user = static_cast<CVolumeOverlay*>(back->mChildAt(0));
  EXPECT_TRUE(back_user->mHasUserLabel());
  EXPECT_EQ(back_user->mLabelOverlay()->mGetText(), "Lane 3");
  EXPECT_FALSE(again->mHasChanges(WS_NEEDS_SAVING)) << "nothing read or measured again is marked modified";

  // New pixels put every volume's statistics out of date.
  data(again.get())->mImageChanged();
  for (CVolumeOverlay* v : read->mAllVolumes()) EXPECT_FALSE(v->mStatisticsValid());

  // A copy of the image: its volumes join the copy's own manager.
  std::unique_ptr<Wsitem> copy(again->mClone(3, 0));
  ASSERT_NE(copy, nullptr);
  CRootOverlay* copied = tree(copy.get());
  ASSERT_NE(copied, nullptr);
  // Child 3 is at the back, the first volume made, hence measured[0] below.
  auto* first = dynamic_cast<CVolumeOverlay*>(copied->mChildAt(3));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(quantities(first), measured[0]);
  CVolumeReportManager* own = data(copy.get())->mGetContainer()->mFindManager();
  ASSERT_NE(own, nullptr);
  // A shared manager would hold the volumes of both images, eight instead of the four expected
  // below, and would point at the wrong item for one of them.
  EXPECT_NE(own, read);
  EXPECT_EQ(own->mItem(), copy.get());

  EXPECT_EQ(own->mAllVolumes().size(), 4u);
  EXPECT_EQ(own->mRegressionType(), CStandard::eQuadratic);
  EXPECT_EQ(described(*copied), before);
}

TEST_F(OverlayFile, DamageTheReaderToleratesOpensWithTheRestOfTheTree) {
  struct Case {
    const char* what;
    std::size_t records;
    // Fills every record but the last, which the loop below keeps for the closing line. Records
    // start zeroed, so a field not set here is 0 or null.
    void (*fill)(Records&);
    // With two records, 2 means the damaged one still gives an overlay and 1 means it is dropped.
    int children;  // under the root, the closing line included
  } cases[] = {
      {"a text without runs", 2,
       [](Records& r) {
         r[0].eType = OVERLAY_TYPE_TEXT;
         r[0].where = {{1, 1}, {8, 4}};
         // Three runs are claimed while the array pointer is still null.
         r[0].runs.used = 3;
       },
       2},
      {"more steps than the outline's words", 2,
       [](Records& r) {
         r[0].eType = OVERLAY_TYPE_FREE_HAND;
         // The packed words stay as they were, so the step count promises far more than swused
         // words can hold.
         r.outline(0, circle(20, 20, 3))->nsteps = INT32_MAX;
       },
       2},
      {"an outline box its steps cannot reach", 2,
       [](Records& r) {
         r[0].eType = OVERLAY_TYPE_FREE_HAND;
         r.outline(0, circle(20, 20, 3))->bounds.last = {INT32_MAX, INT32_MAX};
       },
       2},
      {"the old round code", 2,
       [](Records& r) {
         r[0].eType = OVERLAY_TYPE_ROUND_OLD;
         r.outline(0, circle(20, 20, 3));
       },
       2},
      {"volume type 7", 2, [](Records& r) { r.volume(0, 0, 7); }, 2},
      {"a rectangle frame out of order", 2,
       [](Records& r) {
         r[0].eType = OVERLAY_TYPE_ROTATED_RECT;
         // The last corner lies before the first, and the width, INT32_MIN - 10, does not fit in
         // 32 bits. This is the one case where the record builds nothing.
         r[0].where = {{10, 10}, {INT32_MIN, 0}};
       },
       1},
      {"an unknown type and a parent after its child", 3,
       [](Records& r) {
         r[0].eType = 99;
         // Parent 3 names record 2, the closing line, which comes after this one. The unknown type
         // builds nothing and this line goes under the root, so with the closing line there are
         // two children.
         r.line(1, 3, 4);
       },
       2},
      {"65,535 nested matrices", 65536,
       [](Records& r) {
         // Records 0 to 65533 are matrices, each inside the one before. The line after them is in
         // the innermost, parent 65534 meaning record 65533. None has rows, so no grid is made and
         // that line ends up under the root beside the closing one. The depth comes close to the
         // largest parent a 16-bit index can name.
         for (std::size_t i = 0; i + 1 < 65535; ++i) {
           r[i].eType = OVERLAY_TYPE_MATRIX;
           r[i].parentIndex = uint16_t(i);
         }
         r.line(65534, 65534, 2);
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Records r(c.records);
    c.fill(r);
    // Written at the last index and directly under the root, so finding it at the front shows that
    // reading went on past the damage.
    r.line(c.records - 1, 0, 40);
    auto image = open(scanWithRecords(r.store));
    ASSERT_NE(image, nullptr);
    // The message after << is built just when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(commands.alerts.empty()) << commands.alerts.front().message;
    CRootOverlay* root = tree(image.get());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->mDirectChildCount(), c.children);
    ASSERT_GT(root->mDirectChildCount(), 0);
    EXPECT_EQ(root->mChildAt(0)->mKind(), OverlayKind::Line) << "the record after the damage";
    EXPECT_FALSE(image->mHasChanges(WS_NEEDS_SAVING));
    commands.alerts.clear();
  }
  // Type 7 with its shape: an Unknown volume.
  Records r(2);
  r.volume(0, 0, 7);
  // Parent 1 is the volume at index 0, so this line becomes its shape.
  r.line(1, 1, 3);
  auto image = open(scanWithRecords(r.store));
  auto* volume = dynamic_cast<CVolumeOverlay*>(tree(image.get())->mChildAt(0));
  ASSERT_NE(volume, nullptr);
  EXPECT_EQ(volume->mGetType(), VOLUME_TYPE_UNKNOWN);
  EXPECT_EQ(volume->mGetLabel(), "U1");
  EXPECT_NE(volume->mShape(), nullptr);
  EXPECT_EQ(overlay_volume_type(OVERLAY_VOLUME_BACKGROUND), OVERLAY_VOLUME_BACKGROUND);
}

// A view whose real units are image pixels, for matrices built without a
// window.
struct UnitView {
  vgc g{};
  UnitView() {
    // Size and inverse are reciprocals of each other; a different scale would have to change both.
    g.view.image.size_x = g.view.image.size_y = 1;
    g.view.image.inverse_x = g.view.image.inverse_y = 1;
  }
};

TEST_F(OverlayFile, AMatrixOfWellsComesBackAsItsGrid) {
  WsScnFileItem* item = newScan();
  CRootOverlay* root = COverlayFindRoot(item);
  ASSERT_NE(root, nullptr);
  UnitView view;
  new CMatrixOverlay(root, &view.g, CRealRect(685, 55, 1045, 55), 35, 8, 12, false, MATRIX_SHAPE_CIRCLE);
  const std::vector<std::string> before = described(*root);
  // 1 + 96 * 2 + 1 = 194 records: the grid is not stored as a formula but well by well.
  ASSERT_EQ(before.size(), 1u + 96u * 2u + 1u) << "the matrix, 96 volumes with their circles, the frame";
  item->mSaveToFile();
  auto again = reopen(item);
  CRootOverlay* back = tree(again.get());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(described(*back), before);
  EXPECT_FALSE(again->mHasChanges(WS_NEEDS_SAVING));
  EXPECT_FALSE(data(again.get())->mHasStoredBlocks()) << "a matrix read is written as it was read";
  auto* matrix = dynamic_cast<CMatrixOverlay*>(back->mChildAt(0));
  ASSERT_NE(matrix, nullptr);
  EXPECT_EQ(matrix->mRows(), 8);
  EXPECT_EQ(matrix->mColumns(), 12);
  ASSERT_NE(matrix->mFrame(), nullptr);
  ASSERT_NE(matrix->mWell(7, 11), nullptr);
  EXPECT_EQ(matrix->mWell(0, 0)->mGetLabel(), "U1");
  // Labels run along the rows: with 12 columns, the well at row 1, column 0 is number 1 * 12 + 0 +
  // 1 = 13.
  EXPECT_EQ(matrix->mWell(1, 0)->mGetLabel(), "U13");
  // The grid read is a live one: one well grown grows every well.
  auto* first = dynamic_cast<CRoundOverlay*>(matrix->mWell(0, 0)->mShape());
  ASSERT_NE(first, nullptr);
  // The change is made at one corner of the grid and looked for at the opposite one, so it must
  // have gone through the matrix and not just to neighbours.
  first->mSetCircle(40);
  auto* last = dynamic_cast<CRoundOverlay*>(matrix->mWell(7, 11)->mShape());
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->mRadius(), 40);
}

TEST_F(OverlayFile, AMatrixThatIsNoGridGivesItsWellsToItsParent) {
  struct Case {
    const char* what;
    uint16_t rows, columns;
    // Changes the live matrix before its records are taken, as when a well is deleted. Null when
    // the case damages the records instead.
    void (*damage)(CMatrixOverlay*);
    // Changes the records after they are taken. Record 0 is the matrix, with its rows in start.x
    // and its columns in start.y; record n - 1 is the frame. Null when the matrix itself was
    // damaged.
    void (*records)(OverlaySaveRecord* array, uint32_t n);
    // The frame is the last record and so comes first here, followed by the wells. It is a line
    // for a single row and a rotated rectangle for more.
    std::vector<OverlayKind> under_root;  // from the front
  } cases[] = {
      {"no rows", 2, 2, nullptr, [](OverlaySaveRecord* a, uint32_t) { a[0].start.x = 0; },
       {OverlayKind::RotatedRect, OverlayKind::Volume, OverlayKind::Volume, OverlayKind::Volume, OverlayKind::Volume}},
      {"101 columns", 1, 2, nullptr, [](OverlaySaveRecord* a, uint32_t) { a[0].start.y = 101; },
       {OverlayKind::Line, OverlayKind::Volume, OverlayKind::Volume}},
      {"a well short", 2, 2, [](CMatrixOverlay* m) { delete m->mWell(1, 1); }, nullptr,
       {OverlayKind::RotatedRect, OverlayKind::Volume, OverlayKind::Volume, OverlayKind::Volume}},
      {"a rectangle frame on one row", 1, 2, nullptr,
       [](OverlaySaveRecord* a, uint32_t n) { a[n - 1].eType = OVERLAY_TYPE_RECT_WELL_FRAME; },
       {OverlayKind::RotatedRect, OverlayKind::Volume, OverlayKind::Volume}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WsScnFileItem* item = newScan();
    CRootOverlay* root = COverlayFindRoot(item);
    ASSERT_NE(root, nullptr);
    UnitView view;
    auto* matrix = new CMatrixOverlay(root, &view.g, CRealRect(40, 10, 50, 10), 3, c.rows, c.columns, false,
                                      MATRIX_SHAPE_RECTANGLE);
    if (c.damage) c.damage(matrix);
    // The store keeps its own copies, so the item can be deleted before the records are written
    // into another scan's file.
    auto records = overlay_records_of(*root, 0);
    if (c.records) c.records(records->header->array, records->header->used);
    ws_delete_item(item);
    auto image = open(scanWithRecords(*records));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(commands.alerts.empty());
    CRootOverlay* back = tree(image.get());
    ASSERT_NE(back, nullptr);
    std::vector<OverlayKind> kinds;
    for (int i = 0; i < back->mDirectChildCount(); ++i) kinds.push_back(back->mChildAt(i)->mKind());
    EXPECT_EQ(kinds, c.under_root);
    // Starts at 1 because child 0 is the frame. With four wells there are five children: child 1
    // must be U5-1, that is U4, and child 4 must be U1, the first made.
    for (int i = 1; i < back->mDirectChildCount(); ++i) {
      auto* volume = dynamic_cast<CVolumeOverlay*>(back->mChildAt(i));
      ASSERT_NE(volume, nullptr);
      EXPECT_NE(volume->mShape(), nullptr);
      // The wells keep their order: the first made at the back.
      EXPECT_EQ(volume->mGetLabel(), "U" + std::to_string(back->mDirectChildCount() - i));
    }
    EXPECT_FALSE(image->mHasChanges(WS_NEEDS_SAVING));
    EXPECT_TRUE(data(image.get())->mHasStoredBlocks()) << "the damaged records are kept as read";
    commands.alerts.clear();
  }
}

TEST_F(OverlayFile, RefusedBlocksAlertAndSurviveSavesUntilAnOverlayChanges) {
  struct Case {
    const char* what;
    const char* reason;
  } cases[] = {{"truncated", "File:"}, {"a volume without volume data", "Null volume data ptr"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Records r(2);
    r.line(0, 0, 5);
    r.line(1, 0, 9);
    // The case's text chooses the damage, so rewording "truncated" in the table means changing
    // both comparisons too.
    if (std::string(c.what) != "truncated") {
      r[0].eType = OVERLAY_TYPE_VOLUME;
      r[0].volumeDataPtr = nullptr;
    }
    const std::string path = scanWithRecords(r.store);
    if (std::string(c.what) == "truncated") {
      // Writes back the first half of the records block, which leaves a block that is present but
      // ends too early.
      std::vector<uint8_t> bytes = block(path, kRecordsBlock);
      SFB_HandlePtr h = sfb_open(path.c_str(), true, false);
      h->mWriteRawBlock(kRecordsBlock, 0, bytes.data(), uint32_t(bytes.size() / 2), SFB_RESERVE_DISCARD);
      h->mClose();
    }
    // Read after the damage is done, so the saves below are compared with the damaged bytes and
    // not with good ones.
    const std::vector<uint8_t> dictionary = block(path, kDictionaryBlock), records = block(path, kRecordsBlock);
    auto image = open(path);
    ASSERT_NE(image, nullptr) << "the image opens";
    ASSERT_EQ(commands.alerts.size(), 1u);
    const std::string& said = commands.alerts[0].message;
    // rfind with position 0 can match at the start alone, so this checks that the message begins
    // with the words.
    EXPECT_EQ(said.rfind("Unable to load ", 0), 0u) << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_NE(said.find(path), std::string::npos) << said;
    CRootOverlay* root = tree(image.get());
    ASSERT_NE(root, nullptr);
    // Record 1 is a good line in the volume case, yet it is not shown: a refused block gives an
    // empty tree, unlike the tolerated damage, which costs one record at most.
    EXPECT_EQ(root->mDirectChildCount(), 0);
    EXPECT_FALSE(image->mHasChanges(WS_NEEDS_SAVING));
    auto* item = static_cast<WsScnFileItem*>(image.get());
    // Nothing has changed, so this save must carry the unreadable blocks over byte for byte
    // instead of writing the empty tree.
    item->mSaveToFile();
    EXPECT_EQ(block(path, kDictionaryBlock), dictionary);
    EXPECT_EQ(block(path, kRecordsBlock), records);
    // A drawn overlay replaces them.
    new CLineOverlay(root, CImagePoint(1, 2), CImagePoint(3, 4));
    // Tells the container of the new line, so that the next save writes the tree in place of the
    // kept blocks.
    data(image.get())->mGetContainer()->mNotifyChanged();
    item->mSaveToFile();
    EXPECT_NE(block(path, kRecordsBlock), records);
    // The image is let go before its file is opened again. The reference to the alert's text must
    // not be used once the list is cleared.
    image.reset();
    commands.alerts.clear();
    auto again = open(path);
    EXPECT_TRUE(commands.alerts.empty());
    ASSERT_EQ(tree(again.get())->mDirectChildCount(), 1);
  }
}

TEST_F(OverlayFile, AFailedSaveLeavesTheOverlaysAskingToBeSaved) {
  WsScnFileItem* item = newScan();
  CRootOverlay* root = COverlayFindRoot(item);
  new CLineOverlay(root, CImagePoint(1, 1), CImagePoint(5, 5));
  // Becomes part of the item's save and throws when its turn comes, after the overlays have been
  // written.
  auto* failing = new FailingData(item);
  EXPECT_THROW(item->mSaveToFile(), CTLException);
  // Writing the overlays must not by itself settle them. Were the flag cleared at that point, the
  // line would be lost with no further request to save it.
  EXPECT_TRUE(root->mIsModified());
  EXPECT_TRUE(data(item)->mHasChanges(WS_NEEDS_SAVING)) << "the overlays were written but not saved";
  // With the failing item gone the same save goes through, and just then are the flags cleared.
  ws_delete_item(failing);
  item->mSaveToFile();
  EXPECT_FALSE(root->mIsModified());
  EXPECT_FALSE(item->mHasChanges(WS_NEEDS_SAVING));
  ws_delete_item(item);
}

}  // namespace
