// The choices of the text properties: the colour lists and finding a
// colour by value (the entry without a colour never passes for white), the
// size list, the installed faces as fontconfig lists them with the mapped
// program names, and the "Insert Symbol" panel chosen from, cancelled and
// closed.
#include "overlays/text_choices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "testing/alert_steps.h"
#include "testing/command_output.h"
#include "testing/window_fixture.h"
#include "testing/window_service_fakes.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_lifecycle.h"

namespace {

TEST(TextChoices, ColourListsAndFindingByValue) {
  CFontColors ink(FONT_COLORS_INK), background(FONT_COLORS_BACKGROUND);
  ASSERT_EQ(ink.mColors().size(), 16u);
  ASSERT_EQ(background.mColors().size(), 17u);
  EXPECT_EQ(ink.mColors().front().mName(), "Black");
  EXPECT_EQ(ink.mColors().back().mName(), "Lt Gray");
  EXPECT_EQ(background.mColors().front().mName(), "(none)");
  EXPECT_TRUE(background.mColors().front().mIsNone());
  // The background list is the ink list behind "(none)".
  for (size_t i = 0; i < ink.mColors().size(); ++i)
    EXPECT_EQ(background.mColors()[i + 1].mCompareValue(), ink.mColors()[i].mCompareValue()) << i;

  struct Case {
    const CColors* list;
    uint32_t value;
    bool found;
    const char* name;
  };
  const Case cases[] = {
      {&background, 0xFFFFFF, true, "White"},  {&background, 0x80FFFFFF, true, "(none)"},
      {&ink, 0x80FFFFFF, false, ""},           {&ink, 0x808080, true, "Dk Gray"},
      {&ink, 0x123456, false, ""},             {&ink, 0x0000FF, true, "Red"},
      {&ink, 0xFF0000, true, "Blue"},          {&ink, 0x008080, true, "Dk Yellow"},
      {&ink, 0xC0C0C0, true, "Lt Gray"},       {&background, 0x000000, true, "Black"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    CColor got(1, 2, 3, "stale", true);
    EXPECT_EQ(c.list->mFind(c.value, &got), c.found);
    EXPECT_EQ(got.mName(), c.name);
    // Not found: an empty colour, black without the flag.
    EXPECT_EQ(got.mCompareValue(), c.found ? c.value : 0u);
  }
  // The colour value packs red low and blue high.
  EXPECT_EQ(CColor(0x12, 0x34, 0x56, "x").mColorRef(), 0x563412u);
  EXPECT_EQ(CColor(255, 255, 255, "(none)", true).mColorRef(), 0xFFFFFFu);
}

TEST(TextChoices, SizeListOffersItsSeventeenSizes) {
  CComboBoxFontSizeOptions options;
  const std::vector<int32_t>& sizes = options.mSizes();
  ASSERT_EQ(sizes.size(), 17u);
  EXPECT_EQ(sizes[4], 9);
  EXPECT_EQ(sizes.back(), 36);
  EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
  for (int32_t missing : {7, 13, 30}) EXPECT_EQ(std::count(sizes.begin(), sizes.end(), missing), 0) << missing;
}

TEST(TextChoices, FacesAreTheInstalledFamiliesAndTheMappedNames) {
  wtest::ensureFonts();
  CEnumFonts fonts;
  std::set<std::string> faces(fonts.mFaces().begin(), fonts.mFaces().end());
  EXPECT_EQ(faces.size(), fonts.mCount()) << "a face listed twice";
  // Every scalable family fontconfig lists for the same configuration.
  std::istringstream lines(command_output("fc-list --format '%{family[0]}\\n' :scalable=true"));
  std::set<std::string> families;  // fc-list names a family once per file
  for (std::string line; std::getline(lines, line);) families.insert(line);
  for (const std::string& family : families) EXPECT_TRUE(faces.count(family)) << family;
  ASSERT_FALSE(families.empty());
  // The program's names for installed families follow the families.
  EXPECT_EQ(fonts.mFind("Arial"), static_cast<int>(families.size()));
  struct Case {
    const char* face;
    bool found;
  };
  for (const Case& c : {Case{"Arial", true}, Case{"Times New Roman", true}, Case{"Courier New", true},
                        Case{"Symbol", true}, Case{"Liberation Sans", true}, Case{"arial", false},
                        Case{"ARIAL", false}, Case{"Arial ", false}, Case{"Wingdings 9", false}}) {
    int at = fonts.mFind(c.face);
    EXPECT_EQ(at >= 0, c.found) << c.face;
    if (at >= 0) {
      EXPECT_EQ(fonts.mFace(static_cast<size_t>(at)), c.face);
    }
  }
}

class SymbolPanel : public WindowTest {
 protected:
  wtest::CommandFixture fx;
};

TEST_F(SymbolPanel, OffersEveryCharacterAndAnswersTheOneChosen) {
  constexpr int32_t kButtonFont = 34;
  enum class Way { Choose, Cancel, Close };
  struct Case {
    Way way;
    int result;
    int chosen;
  };
  for (const Case& c : {Case{Way::Choose, 0, 169}, Case{Way::Cancel, 1, 0}, Case{Way::Close, 1, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.way));
    Gvrwin* owner = window(100, 100, 400, 300);
    PlacementDesc placement{};
    placement.mCentreOn(owner);
    CInsertSymbolPanel panel(placement, kButtonFont);
    bool shown = false;
    plat::headless::call([&] {
      pnl* p = panel.mPanel();
      shown = p != nullptr;
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->title.value_or(""), "Insert Symbol");
      EXPECT_EQ(p->placement.kind, PLACE_CENTRE);
      EXPECT_EQ(p->placement.window, owner);
      // 224 character buttons in seven rows of 32, each its own code.
      for (int code = 32; code <= 255; ++code) {
        pel* e = pnl_find(p, code);
        ASSERT_NE(e, nullptr) << code;
        EXPECT_EQ(e->row, (code - 32) / 32) << code;
        EXPECT_EQ(e->font, kButtonFont) << code;
        ASSERT_NE(e->text, nullptr);
        EXPECT_EQ(std::string(e->text), std::string(1, static_cast<char>(code))) << code;
      }
      EXPECT_EQ(pnl_find(p, 31), nullptr);
      // Laid out as rows: a row's buttons side by side, the next row below.
      auto box = [&](int ident) { return pnl_find(p, ident)->rect; };
      EXPECT_EQ(box(63).first.y, box(33).first.y);
      EXPECT_GT(box(63).first.x, box(33).first.x);
      EXPECT_LT(box(64).last.y, box(33).first.y);
      EXPECT_LT(box(-1).last.y, box(255).first.y);
      pel* cancel = pnl_find(p, -1);
      ASSERT_NE(cancel, nullptr);
      EXPECT_STREQ(cancel->text, "    Cancel    ");
      EXPECT_EQ(cancel->row, 8);
      if (c.way == Way::Choose) plat::headless::click(atest::middle_in(p, 169));
      if (c.way == Way::Cancel) plat::headless::click(atest::middle_in(p, -1));
      if (c.way == Way::Close) plat::headless::close(p->window->win->handle);
    });
    EXPECT_EQ(panel.mRun(), c.result);
    EXPECT_TRUE(shown);
    EXPECT_EQ(panel.mChosen(), c.chosen);
    EXPECT_EQ(panel.mPanel(), nullptr);
    EXPECT_FALSE(fun_commands_locked());
  }
}

}  // namespace
