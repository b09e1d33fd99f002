/*
 * Checks the font table, font selection into a drawing context, the printer font cache, and the
 * cursor table and stack. The font table and the cursor stack outlive a single test, so the two
 * fixtures reset them around it. A font test calls initialize_fonts itself, after writing a fonts
 * file if it wants one, because the file is read during that call. Selection is checked both in
 * the state cached on the context and on the platform device context beneath it.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/cursor.h"
#include "platform/font.h"
#include "platform/headless.h"
#include "platform/printing.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/window_test_util.h"
#include "window/graphics/cursors.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/services/detection_services.h"
#include "window/services/shell_services.h"

namespace {

// Points the user parameter directory at the fixture's scratch directory, so initialize_fonts
// finds only a "fonts" file that the test wrote there.
struct ParameterDir : ShellServices {
  std::string dir;
  std::string mUserParameterDir() override { return dir; }
};

class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    wtest::ensureFonts();
    wtest::resetColors();
    // Leaves no table at all: a test must call initialize_fonts before it looks a font up, and the
    // test of refused numbers relies on the table being missing at first.
    gfx_free_fonts();
    shell.dir = scratch.root();
    app_set_shell(&shell);
  }
  void TearDown() override {
    // The shell is a member of the fixture, so its pointer is withdrawn before the object dies.
    // The table is then rebuilt without the scratch directory, which keeps a test's own faces and
    // sizes out of later tests.
    app_set_shell(nullptr);
    gfx_free_fonts();
    initialize_fonts();
  }
  TempDir scratch{"window"};
  ParameterDir shell;
};

TEST_F(Fonts, DefaultTableWithoutAFontsFile) {
  initialize_fonts();
  struct Case {
    int number;
    const char* face;
    int size, flags;
  } cases[] = {{TINY_SANS_FONT, "Arial", 8, 0},      {LARGE_SERIF_BOLD_FONT, "Times New Roman", 12, 2},
               {SMALL_FIXED_BOLD_FONT, "Courier New", 9, 10}, {TITLE_FONT, "MS Sans Serif", 10, 0},
               {ITEMS_FONT, "Andale Mono", 8, 8},    {SYMBOL_FONT, "Symbol", 10, 0},
               {THERMAL_PRINTER_FONT, "Times New Roman", 12, 0}};
  for (const Case& c : cases) {
    gfx_font_row* row = gfx_get_font(c.number);
    ASSERT_NE(row, nullptr);
    EXPECT_STREQ(row->face, c.face);
    EXPECT_EQ(row->size, c.size);
    EXPECT_EQ(row->flags, c.flags);
    ASSERT_NE(row->font, nullptr);
  }
  EXPECT_STREQ(gfx_font_keyword(HUGE_FONT), "HUGE_FONT");
  // 12 points at 96 dots per inch is 16 pixels of character height.
  EXPECT_EQ(gfx_get_font(LARGE_SANS_FONT)->font->wanted().height, -16);
  EXPECT_TRUE(gfx_get_font(LARGE_SANS_BOLD_FONT)->font->wanted().bold);
  // The font object reports the family that was really found, which need not be the face name kept
  // in the table row.
  EXPECT_EQ(gfx_get_font(LARGE_SERIF_FONT)->font->familyName(), "Liberation Serif");
}

TEST_F(Fonts, FontsFileChangesFaceSizeAndStyle) {
  // A line needs a keyword in its first column and a face after it. Two trailing numbers set size
  // and style; with none, the row keeps its size, so PROMPT_FONT stays at 8. Lines without a
  // keyword or a face change nothing. Numbers too large for the range leave the row's size alone:
  // HUGE_FONT stays at 14, VARIABLE_FONT at 9.
  write_file_text(scratch.path("fonts"),
                   "TITLE_FONT Times New Roman 12 2\r\n"
                   "PROMPT_FONT Courier\n"
                   "BUTTON_FONT Courier 14\n"
                   "  ACTION_FONT Courier 14 2\n"
                   "MENU_TITLE_FONT   Liberation Sans Narrow  \n"
                   "X\n"
                   "\n"
                   "TEXTIN_FONT\n"
                   "HUGE_FONT Arial 99999999999 2\n"
                   "VARIABLE_FONT Arial 500 2\n");
  // Has to exist before initialize_fonts runs, since the range message is written while the file
  // is being read.
  wtest::DebugCapture capture;
  initialize_fonts();
  EXPECT_EQ(gfx_get_font(HUGE_FONT)->size, 14);
  EXPECT_EQ(gfx_get_font(VARIABLE_FONT)->size, 9);
  EXPECT_EQ(gfx_get_font(VARIABLE_FONT)->flags, 0);
  EXPECT_NE(capture.text().find("size 500 or style 2 of VARIABLE_FONT is out of range"),
            std::string::npos)
      << capture.text();
  gfx_font_row* title = gfx_get_font(TITLE_FONT);
  EXPECT_STREQ(title->face, "Times New Roman");
  EXPECT_EQ(title->size, 12);
  EXPECT_EQ(title->flags, 2);
  EXPECT_TRUE(title->font->wanted().bold);
  EXPECT_EQ(title->font->wanted().height, -16);
  gfx_font_row* prompt = gfx_get_font(PROMPT_FONT);
  EXPECT_STREQ(prompt->face, "Courier");
  EXPECT_EQ(prompt->size, 8);
  gfx_font_row* button = gfx_get_font(BUTTON_FONT);
  EXPECT_STREQ(button->face, "Courier");  // one number is dropped
  EXPECT_EQ(button->size, 8);
  gfx_font_row* action = gfx_get_font(ACTION_FONT);  // no keyword at the start
  EXPECT_STREQ(action->face, "MS Sans Serif");
  gfx_font_row* menu = gfx_get_font(MENU_TITLE_FONT);  // a face of several words keeps them
  EXPECT_STREQ(menu->face, "Liberation Sans Narrow");
  EXPECT_EQ(menu->size, 10);
  EXPECT_STREQ(gfx_get_font(TEXTIN_FONT)->face, "MS Sans Serif");
}

TEST_F(Fonts, RefusedNumbersAndSecondInitialisation) {
  wtest::DebugCapture capture;
  EXPECT_EQ(gfx_get_font(3), nullptr);
  EXPECT_NE(capture.text().find("gfx_get_font(): fonts not init'd.\n"), std::string::npos);
  initialize_fonts();
  gfx_font_row row{const_cast<char*>("Arial"), 10, 0, nullptr};
  // A second initialisation is refused with -1 whether or not rows are passed; the table must be
  // freed first.
  EXPECT_EQ(gfx_init_fonts(&row, 1), -1);
  EXPECT_EQ(gfx_init_fonts(nullptr, 1), -1);
  EXPECT_NE(capture.text().find("gfx_init_fonts(): gfx_fonts already init'd\n"), std::string::npos);
  EXPECT_EQ(gfx_get_font(36), nullptr);
  EXPECT_NE(capture.text().find("gfx_get_font(): font number(36) invalid.\n"), std::string::npos);

  wtest::Canvas cv(10, 10);
  ASSERT_EQ(vgi_select_font(cv.g, LARGE_SANS_FONT, 0), LARGE_SANS_FONT);
  const plat::Font* before = dsp_hdc(cv.g)->font();
  // A refused number must leave the earlier selection whole, in the device context as well as in
  // the cached state, so that drawing goes on with the old font.
  EXPECT_EQ(vgi_select_font(cv.g, 36, 0), -1);
  EXPECT_EQ(dsp_hdc(cv.g)->font(), before);
  EXPECT_EQ(cv.g->font.number, LARGE_SANS_FONT);
}

TEST_F(Fonts, SelectionCachesMetricsAndBackgroundMode) {
  initialize_fonts();
  wtest::Canvas cv(10, 10);
  gfx_select_font(cv.g, MEDIUM_FIXED_FONT, GFX_FONT_OPAQUE, 2.5f);
  // A reference into the context, so the selections made further down show through it without
  // being fetched again.
  const vgc_font_state& s = cv.g->font;
  const plat::Font* f = gfx_get_font(MEDIUM_FIXED_FONT)->font;
  EXPECT_EQ(s.number, MEDIUM_FIXED_FONT);
  EXPECT_EQ(s.flags, GFX_FONT_OPAQUE);
  EXPECT_FLOAT_EQ(s.size_value, 2.5f);
  EXPECT_EQ(s.ascent, f->metrics().ascent);
  EXPECT_EQ(s.descent, f->metrics().descent);
  EXPECT_EQ(s.height, f->metrics().height);
  EXPECT_EQ(s.char_width, f->advance('8'));
  // Integer arithmetic: a height of 16 gives 96 / 5 = 19, with the fraction dropped.
  EXPECT_EQ(s.line_spacing, s.height * 6 / 5);
  EXPECT_EQ(dsp_hdc(cv.g)->backgroundMode(), plat::BackgroundMode::Opaque);
  gfx_select_font(cv.g, MEDIUM_FIXED_FONT, 0, 0);
  EXPECT_EQ(dsp_hdc(cv.g)->backgroundMode(), plat::BackgroundMode::Transparent);

  // Half a world unit per pixel doubles nothing in pixels but halves in world.
  crd_system w{};
  w.size_x = w.size_y = 0.5f;
  vgi_set_view(cv.g, nullptr, &w);
  // The font is selected again after the view changes, and the world height is then read with the
  // new scale: 16 pixels would give 8 world units, while vgi_char_size goes on answering in
  // pixels.
  gfx_select_font(cv.g, MEDIUM_FIXED_FONT, 0, 0);
  EXPECT_FLOAT_EQ(s.world_height, s.height * 0.5f);
  int h = 0, wd = 0;
  vgi_char_size(cv.g, &h, &wd);
  EXPECT_EQ(h, s.height);
  EXPECT_EQ(wd, s.char_width);
}

TEST_F(Fonts, FontBySizeSteps) {
  initialize_fonts();
  wtest::Canvas cv(10, 10);
  // One world unit per pixel at 96 dpi: 0.75 points per world unit.
  struct Case {
    float size;
    // The sizes come to 0.75, 1.5, 3 and 3.75 points, and pick fonts 0 to 3. The fixed fonts
    // follow the same steps 16 numbers higher.
    int sans, fixed;
  } cases[] = {{1.0f, 0, 16}, {2.0f, 1, 17}, {4.0f, 2, 18}, {5.0f, 3, 19}};
  for (const Case& c : cases) {
    EXPECT_EQ(vgi_set_font_by_size(cv.g, 0, c.size), c.sans) << c.size;
    EXPECT_EQ(vgi_set_fixed_font_by_size(cv.g, 0, c.size), c.fixed) << c.size;
  }
}

TEST_F(Fonts, PrinterFontsAreCachedMostRecentFirst) {
  initialize_fonts();
  plat::PrintJob job(plat::kPdfPrinterName, plat::letterCaps(300));
  vgc* g = vgi_new(VGC_PRINTER);
  g->pixel_width = g->pixel_height = 50;
  ASSERT_EQ(dsp_attatch(g, nullptr, job.dc(), nullptr), 0);
  // Selecting 0 to 7 in turn fills the eight places of the cache and leaves the order 7, 6, 5, 4,
  // 3, 2, 1, 0.
  for (int n = 0; n < 8; ++n) ASSERT_EQ(gfx_select_font(g, n, 0, 0), n);
  int numbers[8];
  ASSERT_EQ(dsp_printer_font_numbers(g->device, numbers, 8), 8);
  EXPECT_EQ(numbers[0], 7);
  // Font 2 came from the attach; selecting it again moves it to the front.
  gfx_select_font(g, 0, 0, 0);
  // The order is now 0, 7, 6, 5, 4, 3, 2, 1, which puts font 1 last and makes it the next to go.
  dsp_printer_font_numbers(g->device, numbers, 8);
  EXPECT_EQ(numbers[0], 0);
  EXPECT_EQ(numbers[1], 7);
  // The ninth distinct font evicts the least recently used one (font 1).
  gfx_select_font(g, 12, 0, 0);
  ASSERT_EQ(dsp_printer_font_numbers(g->device, numbers, 8), 8);
  EXPECT_EQ(numbers[0], 12);
  for (int n : numbers) EXPECT_NE(n, 1);
  // Printer fonts are made at the printer's resolution: 12 points at 300 dpi.
  const plat::Font* f = dsp_cached_printer_font(g->device, LARGE_SANS_FONT);
  ASSERT_NE(f, nullptr);
  // 12 * 300 / 72 = 50 pixels; the minus sign marks a character height, as with the screen fonts.
  EXPECT_EQ(f->wanted().height, -50);
  wtest::DebugCapture capture;
  EXPECT_EQ(dsp_printer_font(40, job.dc()), nullptr);
  EXPECT_NE(capture.text().find("Printing:  font number 40 invalid.\n"), std::string::npos);
  // A context that is not a printer's has no resolution to make it at.
  plat::Surface screen(plat::PixelFormat::Rgb32, 10, 10);
  plat::DeviceContext plain(&screen);
  EXPECT_EQ(dsp_printer_font(LARGE_SANS_FONT, &plain), nullptr);
  EXPECT_NE(capture.text().find("Error creating printer font Arial:  "), std::string::npos);
  // The context is freed while the print job whose device context it draws on still exists.
  vgi_free(g);
}

class Cursors : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::headless::install();
    gfx_cursor_table_init();
  }
  void TearDown() override {
    // Pops until the stack reports empty, since a test may leave entries behind; the push test
    // ends with 25.
    while (gfx_pop_cursor()) {
    }
    gfx_free_cursors();
  }
};

TEST_F(Cursors, StandardTable) {
  EXPECT_STREQ(gfx_cursor_name(SK_NormCursor), "arrow");
  EXPECT_STREQ(gfx_cursor_name(SK_IbeamCursor), "ibeam");
  EXPECT_STREQ(gfx_cursor_name(SK_WaitCursor), "wait");
  EXPECT_STREQ(gfx_cursor_name(SK_SizeNESWCursor), "sizenesw");
  EXPECT_STREQ(gfx_cursor_name(SK_MoveCursor), "sizeall");
  EXPECT_STREQ(gfx_cursor_name(SK_CrossCursor), "SK_CrossCursor");
  EXPECT_STREQ(gfx_cursor_name(SK_ZoomInCursor), "SK_ZoomInCursor");
  EXPECT_STREQ(gfx_cursor_name(40), "arrow");
}

TEST_F(Cursors, PushAndPopRestoreTheCursorBefore) {
  EXPECT_STREQ(gfx_current_cursor_name(), "arrow");
  EXPECT_EQ(gfx_restore_cursor(), 0);
  gfx_push_cursor(SK_CrossCursor);
  // The vgi_ and gfx_ calls work on one stack, so a push through one can be popped through the
  // other.
  vgi_busy_cursor();
  vgi_push_cursor(SK_IbeamCursor);
  EXPECT_EQ(gfx_cursor_depth(), 3);
  EXPECT_EQ(plat::currentCursor().name(), "ibeam");
  // Restoring applies the top cursor again and answers 1 without popping: the next pop still
  // uncovers "wait". On an empty stack it answers 0.
  EXPECT_EQ(gfx_restore_cursor(), 1);
  EXPECT_TRUE(gfx_pop_cursor());
  EXPECT_STREQ(gfx_current_cursor_name(), "wait");
  EXPECT_TRUE(vgi_pop_cursor());
  EXPECT_STREQ(gfx_current_cursor_name(), "SK_CrossCursor");
  EXPECT_TRUE(gfx_pop_cursor());
  EXPECT_STREQ(gfx_current_cursor_name(), "arrow");
  EXPECT_FALSE(gfx_pop_cursor());
  EXPECT_STREQ(gfx_current_cursor_name(), "arrow");
  EXPECT_EQ(plat::currentCursor().name(), "arrow");
  // The stack grows past its first ten entries.
  for (int i = 0; i < 25; ++i) gfx_push_cursor(i % GFX_CURSOR_COUNT);
  EXPECT_EQ(gfx_cursor_depth(), 25);
}

TEST_F(Cursors, BitPlaneCursors) {
  static uint8_t mask[2 * 16], image[2 * 16];
  std::memset(mask, 0, sizeof mask);
  std::memset(image, 0, sizeof image);
  image[0] = 0x01;  // pixel 0 of row 0, least significant bit first
  mask[0] = 0x01;
  static uint8_t wide[4 * 32];
  // One entry that fits, one that is too wide, and one without bit planes. The bad entry is logged
  // and falls back to the arrow, and the entry before it still loads.
  gfx_cursor_desc d[3] = {
      {0, 0, 0, "small", 16, 16, 3, 4, mask, image},
      {1, 0, 0, "wide", 32, 16, 0, 0, wide, wide},
      {2, 1, 32512, nullptr, 0, 0, 0, 0, nullptr, nullptr},
  };
  wtest::DebugCapture capture;
  gfx_init_cursors(d, 3);
  EXPECT_STREQ(gfx_cursor_name(0), "small");
  EXPECT_STREQ(gfx_cursor_name(1), "arrow");
  EXPECT_NE(capture.text().find("gfx_init_cursors(): arg_curs[1] too large.\n"), std::string::npos);
  gfx_push_cursor(0);
  const plat::CursorImage* img = plat::currentCursor().image();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(img->hotspot, (plat::Point{3, 4}));
  // Reversed into the leftmost pixel; the AND plane is the inverted mask.
  EXPECT_EQ(img->xorPlane[0], 0x80);
  // The mask byte 0x01 reversed is 0x80, and inverted it is 0x7F.
  EXPECT_EQ(img->andPlane[0], 0x7F);
  // A row takes two bytes, so byte 2 begins row 1, where the mask is clear and its inverse is all
  // ones.
  EXPECT_EQ(img->andPlane[2], 0xFF);
}

}  // namespace
