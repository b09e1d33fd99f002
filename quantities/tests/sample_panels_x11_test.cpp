// The sample, attribute and import panels as a user sees them under a
// window manager, kept as screenshots: the details of a sample shown, an
// attribute being entered, and the import panel with a file's header. Each
// control lies inside its panel and clear of the others.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "experiment/match_set.h"
#include "foundation/large_memory.h"
#include "panels/text_fields.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/sample_import_panel.h"
#include "quantities/sample_panels.h"
#include "testing/file_text.h"
#include "testing/panel_x11_fixture.h"
#include "testing/temp_dir.h"
#include "workset/items/file_item.h"

namespace {

// The controls of the idents lie inside the panel and overlap none of the
// others.
void expect_laid_out(const CPanel& panel, const std::vector<int32_t>& idents) {
  // An ASSERT here leaves only this helper, not the test that called it: after a missing control
  // the remaining ones go unchecked and the test carries on with its next line.
  const pnl* p = panel.mGetRecord();
  ASSERT_NE(p, nullptr);
  const Imgbox whole = p->root->rect;
  // Holds the controls that passed through the loop so far, so each pair is compared once: the
  // fourteen idents of the sample panel make 14 * 13 / 2 = 91 comparisons.
  std::vector<const pel*> shown;
  for (int32_t ident : idents) {
    const pel* e = pnl_find(const_cast<pnl*>(p), ident);
    ASSERT_NE(e, nullptr) << ident;
    EXPECT_GE(e->rect.first.x, whole.first.x) << ident;
    EXPECT_GE(e->rect.first.y, whole.first.y) << ident;
    EXPECT_LE(e->rect.last.x, whole.last.x) << ident;
    EXPECT_LE(e->rect.last.y, whole.last.y) << ident;
    EXPECT_GT(e->rect.last.x, e->rect.first.x) << ident << " has no width";
    for (const pel* o : shown) {
      // The comparisons are strict because a shared edge counts as an overlap: spans of 10 to 20
      // and 20 to 30 collide, 10 to 20 and 21 to 30 do not. Being clear in one direction is
      // enough.
      const bool apart = e->rect.last.x < o->rect.first.x || o->rect.last.x < e->rect.first.x ||
                         e->rect.last.y < o->rect.first.y || o->rect.last.y < e->rect.first.y;
      EXPECT_TRUE(apart) << ident << " overlaps " << o->ident;
    }
    shown.push_back(e);
  }
}

// The large memory manager the database's lists live in, for one test.
struct SampleScreensMemory {
  // Made before the constructor's body runs, which needs its path, and removed only after the
  // destructor's body has shut the manager down.
  TempDir dir{"sample-x11"};
  SampleScreensMemory() {
    // The manager is one for the whole process, so one left running by an earlier test is shut
    // down before this pool of 100 MiB is set up.
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(104857600, dir.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(why, nullptr) << why;
  }
  ~SampleScreensMemory() { qvm_shutdown(); }
};

}  // namespace

TEST_F(X11Test, SampleAndAttributePanels) {
  GV_SKIP_WITHOUT_X11();
  textfield_install_hooks();
  // Declared before the database so that it is destroyed after it: the database's heap needs the
  // manager until its own end.
  SampleScreensMemory memory;
  SampleDatabase db;
  AnalysisSample* s = db.mCreateSample("Liver biopsy of patient 0042, second visit");
  s->mSetDescription("Left lobe, frozen at -80 C within the hour");
  s->mSetIndividual("Patient 0042");
  s->mSetBarcode("BC-0042-2");
  s->mSetDate("14-Mar-2024 09:30");
  db.mCreateSample("Pool");
  {
    // The inner block ends the panel's life before the next one is made, so the two are not on the
    // screen together.
    SampleDetailPanel panel(&db, false, true, std::vector<uint64_t>{s->m_ID});
    panel.mShowSample(*s);
    panel.mShow(PNL_OPEN_MODELESS);
    serve(800);
    EXPECT_GT(screenshot("sample_detail_panel_x11").width(), 0);
    expect_laid_out(panel, {SMPL_NAME_LABEL, SMPL_NAME, SMPL_CHOOSE, SMPL_DESCRIPTION_LABEL, SMPL_DESCRIPTION,
                            SMPL_INDIVIDUAL_LABEL, SMPL_INDIVIDUAL, SMPL_BARCODE_LABEL, SMPL_BARCODE, SMPL_DATE_LABEL,
                            SMPL_DATE, SMPL_DONE, SMPL_CANCEL, SMPL_HELP});
  }
  serve(200);
  {
    AttributeEntryPanel panel(&db, true, true, std::vector<uint64_t>{});
    // The name goes into the panel's buffer before mShow, cut to kAepNameBytes with its closing
    // zero, as if it had been typed.
    std::snprintf(panel.mNameBuffer(), kAepNameBytes, "%s", "tissue");
    panel.mShow(PNL_OPEN_MODELESS);
    serve(800);
    EXPECT_GT(screenshot("attribute_entry_panel_x11").width(), 0);
    expect_laid_out(panel, {AEP_NAME_LABEL, AEP_NAME, AEP_CHOOSE, AEP_DESCRIPTION_LABEL, AEP_DESCRIPTION, AEP_DONE,
                            AEP_CANCEL, AEP_HELP});
    // The database holds two samples but no attribute, so the panel has no list to offer.
    EXPECT_FALSE(panel.mIsEnabled(AEP_CHOOSE)) << "nothing to choose from";
  }
  serve(200);
}

TEST_F(X11Test, SampleImportPanelWithAFilesHeader) {
  GV_SKIP_WITHOUT_X11();
  textfield_install_hooks();
  SampleScreensMemory memory;
  // The set keeps only the address of the item, so the item is declared first and outlives it. The
  // database passes into the set's ownership and goes with it, still ahead of the memory manager.
  WsFileItem item(WS_KIND_EXPERIMENT, 1, "liver", 1, 1, 1, 0);
  MatchSet set(false);
  set.m_item = &item;
  set.mSetSampleDatabase(std::make_unique<ExperimentSamples>(std::make_unique<SampleDatabase>()));
  const std::string path = memory.dir.root() + "/liver samples.txt";
  ASSERT_TRUE(write_file_text(path, "image\tsample\ttissue\tweek\ngel01 v1\ts1\tliver\t3\n"));
  // Both forms of the panel work on the same set, one after the other. Only the first is given a
  // file, and that before it is shown.
  for (int32_t command : {kIsaCmdFromFile, kIsaCmdFromExperiment}) {
    auto* panel = new ImportSampleAttributesPanel(&set, command);
    if (command == kIsaCmdFromFile) panel->mTakeFile(path, nullptr);
    panel->mShow(PNL_OPEN_MODELESS);
    serve(800);
    const bool fromFile = command == kIsaCmdFromFile;
    EXPECT_GT(screenshot(fromFile ? "sample_import_panel_x11" : "sample_import_experiment_panel_x11").width(), 0);
    if (fromFile) {
      // The tabs of the file's first line show as blanks, and one more blank follows the last
      // name.
      EXPECT_STREQ(panel->mHeaderText(), "image sample tissue week ");
      EXPECT_TRUE(panel->mIsEnabled(ISA_IMPORT));
      expect_laid_out(*panel, {ISA_TEXT, ISA_EXAMPLE, ISA_FILE_LABEL, ISA_FILE_NAME, ISA_CHOOSE, ISA_HEADER_LABEL,
                               ISA_HEADER, ISA_IMPORT, ISA_CANCEL, ISA_HELP});
    } else {
      // The example and the header belong to the file form, so they are left out of the list here.
      expect_laid_out(*panel, {ISA_TEXT, ISA_FILE_LABEL, ISA_FILE_NAME, ISA_CHOOSE, ISA_IMPORT, ISA_CANCEL, ISA_HELP});
    }
    // The panel came from new and is deleted by hand before the next pass makes its own.
    delete panel;
    serve(200);
  }
}
