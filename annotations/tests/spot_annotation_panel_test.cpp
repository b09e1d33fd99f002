// The annotation manager on the headless screen: the read-only second
// editor, the category and entry it opens on, selecting spots with equal
// and different entries, Apply's writes, deletions and audit entries, the
// name order following "protname", the standard-set question and the
// categories and spots it refuses.
#include "annotations/spot_annotation_panel.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "annotations/annotate_spot_tool.h"
#include "annotations/spot_annotations.h"
#include "annotations/tests/annotation_fixture.h"
#include "annotations/tests/audited_experiment.h"
#include "detection/gel_spots.h"
#include "detection/spot_formats.h"
#include "panels/alert_panel.h"
#include "platform/headless.h"
#include "shell/install_paths.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/memory_display_settings.h"
#include "testing/panel_run.h"
#include "testing/window_test_util.h"
#include "window/graphics/color_table.h"
#include "workset/items/file_item.h"

namespace {

// Drives the annotation editor through its record, the way button presses would, against a store
// that each test fills itself. Categories written by the helper keep an entry under kSspBase plus
// the spot index, so spot 2 shows as "00102". A test opens a panel, picks spots, sets the text and
// presses Apply. It then compares three results: the stored entries, the alert texts collected by
// the base fixture and the audit lines gathered by the experiment's item. Editors find each other
// through the experiment, so one left open changes how the next behaves.
class AnnotationManager : public AnnotationTest {
 protected:
  // The base fixture has to run first, because it provides the experiment that the audit item and
  // the spots item are attached to.
  void SetUp() override {
    AnnotationTest::SetUp();
    experiment_->m_item = &audited_;
    master_ = experiment_->mGetGelSpots(0);
    master_->item = &spotsItem_;
  }
  void TearDown() override {
    while (CSpotAnnotPanel* e = CSpotAnnotPanel::sFindEditor(experiment_)) delete e;
    // spotsItem_ is a member of this fixture and not a heap object, so the master lets go of it
    // before the base fixture takes the experiment down.
    master_->item = nullptr;
    AnnotationTest::TearDown();
  }
  CSpotAnnotCategory* category(const char* name, std::vector<std::pair<int, const char*>> entries) {
    CSpotAnnotCategory* c = store().mAddCategory(name, 0);
    for (auto [spot, text] : entries) c->mSetAnnotation(kSspBase + spot, spot, text);
    return c;
  }
  // The panel comes from new and the caller gets the bare pointer: a test deletes it itself or
  // leaves it to the loop in TearDown.
  CSpotAnnotPanel* open(int masterSpot) {
    auto* p = new CSpotAnnotPanel(experiment_, masterSpot);
    p->mShowDefault(true);
    settle();
    return p;
  }
  static void press(CSpotAnnotPanel* p, int32_t ident) { ptest::deliver(p->mGetRecord(), CE_ACTION, ident); }
  // The category must exist, since the result of mFindCategory is used unchecked. A spot without
  // an entry gives "none", so no test should store that word as a text.
  std::string stored(const char* name, int spot) {
    const CSpotAnnotation* e = store().mFindCategory(name)->mFindAnnotation(kSspBase + spot);
    return e ? e->mGetText() : "none";
  }
  // Reading also empties the list. A call whose result is dropped therefore discards what opening
  // a panel may have reported, and the next call returns just the alerts of the step in between.
  std::vector<std::string> alerts() {
    std::vector<std::string> out = messages_.texts;
    messages_.texts.clear();
    return out;
  }

  GelSpots* master_ = nullptr;
  AuditedExperiment audited_;
  WsFileItem spotsItem_{WS_KIND_GAUSSIAN, 1, "liver", 1, 1, 1, 0};
};

TEST_F(AnnotationManager, TheFirstEditorOpensOnTheTargetsFirstCategoryAndASecondIsReadOnly) {
  category("Alpha", {{1, "a1"}});
  category("Beta", {{2, "b2"}});
  category("Gamma", {{2, "g2"}});
  CSpotAnnotPanel* first = open(2);
  EXPECT_FALSE(first->mReadOnly());
  ASSERT_NE(first->mCategory(), nullptr);
  // Alpha has no entry for spot 2, while Beta and Gamma both do; the earlier of the two wins.
  EXPECT_STREQ(first->mCategory()->m_text.name, "Beta");
  EXPECT_EQ(first->mEntryText(), "b2");
  EXPECT_EQ(first->mTargetKey(), kSspBase + 2);
  EXPECT_EQ(first->mSelectedSpotTexts(), std::vector<std::string>{"00102"});
  CSpotAnnotPanel* second = open(1);
  EXPECT_TRUE(second->mReadOnly());
  // The second editor was given spot 1 but takes no target at all, which -1 stands for.
  EXPECT_EQ(second->mTargetKey(), -1);
  EXPECT_EQ(CSpotAnnotPanel::sFindEditor(experiment_), first) << "the select tool keeps using the first";
  delete second;
  EXPECT_EQ(CSpotAnnotPanel::sFindEditor(experiment_), first);
}

// With a text typed, a spot with another entry is refused and one without
// any joins the selection; Apply then writes the text to every selected spot.
TEST_F(AnnotationManager, SpotsWithADifferentEntryAreNotAddedToTheSelection) {
  category("Alpha", {{0, "same"}, {1, "other"}});
  CSpotAnnotPanel* p = open(0);
  ASSERT_STREQ(p->mCategory()->m_text.name, "Alpha");
  alerts();
  p->mSetEntryText("same");
  struct Case {
    int spot;
    std::vector<std::string> selected;
    std::vector<std::string> alerts;
  } cases[] = {
      {1, {"00100"}, {"Entry for this spot is different."}},
      {3, {"00100", "00103"}, {}},
  };
  for (const Case& k : cases) {
    // The true asks for the spot to be added to the selection; other tests pass false to start a
    // new one. Spot 1 holds "other" against the typed "same" and stays out, spot 3 has no entry
    // and comes in.
    p->mSelectSpotFromImage(nullptr, true, false, k.spot);
    EXPECT_EQ(p->mSelectedSpotTexts(), k.selected) << k.spot;
    EXPECT_EQ(alerts(), k.alerts);
  }
  press(p, SAP_APPLY);
  EXPECT_EQ(stored("Alpha", 3), "same");
  EXPECT_EQ(stored("Alpha", 1), "other");
  // Spot 0 is selected as well, but it already held "same", so the audit names just the spot whose
  // entry changed.
  EXPECT_EQ(audited_.audits,
            std::vector<std::string>{"1570/403|Add/Edit Annotation|Category: Alpha|Text: same|SSP 00103"});
  // A box over spots with two different entries may not be a group; blank
  // and missing entries do not count.
  EXPECT_FALSE(p->mHaveSameEntries({0, 1}));
  // Spots 0 and 3 both hold "same" by now, 3 through the Apply above, and spot 5 has no entry.
  EXPECT_TRUE(p->mHaveSameEntries({0, 3, 5}));
}

// Each case starts from "a" on spots 0 and 1 and nothing on spot 2. An empty text deletes, and
// spot 2 is missing from that audit because it had nothing to delete. Applying "a" again changes
// spot 2 alone. A line break stays in the stored text and shows as a bar in the recorded audit.
TEST_F(AnnotationManager, ApplyingTextsChangesDeletesOrLeavesTheEntriesAndAuditsEachChange) {
  struct Case {
    const char* text;
    std::vector<std::string> after;  // spots 0, 1, 2
    std::vector<std::string> audits;
  } cases[] = {
      {"", {"none", "none", "none"}, {"1570/403|Delete Annotation|Category: Alpha|Text: |SSP 00100|SSP 00101"}},
      {"a", {"a", "a", "a"}, {"1570/403|Add/Edit Annotation|Category: Alpha|Text: a|SSP 00102"}},
      {"b\nc", {"b\nc", "b\nc", "b\nc"},
       {"1570/403|Add/Edit Annotation|Category: Alpha|Text: b|c|SSP 00100|SSP 00101|SSP 00102"}},
  };
  for (const Case& k : cases) {
    while (CSpotAnnotPanel* e = CSpotAnnotPanel::sFindEditor(experiment_)) delete e;
    // The categories go after the editors, since an open panel refers to its category by pointer.
    // An editor left from the case before would also make the next one read-only.
    store().mFreeCategories();
    category("Alpha", {{0, "a"}, {1, "a"}});
    audited_.audits.clear();
    CSpotAnnotPanel* p = open(0);
    // Spot 0's entry brings spot 1 (the same entry) along; spot 2 joins.
    ASSERT_EQ(p->mSelectedSpotTexts(), (std::vector<std::string>{"00100", "00101"}));
    p->mSelectSpotFromImage(nullptr, true, false, 2);
    p->mSetEntryText(k.text);
    press(p, SAP_APPLY);
    EXPECT_EQ((std::vector<std::string>{stored("Alpha", 0), stored("Alpha", 1), stored("Alpha", 2)}), k.after)
        << k.text;
    EXPECT_EQ(audited_.audits, k.audits);
  }
}

TEST_F(AnnotationManager, ProteinNamesRenameAndReorderTheSpotListInNameOrder) {
  category("protname", {{4, "Zeta"}});
  CSpotAnnotPanel* p = open(7);
  press(p, SAP_SORT_NAME);
  ASSERT_EQ(p->mSpotList()->mGetRowText(0), "Zeta(00104)");
  EXPECT_EQ(p->mSpotList()->mGetRowText(1), "(00100)") << "blank names after the named, by key";
  p->mSelectCategory(store().mFindCategory("protname"));
  p->mSelectSpotFromImage(nullptr, false, false, 7);
  // The run of three blanks is deliberate: the list row below shows a single one.
  p->mSetEntryText("Actin   beta");
  press(p, SAP_APPLY);
  // Apply re-sorts the list by itself: "Actin" moves ahead of "Zeta" without another press of the
  // sort button.
  EXPECT_EQ(p->mSpotList()->mGetRowText(0), "Actin beta(00107)");
  EXPECT_EQ(p->mSpotList()->mGetRowText(1), "Zeta(00104)");
  press(p, SAP_SORT_SSP);
  EXPECT_EQ(p->mSpotList()->mGetRowText(0), "00100");
}

TEST_F(AnnotationManager, DownloadedCategoriesAndSpotsWithoutNumbersAreRefused) {
  category("Name(Ambrova)", {{0, "downloaded"}});
  category("Notes", {});
  // The number is taken away before the panel opens. The alert counts spots from one, so index 5
  // is reported as spot 6.
  master_->sspnum[5] = 0;
  CSpotAnnotPanel* p = open(0);
  ASSERT_STREQ(p->mCategory()->m_text.name, "Name(Ambrova)");
  alerts();
  p->mSetEntryText("mine");
  press(p, SAP_APPLY);
  EXPECT_EQ(alerts(), std::vector<std::string>{"You may not edit data from Ambrova\nIf you rename the category you "
                                               "will be able to edit the entries."});
  EXPECT_EQ(stored("Name(Ambrova)", 0), "downloaded");
  p->mSelectCategory(store().mFindCategory("Notes"));
  p->mSelectSpotFromImage(nullptr, false, false, 5);
  p->mSetEntryText("x");
  press(p, SAP_APPLY);
  EXPECT_EQ(alerts(), std::vector<std::string>{"Master spot 6 has no SSP number: it cannot carry an annotation "
                                               "entry.\nAnnotations are kept under the spots' SSP numbers."});
  EXPECT_EQ(store().mFindCategory("Notes")->mCount(), 0);
  // Both refusals come before anything is written, so neither leaves an audit line.
  EXPECT_TRUE(audited_.audits.empty());
}

TEST_F(AnnotationManager, TheStandardSetQuestionAddsGoesOnEmptyOrCancelsTheEditor) {
  install_paths().fixed_prm_dir = dir_.mkdir("fixed.prm");
  // Two lines of name and description, hence the count of 2 when the first button accepts the set.
  write_file_text(install_paths().fixed_prm_dir + "/annotcat.txt", "protname/Protein name\nNotes/Free text\n");
  struct Case {
    int32_t button;
    bool cancels;
    int categories;
  } cases[] = {{ALERT_ID_FIRST_BUTTON, false, 2}, {ALERT_ID_FIRST_BUTTON + 1, false, 0}, {ALERT_ID_CANCEL, true, 0}};
  for (const Case& k : cases) {
    store().mFreeCategories();
    CSpotAnnotPanel p(experiment_, -1);
    // The click is arranged beforehand because the question is asked inside the call below, which
    // returns or throws once it is answered.
    atest::click_then(k.button);
    bool cancelled = false;
    try {
      p.mOfferStandardCategories(nullptr);
    } catch (const CTLCanceledException&) {
      cancelled = true;
    }
    EXPECT_EQ(cancelled, k.cancels) << k.button;
    EXPECT_EQ(store().mCount(), k.categories);
  }
  EXPECT_THROW(CSpotAnnotPanel(nullptr, 0), CTLException);
}

// The two swatches beside "Format..." show the symbols the marks are drawn
// with, each its own, on the swatch background.
TEST_F(AnnotationManager, TheSwatchesShowTheMarksSymbols) {
  auto format = [](int32_t symbol, int32_t style, int32_t colour) {
    CGspSymbolFormat f;
    f.m_symbol = symbol;
    f.m_style = style;
    f.m_color = colour;
    return f;
  };
  const struct Case {
    CGspSymbolFormat category, all;
  } cases[] = {
      {format(GSP_SYMBOL_SQUARE, GSP_STYLE_FILLED, GSP_COLOR_RED), format(GSP_SYMBOL_PLUS, GSP_STYLE_OUTLINE, GSP_COLOR_BLUE)},
      {format(GSP_SYMBOL_ELLIPSE, GSP_STYLE_OUTLINE, GSP_COLOR_GREEN), format(GSP_SYMBOL_SQUARE, GSP_STYLE_FILLED, GSP_COLOR_RED)},
  };
  category("Alpha", {{1, "a1"}});
  for (const Case& c : cases) {
    MemoryDisplaySettings settings;
    // The formats must be in place before the panel opens, and the panel is deleted before these
    // settings leave scope at the end of the round.
    settings.symbols = {{"SpotAnnotationSymbol", c.category}, {"SpotAnnotationAllSymbol", c.all}};
    CSpotAnnotPanel* p = open(1);
    settle();
    // The pixels of the swatch in the colour, and whether its corner shows
    // the swatch background.
    auto shown = [&](int32_t swatch, int32_t colour, bool* ground) {
      const pel* e = pnl_find(p->mGetRecord(), swatch);
      // A missing swatch gives -1, which fails the check for more than zero pixels as well as the
      // check for exactly zero.
      if (!e || !e->embedded || !e->embedded->win) return -1;
      const plat::Surface s = plat::headless::windowPixels(e->embedded->win->handle);
      *ground = s.pixel(0, 0, *gfx_palette()) == wtest::tagColor(GSP_COLOR_SWATCH_BG);
      int count = 0;
      for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < s.width(); ++x) count += s.pixel(x, y, *gfx_palette()) == wtest::tagColor(colour);
      return count;
    };
    // Each swatch is tested for its own colour and for its neighbour's. The two formats of a case
    // differ in colour, so swapped swatches would fail both checks.
    for (const auto& [swatch, own, other] : {std::tuple{SAP_CATEGORY_SWATCH, c.category, c.all},
                                             std::tuple{SAP_ALL_SWATCH, c.all, c.category}}) {
      SCOPED_TRACE(swatch);
      bool ground = false;
      EXPECT_GT(shown(swatch, own.m_color, &ground), 0) << "the swatch shows no symbol of its colour";
      EXPECT_TRUE(ground);
      EXPECT_EQ(shown(swatch, other.m_color, &ground), 0) << "the swatch shows the other symbol";
    }
    delete p;
  }
}

}  // namespace
