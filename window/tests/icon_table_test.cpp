/*
 * Checks the icon table and the drawing of its images. Icons are looked up by number for their
 * name and image, and by name for their number, so most tests go from a readable name to a number
 * to an image. An image holds three bytes per pixel, and one reserved colour marks the transparent
 * ones. The drawing tests first paint a canvas in a known ground colour, so a pixel that still has
 * that colour afterwards was left alone by the icon.
 */
#include "window/panels/icon_table.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "platform/png_writer.h"
#include "testing/test_output.h"
#include "testing/window_test_util.h"

namespace {

TEST(IconTable, NamesNumbersAndSizes) {
  EXPECT_STREQ(icon_name(0), "eNullIcon");
  EXPECT_STREQ(icon_name(102), "SaveIcon");
  EXPECT_STREQ(icon_name(493), "WBSaveIcon");
  EXPECT_EQ(icon_name(494), nullptr);
  EXPECT_EQ(icon_number("ZoomInIcon"), 174);
  EXPECT_EQ(icon_number("NoSuchIcon"), -1);
  // The set drops duplicates, so its size reaches ICON_COUNT only if no two icons share a name.
  // Otherwise the lookup by name would be ambiguous.
  std::set<std::string> names;
  for (int i = 0; i < ICON_COUNT; ++i) names.insert(icon_name(i));
  EXPECT_EQ(names.size(), size_t(ICON_COUNT));
  EXPECT_EQ(icon_image(0)->width, 0);
  EXPECT_EQ(icon_image(102)->width, 16);
  EXPECT_EQ(icon_image(icon_number("StandardsIcon32"))->width, 32);
  EXPECT_EQ(icon_image(icon_number("CheckedWinIcon"))->width, 12);
  EXPECT_EQ(icon_image(icon_number("MakerLogoIcon"))->width, 98);
}

TEST(IconTable, EveryIconHasInkAndTransparency) {
  // Starts at 1 because icon 0 is zero pixels wide and could have no ink.
  for (int i = 1; i < ICON_COUNT; ++i) {
    const IconImage* img = icon_image(i);
    int clear = 0, ink = 0;
    for (size_t p = 0; p < img->pixels.size(); p += 3) {
      bool c = img->pixels[p] == ICON_CLEAR_R && img->pixels[p + 1] == ICON_CLEAR_G &&
               img->pixels[p + 2] == ICON_CLEAR_B;
      (c ? clear : ink)++;
    }
    EXPECT_GT(ink, 8) << icon_name(i);
    EXPECT_GT(clear, 0) << icon_name(i);
  }
}

TEST(IconTable, DrawingLeavesTransparentPixelsAndThinsDisabledOnes) {
  wtest::Canvas c(40, 20, plat::PixelFormat::Rgb32, VGC_WINDOW_RGB);
  vgi_set_color_rgb(c.g, gfx_palentry{0, 250, 0, 0, 0});
  vgi_fill_rect(c.g, 0, 0, 39, 19);
  const IconImage* img = icon_image(icon_number("CloseBoxIcon"));
  ASSERT_EQ(gfx_draw_icon(c.g, img, 2, 2, false), 0);
  // The same icon twice, enabled in columns 2 to 17 and disabled in columns 22 to 37, so the two
  // never touch on the 40-wide canvas.
  ASSERT_EQ(gfx_draw_icon(c.g, img, 22, 2, true), 0);
  int on = 0, off = 0;
  // The ground colour painted above, red 250 without green or blue. The counts below take each
  // pixel that differs from it as drawn.
  plat::Rgb green{250, 0, 0};
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      on += !c.is(2 + x, 2 + y, green);
      off += !c.is(22 + x, 2 + y, green);
    }
  EXPECT_GT(on, 10);
  EXPECT_LT(off, on);
  // Thinning may drop about half of the pixels. With 41 enabled pixels, 41 / 2 - 2 asks for at
  // least 18 disabled ones.
  EXPECT_GE(off, on / 2 - 2);
  // Top-left pixel of the icon is transparent: the ground shows.
  EXPECT_TRUE(c.is(2, 17, green));
}

// A sheet of every icon, for looking at.
TEST(IconTable, SheetOfAllIcons) {
  const int per_row = 26, cell = 34;
  wtest::Canvas c(per_row * cell, (ICON_COUNT / per_row + 1) * cell, plat::PixelFormat::Rgb32, VGC_WINDOW_RGB);
  vgi_set_color_rgb(c.g, gfx_palentry{0, 235, 235, 235, 0});
  vgi_fill_rect(c.g, 0, 0, c.width - 1, c.height - 1);
  // Read back before an icon is drawn, so the comparison below uses the ground as the canvas holds
  // it.
  const plat::Rgb sheet = c.at(0, 0);
  for (int i = 1; i < ICON_COUNT; ++i) {
    const IconImage* img = icon_image(i);
    // Rows of cells run down from the top while y counts up. Icon 27 lands in column 1 of the
    // second row: x is 35 and y is 67 below the canvas height.
    int x = (i % per_row) * cell + 1, y = c.height - (i / per_row + 1) * cell + 1;
    gfx_draw_icon(c.g, img, x, y, false);
    // Every icon leaves ink of its own in its cell.
    int ink = 0;
    for (int yy = y; yy < y + cell - 2; ++yy)
      for (int xx = x; xx < x + cell - 2; ++xx)
        if (!c.is(xx, yy, sheet)) ++ink;
    EXPECT_GT(ink, 0) << icon_name(i);
  }
  plat::writePng(gvtest::testOutputPath("gelvara_icons.png"), c.surface());
}

}  // namespace

namespace {

// No icon is left as a lettered tile: every family has a drawing.
TEST(IconTable, FamiliesHaveDrawingsOfTheirOwn) {
  std::vector<std::string> tiles;
  for (int i = 1; i < ICON_COUNT; ++i)
    if (!icon_has_glyph(i)) tiles.push_back(icon_name(i));
  std::string list;
  for (const std::string& t : tiles) list += t + " ";
  EXPECT_TRUE(tiles.empty()) << list;
  // Related icons look related: the save family shares its disk.
  const IconImage* save = icon_image(icon_number("SaveIcon"));
  const IconImage* all = icon_image(icon_number("SaveAllIcon"));
  int same = 0;
  // Only the green byte is compared, and the first image's size drives the loop, so the second
  // must hold at least as many pixels.
  for (size_t p = 0; p < save->pixels.size(); p += 3)
    same += save->pixels[p + 1] == all->pixels[p + 1];
  EXPECT_GT(same, 150);
  // A command's badge tells adding from removing on one motif.
  const IconImage* add = icon_image(icon_number("CreateLaneIcon"));
  const IconImage* remove = icon_image(icon_number("RemoveLaneIcon"));
  // Reads the stored bytes by row and column. In an image 16 wide, (12, 12) starts at byte (12 *
  // 16 + 12) * 3 = 612.
  auto px = [](const IconImage* img, int x, int y) {
    const uint8_t* p = &img->pixels[size_t((y * img->width + x) * 3)];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  EXPECT_GT(px(add, 12, 12)[1], 100);   // green plus
  EXPECT_GT(px(remove, 12, 13)[0], 150);  // red minus
  EXPECT_LT(px(remove, 12, 13)[1], 100);
}

}  // namespace

namespace {

// A disabled icon reads as disabled: thinned, and what is left a light grey,
// with none of the icon's own dark colours kept.
TEST(IconTable, DisabledIconsAreGreyedNotOnlyThinned) {
  // The three channels differ on purpose of the test below: a drawn neutral grey can never equal
  // this ground and be skipped as undrawn.
  const plat::Rgb ground{212, 208, 200};
  for (const char* name : {"CloseBoxIcon", "ZoomInIcon", "PrintIcon", "Rotate90RightIcon", "ApplyIcon",
                           "DensInBoxIcon", "MakerLogoIcon"}) {
    const IconImage* img = icon_image(icon_number(name));
    wtest::Canvas c(2 * img->width + 4, img->height + 2, plat::PixelFormat::Rgb32, VGC_WINDOW_RGB);
    vgi_set_color_rgb(c.g, gfx_palentry{0, ground.r, ground.g, ground.b, 0});
    vgi_fill_rect(c.g, 0, 0, c.width - 1, c.height - 1);
    ASSERT_EQ(gfx_draw_icon(c.g, img, 1, 1, false), 0);
    // For an icon 16 wide the canvas is 36 wide, with the enabled copy in columns 1 to 16 and the
    // disabled one in 19 to 34.
    ASSERT_EQ(gfx_draw_icon(c.g, img, img->width + 3, 1, true), 0);
    long enabled_light = 0, disabled_light = 0;
    int drawn = 0, darkest = 255;
    for (int y = 1; y <= img->height; ++y)
      for (int x = 0; x < img->width; ++x) {
        plat::Rgb on = c.at(1 + x, y), off = c.at(img->width + 3 + x, y);
        enabled_light += on.r + on.g + on.b;
        disabled_light += off.r + off.g + off.b;
        if (off == ground) continue;
        ++drawn;
        EXPECT_TRUE(off.r == off.g && off.g == off.b) << name << ": a coloured pixel at " << x << "," << y;
        darkest = std::min<int>(darkest, off.r);
      }
    // Needed beside the darkness check: with nothing drawn, darkest would stay at 255 and pass.
    EXPECT_GT(drawn, 0) << name;
    EXPECT_GE(darkest, 150) << name << " keeps a dark pixel";
    EXPECT_GT(disabled_light, enabled_light) << name << " is not lighter disabled";
  }
}

}  // namespace
