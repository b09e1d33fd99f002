// "Text Overlay Properties" on the headless screen, driven as a user drives
// it: the user's defaults on an empty overlay and the first typed
// characters in their format, the style and script buttons over a mixed
// selection, the chooser texts following the selection, the face, size,
// colour and background popups, symbols, OK saving the format as defaults,
// Cancel and the close box changing nothing, a text area without a
// rich-edit control, and the properties of a text overlay opening the
// panel once it is installed.
#include "overlays/text_edit_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coordinates.h"
#include "overlays/overlay.h"
#include "overlays/text_choices.h"
#include "overlays/text_editing.h"
#include "overlays/text_overlay.h"
#include "overlays/text_overlay_settings.h"
#include "platform/headless.h"
#include "platform/surface.h"
#include "platform/window.h"
#include "reports/report_settings.h"
#include "richtext/rich_text.h"
#include "richtext/rich_text_char_format.h"
#include "shell/install_paths.h"
#include "foundation/file_strings.h"
#include "testing/alert_steps.h"
#include "testing/file_text.h"
#include "testing/panel_fixture.h"
#include "testing/rich_text_runs.h"
#include "testing/temp_dir.h"
#include "window/graphics/cursors.h"
#include "window/graphics/device_record.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"

namespace {

using CP = CRichTextEditPanel;
using edittest::Style;
using Script = CRichTextCharFormat::EScriptType;

const Style kPlain{"Arial", 12, false, false, false, Script::Normal, 0x000000};
const Style kBoldText{"Arial", 12, true, false, false, Script::Normal, 0x000000};
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF;
// Time enough for the refresh timer to come round.
constexpr uint32_t kAfterRefreshMs = CP::kRefreshPeriodMs + 50;

// The panel, with a mark once it is open and running.
class Panel : public CRichTextEditPanel {
 public:
  using CRichTextEditPanel::CRichTextEditPanel;
  void mAfterOpen(pnl* panel) override {
    CRichTextEditPanel::mAfterOpen(panel);
    open = true;
  }
  bool open = false;
};

std::string text_of(const CRichText& text) {
  std::string out(std::size_t(text.GetTextStringLength()) + 1, '\0');
  out.resize(std::size_t(text.GetTextString(out.data(), int(out.size()))));
  return out;
}

std::vector<OverTextRun> runs_of(const CTextOverlay& overlay) {
  std::vector<OverTextRun> runs;
  OverTextRun run;
  for (int i = 0; overlay.mGetRun(i, run); ++i) runs.push_back(run);
  return runs;
}

class TextPropertiesPanel : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    install_paths().user_prm_dir = dir.root();
    install_paths().user_name = "lab1";
    owner = window(100, 100, 500, 400);
  }
  void TearDown() override {
    install_paths() = saved;
    text_overlays_reset_state();
    PanelTest::TearDown();
  }

  CTextOverlayPC* textOverlay(const std::vector<std::pair<std::string, Style>>& runs) {
    auto* overlay = new CTextOverlayPC(&root, CImageRect(40, 10, 60, 30));
    if (!runs.empty()) {
      CRichText text;
      text.SetTextString(edittest::stringOf(runs));
      overlay->mSetRichText(text);
    }
    return overlay;
  }
  PlacementDesc centred() const {
    PlacementDesc placement{};
    placement.mClear();
    placement.mCentreOn(owner);
    return placement;
  }
  // Runs the panel; the step runs once it is open.
  int run(Panel& panel, std::function<void()> step) {
    atest::when([&panel] { return panel.open; }, std::move(step));
    return panel.mRun();
  }
  static void click(Panel& panel, int32_t ident) { plat::headless::click(atest::middle_in(panel.mPanel(), ident)); }
  // Clicks the drop-down button, then the line of the popup list, then the
  // next step.
  static void choose(Panel& panel, int32_t button, int line, std::function<void()> next) {
    // The popup takes input once its run has started, which pushes its
    // cursor.
    const int depth = gfx_cursor_depth();
    click(panel, button);
    atest::when([depth] { return gfx_cursor_depth() > depth && pnl_find(atest::top_panel(), NSL_FIRST_LINE); },
                [line, next = std::move(next)] {
                  plat::headless::click(atest::middle_of(NSL_FIRST_LINE + line));
                  then(next);
                });
  }
  static bool on(Panel& panel, int32_t ident) { return panel_element_is_on(panel.mPanel(), ident); }
  // The next step, once what the steps before did has been handled.
  static void then(std::function<void()> step) { plat::headless::call(std::move(step)); }
  std::string defaultsFile() const { return text_overlay_settings_path(TEXT_DEFAULTS_OVERLAY); }

  TempDir dir{"texteditpanel"};
  InstallPaths saved = install_paths();
  CRootOverlay root;
  Gvrwin* owner = nullptr;
};

// An empty overlay takes the user's saved alignment, orientation and
// background, the toolbar shows them, and what the user types first has the
// saved format; OK gives the overlay the typed text.
TEST_F(TextPropertiesPanel, AnEmptyOverlayOpensWithTheUsersDefaults) {
  CTextOverlaySettings defaults(TEXT_DEFAULTS_OVERLAY);
  defaults.m_alignment = TEXT_ALIGNMENT_CENTRE;
  defaults.m_rotation = TEXT_ORIENTATION_DOWN;
  defaults.m_transparentBackground = false;
  defaults.m_backgroundColor = kRed;
  defaults.m_formatMask = CCharFormat::kFace | CCharFormat::kSize | CCharFormat::kColor | CCharFormat::kBold;
  defaults.m_face = "Times New Roman";
  defaults.m_size = 24;
  defaults.m_color = kGreen;
  defaults.m_bold = true;
  defaults.mSave();
  CTextOverlayPC* overlay = textOverlay({});
  Panel panel(overlay, centred());
  std::string title, background;
  std::vector<bool> buttons;
  std::string face, size, colour;
  bool bold_shown = false;
  const int result = run(panel, [&] {
    pnl* p = panel.mPanel();
    title = p->title.value_or("");
    background = panel.mBackgroundText();
    for (int32_t ident : {CP::kAlignLeft, CP::kAlignCentre, CP::kAlignRight, CP::kHorizontal, CP::kTurnedLeft,
                          CP::kTurnedRight})
      buttons.push_back(on(panel, ident));
    plat::headless::text("Hi");
    plat::headless::pause(kAfterRefreshMs);
    then([&] {
      face = panel.mFaceText();
      size = panel.mSizeText();
      colour = panel.mColorText();
      bold_shown = on(panel, CP::kBold);
      click(panel, CP::kOk);
    });
  });
  EXPECT_EQ(result, CP::kResultOk);
  EXPECT_EQ(title, "Text Overlay Properties");
  EXPECT_EQ(buttons, (std::vector<bool>{false, true, false, false, false, true}));
  EXPECT_EQ(background, "Red");
  EXPECT_EQ(face, "Times New Roman");
  EXPECT_EQ(size, "24");
  EXPECT_EQ(colour, "Green");
  EXPECT_TRUE(bold_shown);
  const std::vector<OverTextRun> runs = runs_of(*overlay);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].string, "Hi");
  EXPECT_EQ(runs[0].fontSize, 24);
  EXPECT_EQ(runs[0].color, kGreen);
  EXPECT_TRUE(runs[0].isBold);
  EXPECT_EQ(overlay->mGetOrientationCode(), uint32_t(TEXT_ORIENTATION_DOWN));
  EXPECT_EQ(overlay->mGetAlignmentCode(), uint32_t(TEXT_ALIGNMENT_CENTRE));
  EXPECT_FALSE(overlay->mIsTransparent());
  EXPECT_EQ(overlay->mGetBackgroundColor(), kRed);
}

// A style or script button makes the whole selection have it unless all of
// it has it already, in which case it goes; the button then shows the
// selection's state.
TEST_F(TextPropertiesPanel, StyleAndScriptButtonsActOnTheWholeSelection) {
  CTextOverlayPC* overlay = textOverlay({{"ab", kBoldText}, {"cd", kPlain}});
  Panel panel(overlay, centred());
  struct Seen {
    bool all_bold = false, none_bold = false, button_after_first = false, button_after_second = true;
    bool all_super = false, super_button = false, normal_after = false;
  } seen;
  auto format = [&] {
    CCharFormat f;
    panel.mEditor()->mGetSelectionFormat(f);
    return f;
  };
  run(panel, [&] {
    panel.mEditor()->mSetSelection(0, 4);
    click(panel, CP::kBold);
    then([&] {
      CCharFormat f = format();
      seen.all_bold = (f.mask & CCharFormat::kBold) && f.bold;
      seen.button_after_first = on(panel, CP::kBold);
      click(panel, CP::kBold);
      then([&] {
        CCharFormat g = format();
        seen.none_bold = (g.mask & CCharFormat::kBold) && !g.bold;
        seen.button_after_second = on(panel, CP::kBold);
        panel.mEditor()->mSetSelection(0, 2);
        panel.mEditor()->mSetScript(CCharFormat::kScriptSuperscript);
        panel.mEditor()->mSetSelection(0, 4);
        click(panel, CP::kSuperscript);
        then([&] {
          CCharFormat h = format();
          seen.all_super = (h.mask & CCharFormat::kScript) && h.script == CCharFormat::kScriptSuperscript;
          seen.super_button = on(panel, CP::kSuperscript) && !on(panel, CP::kSubscript);
          click(panel, CP::kSuperscript);
          then([&] {
            CCharFormat k = format();
            seen.normal_after = (k.mask & CCharFormat::kScript) && k.script == CCharFormat::kScriptNormal;
            click(panel, CP::kCancel);
          });
        });
      });
    });
  });
  EXPECT_TRUE(seen.all_bold);
  EXPECT_TRUE(seen.button_after_first);
  EXPECT_TRUE(seen.none_bold);
  EXPECT_FALSE(seen.button_after_second);
  EXPECT_TRUE(seen.all_super);
  EXPECT_TRUE(seen.super_button);
  EXPECT_TRUE(seen.normal_after);
}

// The refresh timer shows the selection's face, size and colour, each only
// where it is the same over all of the selection; a colour that is none of
// the named ones shows as "Custom".
TEST_F(TextPropertiesPanel, ChooserTextsFollowTheSelection) {
  Style custom = kPlain, red = kPlain;
  custom.color = 0x123456;
  red.color = kRed;
  red.size = 20;
  red.face = "Courier New";
  CTextOverlayPC* overlay = textOverlay({{"ab", custom}, {"cd", red}});
  Panel panel(overlay, centred());
  struct Case {
    long start, end;
    const char *face, *size, *colour;
  };
  const std::vector<Case> cases = {
      {0, 2, "Arial", "12", "Custom"},
      {2, 4, "Courier New", "20", "Red"},
      {0, 4, "", "", ""},
      {1, 3, "", "", ""},
  };
  std::vector<std::string> seen;
  std::function<void(std::size_t)> next = [&](std::size_t i) {
    if (i == cases.size()) {
      click(panel, CP::kCancel);
      return;
    }
    panel.mEditor()->mSetSelection(cases[i].start, cases[i].end);
    plat::headless::pause(kAfterRefreshMs);
    then([&, i] {
      seen.push_back(std::string(panel.mFaceText()) + "|" + panel.mSizeText() + "|" + panel.mColorText());
      next(i + 1);
    });
  };
  run(panel, [&] { next(0); });
  ASSERT_EQ(seen.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(seen[i], std::string(cases[i].face) + "|" + cases[i].size + "|" + cases[i].colour) << i;
}

// The size, colour and face popups format the selection with the chosen
// entry and the fields show it; OK hands the formatted text to the overlay.
TEST_F(TextPropertiesPanel, ThePopupsFormatTheSelection) {
  CTextOverlayPC* overlay = textOverlay({{"abc", kPlain}});
  Panel panel(overlay, centred());
  CEnumFonts fonts;
  const int courier = fonts.mFind("Courier New");
  ASSERT_GE(courier, 0);
  const std::vector<int32_t> sizes = CComboBoxFontSizeOptions().mSizes();
  const int size24 = int(std::find(sizes.begin(), sizes.end(), 24) - sizes.begin());
  constexpr int kRedLine = 6;  // "Red" in the ink colours
  std::string shown, field;
  run(panel, [&] {
    panel.mEditor()->mSetSelection(0, 3);
    choose(panel, CP::kSizeButton, size24, [&] {
      choose(panel, CP::kColorButton, kRedLine, [&] {
        choose(panel, CP::kFaceButton, courier, [&] {
          shown = std::string(panel.mFaceText()) + "|" + panel.mSizeText() + "|" + panel.mColorText();
          const pel* e = pnl_find(panel.mPanel(), CP::kColorText);
          field = e && e->text ? e->text : "";
          click(panel, CP::kOk);
        });
      });
    });
  });
  EXPECT_EQ(shown, "Courier New|24|Red");
  EXPECT_EQ(field, "Red");
  const std::vector<OverTextRun> runs = runs_of(*overlay);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].string, "abc");
  EXPECT_EQ(runs[0].fontSize, 24);
  EXPECT_EQ(runs[0].color, kRed);
  EXPECT_EQ(runs[0].font, TEXT_RUN_FACE_COURIER_NEW);
}

// "(none)" as the background shows a white edit area where a filled
// background showed its colour, and OK makes the overlay transparent.
TEST_F(TextPropertiesPanel, NoBackgroundShowsWhiteAndMakesTheOverlayTransparent) {
  CTextOverlayPC* overlay = textOverlay({{"x", kPlain}});
  overlay->mSetBackgroundFields(false, kBlue);
  Panel panel(overlay, centred());
  std::string before, after;
  plat::Rgb area_before{}, area_after{};
  auto area_pixel = [&] {
    const pel* e = pnl_find(panel.mPanel(), CP::kTextArea);
    std::vector<plat::Window*> controls = plat::childWindows(e->embedded->win->handle);
    EXPECT_EQ(controls.size(), 1u);
    if (controls.empty()) return plat::Rgb{};
    plat::Surface s = plat::headless::windowPixels(controls.front());
    // The far corner, away from the text.
    return s.pixel(s.width() - 3, s.height() - 3, plat::defaultPalette());
  };
  const int result = run(panel, [&] {
    before = panel.mBackgroundText();
    area_before = area_pixel();
    choose(panel, CP::kBackgroundButton, 0, [&] {
      after = panel.mBackgroundText();
      area_after = area_pixel();
      click(panel, CP::kOk);
    });
  });
  EXPECT_EQ(result, CP::kResultOk);
  EXPECT_EQ(before, "Blue");
  EXPECT_EQ(after, "(none)");
  EXPECT_EQ(area_before, (plat::Rgb{0, 0, 255}));
  EXPECT_EQ(area_after, (plat::Rgb{255, 255, 255}));
  EXPECT_TRUE(overlay->mIsTransparent());
  EXPECT_EQ(overlay->mGetBackgroundColor(), kWhite);
}

// Cancel and the close box leave the text, the orientation, the alignment,
// the background and the saved defaults as they were, whatever was changed
// in the panel.
TEST_F(TextPropertiesPanel, CancelAndTheCloseBoxChangeNothing) {
  CTextOverlaySettings defaults(TEXT_DEFAULTS_OVERLAY);
  defaults.m_size = 9;
  defaults.mSave();
  const std::string file_before = read_file_text(defaultsFile());
  for (bool close_box : {false, true}) {
    SCOPED_TRACE(close_box ? "close box" : "Cancel");
    CTextOverlayPC* overlay = textOverlay({{"Hello", kPlain}});
    overlay->mSetOrientationCode(TEXT_ORIENTATION_UP);
    overlay->mSetAlignmentCode(TEXT_ALIGNMENT_RIGHT);
    overlay->mSetBackgroundFields(false, kBlue);
    const std::vector<OverTextRun> runs_before = runs_of(*overlay);
    Panel panel(overlay, centred());
    const int result = run(panel, [&] {
      panel.mEditor()->mSetSelection(0, -1);
      click(panel, CP::kBold);
      then([&] {
        click(panel, CP::kHorizontal);
        then([&] {
          click(panel, CP::kAlignLeft);
          then([&] {
            if (close_box) plat::headless::close(panel.mPanel()->window->win->handle);
            else click(panel, CP::kCancel);
          });
        });
      });
    });
    EXPECT_EQ(result, CP::kResultCancelled);
    EXPECT_EQ(runs_of(*overlay), runs_before);
    EXPECT_EQ(overlay->mGetOrientationCode(), uint32_t(TEXT_ORIENTATION_UP));
    EXPECT_EQ(overlay->mGetAlignmentCode(), uint32_t(TEXT_ALIGNMENT_RIGHT));
    EXPECT_FALSE(overlay->mIsTransparent());
    EXPECT_EQ(overlay->mGetBackgroundColor(), kBlue);
    EXPECT_EQ(read_file_text(defaultsFile()), file_before);
  }
}

// OK keeps the format of the selection's first character, with the mask
// the control reports for it, and the toolbar's layout as the defaults.
TEST_F(TextPropertiesPanel, OkSavesTheFirstSelectedCharactersFormatAsDefaults) {
  Style red = kBoldText;
  red.color = kRed;
  red.size = 20;
  CTextOverlayPC* overlay = textOverlay({{"a", red}, {"bc", kPlain}});
  Panel panel(overlay, centred());
  run(panel, [&] {
    panel.mEditor()->mSetSelection(0, 3);
    click(panel, CP::kTurnedLeft);
    then([&] {
      click(panel, CP::kAlignRight);
      then([&] { click(panel, CP::kOk); });
    });
  });
  CTextOverlaySettings saved(TEXT_DEFAULTS_OVERLAY);
  ASSERT_TRUE(saved.mLoad());
  EXPECT_EQ(saved.m_size, 20);
  EXPECT_EQ(saved.m_color, kRed);
  EXPECT_TRUE(saved.m_bold);
  EXPECT_EQ(saved.m_face, "Arial");
  const uint32_t all = CCharFormat::kFace | CCharFormat::kSize | CCharFormat::kBold | CCharFormat::kItalic |
                       CCharFormat::kUnderline | CCharFormat::kColor | CCharFormat::kScript;
  EXPECT_EQ(saved.m_formatMask, all) << "one character has every attribute the same";
  EXPECT_EQ(saved.m_rotation, int32_t(TEXT_ORIENTATION_UP));
  EXPECT_EQ(saved.m_alignment, int32_t(TEXT_ALIGNMENT_RIGHT));
  EXPECT_EQ(overlay->mGetOrientationCode(), uint32_t(TEXT_ORIENTATION_UP));
  EXPECT_EQ(text_of(overlay->mGetRichText()), "abc");
}

// "Insert Symbol" puts the chosen character in in the "Symbol" face, and
// what is typed next has the format from before.
TEST_F(TextPropertiesPanel, InsertSymbolPutsTheCharacterInTheSymbolFace) {
  constexpr int kCopyright = 169;
  CTextOverlayPC* overlay = textOverlay({{"a", kPlain}});
  Panel panel(overlay, centred());
  run(panel, [&] {
    panel.mEditor()->mSetSelection(1, 1);
    click(panel, CP::kInsertSymbol);
    atest::when([] { return pnl_find(atest::top_panel(), kCopyright) != nullptr; }, [&] {
      plat::headless::click(atest::middle_of(kCopyright));
      then([&] {
        plat::headless::text("b");
        then([&] { click(panel, CP::kOk); });
      });
    });
  });
  const std::vector<OverTextRun> runs = runs_of(*overlay);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1].string, std::string(1, char(kCopyright)));
  EXPECT_EQ(runs[1].font, TEXT_RUN_FACE_SYMBOL);
  EXPECT_EQ(runs[2].string, "b");
  EXPECT_EQ(runs[2].font, TEXT_RUN_FACE_ARIAL);
}

// A text area without a window, or with one but no native window, makes no
// rich-edit control: OK, Cancel and the close box still end the panel, and
// OK takes the toolbar's settings but keeps the overlay's text and saves no
// defaults.
class WithoutControl : public Panel {
 public:
  WithoutControl(CTextOverlay* overlay, const PlacementDesc& placement, bool no_window)
      : Panel(overlay, placement), no_window_(no_window) {}
  void mAfterOpen(pnl* panel) override {
    pel* area = pnl_find(panel, kTextArea);
    Gvrwin* window = area->embedded;
    dsp_device* device = window->gc->device;
    if (no_window_) area->embedded = nullptr;
    else window->gc->device = nullptr;
    Panel::mAfterOpen(panel);
    area->embedded = window;
    window->gc->device = device;
  }

 private:
  bool no_window_;
};

TEST_F(TextPropertiesPanel, WithoutAControlThePanelStillEnds) {
  enum class End { Ok, Cancel, Close };
  struct Case {
    bool no_window;
    End end;
    int result;
  };
  for (const Case& c : {Case{true, End::Ok, CP::kResultOk}, Case{true, End::Cancel, CP::kResultCancelled},
                        Case{true, End::Close, CP::kResultCancelled}, Case{false, End::Ok, CP::kResultOk},
                        Case{false, End::Cancel, CP::kResultCancelled},
                        Case{false, End::Close, CP::kResultCancelled}}) {
    SCOPED_TRACE(std::string(c.no_window ? "no window " : "no native window ") + std::to_string(int(c.end)));
    CTextOverlayPC* overlay = textOverlay({{"Hello", kPlain}});
    WithoutControl panel(overlay, centred(), c.no_window);
    bool editing = true;
    const int result = run(panel, [&] {
      editing = panel.mEditing();
      click(panel, CP::kAlignRight);
      then([&] {
        if (c.end == End::Ok) click(panel, CP::kOk);
        if (c.end == End::Cancel) click(panel, CP::kCancel);
        if (c.end == End::Close) plat::headless::close(panel.mPanel()->window->win->handle);
      });
    });
    EXPECT_FALSE(editing);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(text_of(overlay->mGetRichText()), "Hello");
    EXPECT_EQ(overlay->mGetAlignmentCode(), uint32_t(c.end == End::Ok ? TEXT_ALIGNMENT_RIGHT : TEXT_ALIGNMENT_LEFT));
    EXPECT_FALSE(file_exists(defaultsFile()));
  }
}

// Installed, the panel is what a text overlay's properties open: OK there
// marks the overlay changed by its properties.
TEST_F(TextPropertiesPanel, ATextOverlaysPropertiesOpenThePanel) {
  text_edit_panel_install_services();
  CTextOverlayPC* overlay = textOverlay({{"Hello", kPlain}});
  std::string title;
  // A click while the panel's window settles is not heard: OK is clicked
  // until the panel has gone.
  std::function<void()> ok = [&] {
    pnl* p = atest::top_panel();
    if (!pnl_find(p, CP::kTextArea)) return;
    title = p->title.value_or("");
    plat::headless::click(atest::middle_of(CP::kOk));
    plat::headless::pause(kAfterRefreshMs);
    then(ok);
  };
  then(ok);
  overlay->mShowProperties(owner, owner->gc);
  EXPECT_EQ(title, "Text Overlay Properties");
  EXPECT_TRUE(overlay->mChangedByProperties());
  EXPECT_EQ(text_of(overlay->mGetRichText()), "Hello");
}

}  // namespace
