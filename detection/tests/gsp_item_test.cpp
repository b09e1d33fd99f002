/*
 * Drives a gel spots item through its life: made with known spots, saved, identified, reopened,
 * cloned, loaded beside its gel image and kept in step with that image's overlays. The item tests
 * share a fixture that brings up the workset and a memory pool in one scratch folder, and start
 * from the same three-spot document, so the numbers expected later trace back to its formulas. The
 * overlay test puts a list of its own in the overlay subsystem's place and calls the change
 * callback directly. A last test, on a separate fixture, fills an item from a peak analysis of a
 * painted image.
 */
#include "detection/gsp_item.h"

#include <gtest/gtest.h>

#include <memory>

#include "detection/gel_spots.h"
#include "detection/overlay_spots.h"
#include "detection/tests/spot_tools_fixture.h"
#include "foundation/large_memory.h"
#include "detection/peak_analysis.h"
#include "imaging/image_line_reader.h"
#include "testing/pixel_images.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/tests/workset_fixture.h"

namespace {

class GelSpotsItems : public wstest::WorksetTest {
 protected:
  // The workset comes up first, then the pool. A pool left up by an earlier user is shut down so
  // that this one is set up in the test's own scratch folder. ASSERT_EQ stops the setup with the
  // message qvm_setup returns; null means success.
  void SetUp() override {
    WorksetTest::SetUp();
    if (qvm_is_setup()) qvm_shutdown();
    ASSERT_EQ(qvm_setup(dettest::kDetTestPool, dir.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
    gsp_install_item_hooks();
  }
  // Undoes SetUp in reverse: the pool goes down after the workset's own teardown, not before it.
  void TearDown() override {
    ws_set_gel_spots_claim_callback(nullptr);
    WorksetTest::TearDown();
    qvm_shutdown();
  }

  // A new gel spots document with three spots.
  WsGspFileItem* new_item(const std::string& name, int16_t subtype = GSP_SUB_OF_GEL) {
    // The item is returned unattached. The caller hangs it under the root or a gel, or has to
    // delete it.
    auto* item = static_cast<WsGspFileItem*>(gsp_item_new(subtype, name.c_str(), 1, 1, 1));
    GelSpots* gs = item->mGetGelSpots();
    EXPECT_NE(gs, nullptr);
    // ASSERT_NE can't be used in a function that returns a value, so the failure is recorded above
    // and the null is stepped round here.
    if (!gs) return item;
    gs->fstx = gs->fsty = 0;
    gs->lasx = gs->lasy = 500;
    gs->xinc = gs->yinc = 1;
    EXPECT_GE(gs->mAllocSpotArrays(3, 0), 3);
    gs->totspots = 3;
    // Spot i lies at x = 100 + 50i and y = 200 - 10i with height 40 + i, so spot 2 is at (200,
    // 180) with height 42. All three fall inside the 0 to 500 frame set above.
    for (int i = 0; i < 3; ++i) {
      gs->xcrd[i] = gs->orig_xcrd[i] = 100.f + 50 * i;
      gs->ycrd[i] = gs->orig_ycrd[i] = 200.f - 10 * i;
      gs->xsig[i] = gs->ysig[i] = 3;
      gs->hgt[i] = 40.f + i;
      // Volume of a Gaussian, pi * xsig * ysig * height. With both sigmas 3, spot 1 gives pi * 9 *
      // 41, about 1159.
      gs->bstdpm[i] = float(M_PI * 9 * gs->hgt[i]);
      gs->set[i] = GSP_NORMAL | GSP_VALID;
      gs->qual[i] = int16_t(60 + i);
    }
    gs->setcons[5] = 250;
    // Differs from the 2 that the clone test passes, so a copied number can be told from the
    // clone's own.
    gs->mset_seq_num = 4;
    gs->mNewGspId(true, false);
    gs->mSetDescription("three spots");
    return item;
  }

  // The directory is set before the save so that the file lands in the scratch folder; the name is
  // built from the item's own, gelA giving gelA.gsp. The item stays in the workset, still open.
  WsGspFileItem* saved_item(const std::string& name) {
    WsGspFileItem* item = new_item(name);
    item->mAttachToRoot(false);
    item->mSetDirectory(dir.root());
    item->mBuildFileName(false);
    item->mSaveToFile();
    return item;
  }

  // Serves both as the pool's folder and as the place where the tests write their files.
  wstest::Scratch dir;
};

TEST_F(GelSpotsItems, SavedItemIdentifiesAndOpensAgain) {
  WsGspFileItem* item = saved_item("gelA");
  // Name and id are copied out now because the item is deleted before the file is looked at again.
  const std::string file = item->mGetFileName();
  const uint64_t id = item->mGetImageId();
  EXPECT_EQ(file, "gelA.gsp");
  EXPECT_FALSE(item->mHasChanges(WS_NEEDS_SAVING));
  EXPECT_FALSE(item->mGetGelSpots()->changed);
  // With the first item gone, what the reopened one holds has to come from the file.
  ws_delete_item(item);

  const DetectResult d = gsp_item_identify(dir.root().c_str(), file.c_str());
  EXPECT_EQ(d.type, WS_KIND_GAUSSIAN);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(d.image_id, id);
  EXPECT_EQ(ws_detect_file_type(dir.root().c_str(), file.c_str()).type, WS_KIND_GAUSSIAN);

  // Opened through the hook registered for the kind, not by calling gsp_item_open directly. The
  // unique_ptr owns the result, which is never attached to the workset.
  std::unique_ptr<Wsitem> back(ws_type_open_hook(WS_KIND_GAUSSIAN)(GSP_SUB_OF_GEL, dir.root().c_str(), file.c_str()));
  GelSpots* gs = back->mGetGelSpots();
  ASSERT_NE(gs, nullptr);
  EXPECT_EQ(gs->item, back.get());
  EXPECT_EQ(back->mGetImageId(), id);
  EXPECT_EQ(back->mGetDescription(), "three spots");
  ASSERT_EQ(gs->totspots, 3);
  EXPECT_FLOAT_EQ(gs->xcrd[2], 200);
  EXPECT_FLOAT_EQ(gs->bstdpm[1], float(M_PI * 9 * 41));
  EXPECT_EQ(gs->qual[2], 62);
  EXPECT_EQ(gs->setcons[5], 250);
  // No gel image stands beside this item, so loading has no units to take over and leaves nothing
  // to save.
  back->mLoadData();
  EXPECT_FALSE(back->mHasChanges(WS_NEEDS_SAVING));
}

TEST_F(GelSpotsItems, IdentifyingFiles) {
  struct Case {
    const char* name;
    const char* content;
    int32_t type;
    // The id expected with the type: 1 for a text header accepted as gel spots, 0 where the file
    // is not recognised.
    uint64_t id;
  } cases[] = {
      {"old.dat", "#SF-1.0\ntype = mgs\n", WS_KIND_GAUSSIAN, 1},
      {"old2.dat", "#SF-1.0\nGelSpots\n", WS_KIND_GAUSSIAN, 1},
      // An old text header nobody claims counts by its extension.
      {"plain.gsp", "#SF-1.0\nsomething\n", WS_KIND_GAUSSIAN, 1},
      {"plain.dat", "#SF-1.0\nsomething\n", 0, 0},
      {"text.gsp", "not a stable file at all, long enough to be read as one's header", 0, 0},
  };
  // The extension alone does not decide: plain.gsp and plain.dat have the same content and differ
  // in result, while text.gsp is turned down for want of a known header.
  for (const Case& c : cases) {
    dir.write(c.name, c.content);
    const DetectResult d = gsp_item_identify(dir.root().c_str(), c.name);
    EXPECT_EQ(d.type, c.type) << c.name;
    EXPECT_EQ(d.image_id, c.id) << c.name;
  }
  // An empty name and a file that does not exist both answer type 0 rather than throwing.
  EXPECT_EQ(gsp_item_identify("", "").type, 0);
  EXPECT_EQ(gsp_item_identify(dir.root().c_str(), "missing.gsp").type, 0);
}

// The first argument of mClone selects what is copied: 0 leaves the clone without spots, 2 here
// and 1 for the master below bring them along. The second is the version wanted.
TEST_F(GelSpotsItems, ClonesCopyTheSpotsOnlyWhenAsked) {
  WsGspFileItem* item = new_item("gelB");
  item->mAttachToRoot(false);
  std::unique_ptr<Wsitem> bare(item->mClone(0, 2));
  EXPECT_EQ(bare->mGetGelSpots(), nullptr);
  EXPECT_EQ(bare->mType(), WS_KIND_GAUSSIAN);
  std::unique_ptr<Wsitem> full(item->mClone(2, 2));
  GelSpots* gs = full->mGetGelSpots();
  ASSERT_NE(gs, nullptr);
  EXPECT_NE(gs, item->mGetGelSpots());
  EXPECT_EQ(gs->item, full.get());
  ASSERT_EQ(gs->totspots, 3);
  EXPECT_FLOAT_EQ(gs->ycrd[1], 190);
  EXPECT_EQ(gs->set[2], GSP_NORMAL | GSP_VALID);
  // The copy's experiment sequence number is the clone's own, not the
  // original's.
  EXPECT_EQ(gs->mset_seq_num, 2);
  // The copy keeps the original's spots id, although it is a separate object with its own item
  // pointer and counts as changed.
  EXPECT_EQ(gs->m_gspId, item->mGetGelSpots()->m_gspId);
  EXPECT_EQ(full->mVersion(), 2);
  EXPECT_TRUE(gs->changed);
  // The master subtype does not number by version.
  WsGspFileItem* master = new_item("gelC", GSP_SUB_MASTER);
  master->mAttachToRoot(false);
  // Version 5 is asked for, but the master's clone keeps the master's version.
  std::unique_ptr<Wsitem> copy(master->mClone(1, 5));
  EXPECT_EQ(copy->mVersion(), master->mVersion());
  ASSERT_NE(copy->mGetGelSpots(), nullptr);
  EXPECT_EQ(copy->mGetGelSpots()->totspots, 3);
}

TEST_F(GelSpotsItems, MasterFileInTheExperimentsDataFolderOpensTheExperiment) {
  sptest::Dialogs dialogs;
  // The layout the redirection expects: X.ms in a folder and, beside it, "_X Data" holding the
  // master file X.sgs.
  dir.write("X.ms", "experiment");
  const std::string data = dir.mkdir("_X Data");
  WsFileItem target(WS_KIND_GAUSSIAN, GSP_SUB_MASTER, data, "X.sgs", 0);
  // The name is passed as X.SGS to show that the extension matches in either case. On success the
  // target is rewritten in place to the experiment: kind, subtype, directory and file name.
  EXPECT_TRUE(gsp_open_master_experiment(&target, GSP_SUB_MASTER, data.c_str(), "X.SGS"));
  EXPECT_EQ(target.mType(), WS_KIND_EXPERIMENT);
  EXPECT_EQ(target.mSubtype(), 1);
  EXPECT_EQ(target.mGetDirectory(), dir.root());
  EXPECT_EQ(target.mGetFileName(), "X.ms");
  EXPECT_TRUE(dialogs.alerts.empty());

  // Elsewhere the alert names the experiment expected.
  const std::string other = dir.mkdir("elsewhere");
  WsFileItem stray(WS_KIND_GAUSSIAN, GSP_SUB_MASTER, other, "X.sgs", 0);
  EXPECT_FALSE(gsp_open_master_experiment(&stray, GSP_SUB_MASTER, other.c_str(), "X.sgs"));
  // A refused target keeps its kind, so the caller still holds a gel spots item.
  EXPECT_EQ(stray.mType(), WS_KIND_GAUSSIAN);
  EXPECT_EQ(dialogs.alerts,
            (std::vector<std::string>{"Unable to find the corresponding Experiment.|Expected name is: X"}));
  // Only the master subtype is redirected.
  EXPECT_FALSE(gsp_open_master_experiment(&stray, GSP_SUB_OF_GEL, data.c_str(), "X.sgs"));
}

TEST_F(GelSpotsItems, LoadingTakesTheGelImagesUnitsAndWatchesIt) {
  auto* gel = new Wsitem(WS_KIND_GEL, 0, "gelD", 1, 1, 1, 0);
  gel->mAttachToRoot(false);
  auto* image = new GelImage(20, 10, 4.f, 2.f);
  // Units the spots do not have yet; loading should carry both the number and the text across.
  image->h.cal.units = 3;
  std::snprintf(image->h.cal.units_text, sizeof image->h.cal.units_text, "%s", "OD");
  auto* gim = new WsGimFileItem(image, GIM_SUB_OF_SCAN, "gelD", 1, 1, 1, WS_CREATE_NEW);
  gim->mAppendTo(gel);
  WsGspFileItem* item = new_item("gelD");
  item->mAppendTo(gel);
  item->mAfterSave();
  GelSpots* gs = item->mGetGelSpots();
  ASSERT_NE(gs->gel, nullptr);
  // Set to a value other than the image's 3, so that the check after loading proves a real change.
  gs->gel->quan_units = 0;
  item->mLoadData();
  EXPECT_EQ(gs->gel->quan_units, 3);
  EXPECT_STREQ(gs->gel->quan_units_text, "OD");
  EXPECT_EQ(gs->gim_nxpix, 20u);
  EXPECT_EQ(gs->gim_nypix, 10u);
  EXPECT_TRUE(gs->units_corrected);
  EXPECT_TRUE(item->mHasChanges(WS_MOD_LIGHT));
  EXPECT_NE(gim->mFindClaimOwner(&gsp_gel_image_overlays_changed, item), nullptr);
  // Loading a second time must not register a second claim on the gel image.
  item->mLoadData();
  EXPECT_EQ(gim->mClaimCount(), 1);
  // Deleting the item has to withdraw its claim too, or the image would go on calling back with a
  // dead owner.
  ws_delete_item(item);
  EXPECT_EQ(gim->mFindClaimOwner(&gsp_gel_image_overlays_changed, nullptr), nullptr);
}

TEST_F(GelSpotsItems, ADetectionsItemSitsBesideItsGelImage) {
  auto* gel = new Wsitem(WS_KIND_GEL, 0, "gelE", 1, 1, 1, 0);
  gel->mAttachToRoot(false);
  auto* gim = new WsGimFileItem(new GelImage(30, 20, 6.f, 4.f), GIM_SUB_OF_SCAN, "gelE", 1, 1, 1, WS_CREATE_NEW);
  gim->mAppendTo(gel);
  gim->mBuildFileName(true);
  EXPECT_EQ(gsp_item_from_detection(nullptr), nullptr);
  WsGspFileItem* item = gsp_item_from_detection(gim);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->mParentNode(), gel);
  EXPECT_EQ(item->mSubtype(), GSP_SUB_OF_GEL);
  EXPECT_TRUE(item->mHasFlags(WS_USE_ORIG, false));
  GelSpots* gs = item->mGetGelSpots();
  ASSERT_NE(gs, nullptr);
  EXPECT_STREQ(gs->name, "gelE");
  EXPECT_NE(gs->m_gspId, 0);
  EXPECT_EQ(gs->gim_nxpix, 30u);
  EXPECT_EQ(item->mFindRelated(WS_KIND_FILTERED, 0, 0), gim);
  ASSERT_NE(item->mGetAuditTrail(), nullptr);
  EXPECT_EQ(wstest::fake(item->mGetAuditTrail())->entries,
            (std::vector<std::string>{"Spot Detection [401] / Gaussian Image gelE.gsp created from: " +
                                      gim->mGetFileName()}));
}

// The overlays of the gel image item, as the overlay subsystem would keep
// them.
struct OverlayList : GspOverlayAccess {
  // The one item that has an overlay list; questions about another item get an empty or false
  // answer.
  Wsitem* owner = nullptr;
  std::vector<GspOverlay*> overlays;
  int deletions = 0;
  // Installs itself for as long as it lives. The destructor clears the access again, so no pointer
  // to this stack object outlives the test.
  OverlayList() { gsp_set_overlay_access(this); }
  ~OverlayList() override { gsp_set_overlay_access(nullptr); }
  bool mHasOverlayList(Wsitem* item) override { return item == owner; }
  std::vector<GspOverlay*> mOverlays(Wsitem* item) override {
    return item == owner ? overlays : std::vector<GspOverlay*>{};
  }
  // Finds the overlay by equality of the lasso, not by its address, and removes the first match.
  // Just the pointer is dropped, since the overlays belong to the test.
  bool mDeleteOverlayWithLasso(Wsitem* item, const CLasso& lasso) override {
    if (item != owner) return false;
    for (auto it = overlays.begin(); it != overlays.end(); ++it)
      if ((*it)->mLasso() && *(*it)->mLasso() == lasso) {
        overlays.erase(it);
        ++deletions;
        return true;
      }
    return false;
  }
};

TEST_F(GelSpotsItems, TheGelImagesOverlaysKeepTheLassoSpotsInStep) {
  sptest::Dialogs dialogs;
  OverlayList list;
  auto* gel = new Wsitem(WS_KIND_GEL, 0, "gelF", 1, 1, 1, 0);
  gel->mAttachToRoot(false);
  auto* image = new GelImage(100, 100, 10.f, 10.f);
  auto* gim = new WsGimFileItem(image, GIM_SUB_OF_SCAN, "gelF", 1, 1, 1, WS_CREATE_NEW);
  gim->mAppendTo(gel);
  list.owner = gim;
  WsGspFileItem* item = new_item("gelF");
  item->mAppendTo(gel);
  GelSpots* gs = item->mGetGelSpots();
  // Spots 0 and 1 under the overlay, spot 2 beside it.
  const Imgloc at[] = {{15, 15}, {20, 22}, {60, 60}};
  // Placed by pixel and converted to real coordinates: (15, 15) and (20, 22) lie in the overlay's
  // 10 to 30 square, (60, 60) does not.
  for (int i = 0; i < 3; ++i) gim_pixel_to_real(image, at[i].x, at[i].y, &gs->xcrd[i], &gs->ycrd[i]);
  gim_pixel_to_real(image, 0, 0, &gs->fstx, &gs->fsty);
  gim_pixel_to_real(image, 99, 99, &gs->lasx, &gs->lasy);
  // The coordinates were written straight into the arrays, so the indexes built on them must be
  // made anew before a lookup.
  gs->mRebuildIndexes(false);
  item->mLoadData();
  sptest::RectOverlay overlay(10, 10, 30, 30);
  list.overlays = {&overlay};

  // Refused: the overlay is marked for its tool to delete; nothing else moves.
  dialogs.yes_answers = {false};
  gsp_gel_image_overlays_changed(WS_EVENT_CHANGED, gim, item);
  EXPECT_TRUE(overlay.refused);
  EXPECT_EQ(gs->totspots, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(gs->set[i], GSP_NORMAL | GSP_VALID) << i;
  EXPECT_EQ(list.overlays.size(), 1u);
  EXPECT_EQ(list.deletions, 0);

  overlay.refused = false;
  dialogs.yes_answers = {true};
  // After a yes, the two covered spots lose their valid bits and a spot for the overlay is
  // appended as number 3, taking the count from 3 to 4.
  gsp_gel_image_overlays_changed(WS_EVENT_CHANGED, gim, item);
  ASSERT_EQ(gs->totspots, 4);
  EXPECT_EQ(gs->set[0], uint32_t(GSP_NO_DATA | GSP_UNFIT));
  EXPECT_EQ(gs->set[1], uint32_t(GSP_NO_DATA | GSP_UNFIT));
  EXPECT_EQ(gs->set[3], GSP_OVERLAY_SPOT_BITS | GSP_EDIT_SET);
  EXPECT_EQ(dialogs.questions.size(), 2u);

  // Again without a change: the spot is found again, nothing is asked.
  gsp_gel_image_overlays_changed(WS_EVENT_CHANGED, gim, item);
  EXPECT_EQ(gs->totspots, 4);
  EXPECT_EQ(gs->set[3], GSP_OVERLAY_SPOT_BITS | GSP_EDIT_SET);
  EXPECT_EQ(dialogs.questions.size(), 2u);

  // The overlay deleted: its spot goes on the next change.
  list.overlays.clear();
  gsp_gel_image_overlays_changed(WS_EVENT_CHANGED, gim, item);
  EXPECT_EQ(gs->set[3], uint32_t(GSP_NO_DATA | GSP_UNFIT));
  EXPECT_EQ(gs->set[2], GSP_NORMAL | GSP_VALID);
}

TEST_F(GelSpotsItems, AFailedOpenLeavesNoItem) {
  // 600 bytes without a header the reader knows; the open must throw, not return a half-made item.
  dir.write("broken.gsp", std::string(600, 'x'));
  EXPECT_THROW(gsp_item_open(GSP_SUB_OF_GEL, dir.root().c_str(), "broken.gsp"), CTLException);
}

class GelSpotsFromPeaks : public gvtest::PixelImageTest {};

TEST_F(GelSpotsFromPeaks, SpotsWellInsideTheFrameWithTheirQuantities) {
  const double h = 8000;
  // Two peaks sit well inside the image, at x 40.5 and 80.5, the second half as high. The third is
  // narrow and near the left edge.
  auto image = makeImage(120, 64, true, [&](int x, int y) {
    return 100 + gvtest::gaussian_at(x, y, 40.5, 30.5, 4, h) + gvtest::gaussian_at(x, y, 80.5, 30.5, 3, h / 2) +
           gvtest::gaussian_at(x, y, 6.5, 50.5, 2, h);
  });
  PeakAnalysis engine(PEAK_COORDS_PIXELS);
  PeakAnalysisParams params;
  params.sensitivity = 3.0f;
  params.size_scale = 3;
  params.min_peak = 0;
  params.min_chain_factor = 0.5f;
  ASSERT_EQ(engine.mRunInRegion(*image, nullptr, params, LINE_WIDTH_THREE, false, true), 0);
  std::unique_ptr<Wsitem> item(gsp_item_new(GSP_SUB_OF_GEL, "peaks", 1, 1, 1));
  GelSpots* gs = item->mGetGelSpots();
  // The frame runs between the centres of the outermost pixels: 0.5 to 119.5 across and 0.5 to
  // 63.5 up, for 120 by 64 pixels.
  gs->fstx = gs->fsty = 0.5f;
  gs->lasx = 119.5f;
  gs->lasy = 63.5f;
  gs->xinc = gs->yinc = 1;
  gs->hgt_to_den = 2;
  // The number of peaks found depends on the engine, so the expected count is taken from its own
  // results with the frame test; at least the two inner peaks must be among them.
  int inside = 0;
  for (auto it = engine.mSpotsBegin(); it != engine.mSpotsEnd(); ++it)
    if (gsp_point_inside_frame(gs, {(*it)->mCentreX(), (*it)->mCentreY()})) ++inside;
  ASSERT_GE(inside, 2);
  static_cast<WsGspFileItem*>(item.get())->mFillFromPeakAnalysis(engine);
  ASSERT_EQ(gs->totspots, inside);
  for (int i = 0; i < gs->totspots; ++i) {
    EXPECT_EQ(gs->set[i], 0x2002401u) << i;
    EXPECT_FLOAT_EQ(gs->bstdpm[i], float(M_PI * gs->xsig[i] * gs->ysig[i] * gs->hgt[i])) << i;
    EXPECT_GT(gs->bstdpm[i], 0) << i;
    // Height times hgt_to_den, cut to an int16_t: a height of 8000 gives 16000, within the type's
    // limit of 32767.
    EXPECT_EQ(gs->synimhgt[i], int16_t(gs->hgt[i] * 2)) << i;
    if (i > 0) {
      EXPECT_GE(gs->xcrd[i - 1], gs->xcrd[i]);  // descending x
    }
  }
}

}  // namespace
