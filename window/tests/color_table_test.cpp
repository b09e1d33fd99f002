/*
 * Checks how colour sets become the colour table and palette, and how they are written to and read
 * from files. A ColorPrefSet starts from the factory, default or current colours, is changed by a
 * test and then goes either to skel_build_palette, whose result shows in gfx_color_table(), or
 * through skel_write_colorprefs and skel_read_colorprefs. The table, the palette and the current
 * colours are shared by the whole process, so the fixtures reset them before and after a test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/keyword_params.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "testing/window_test_util.h"
#include "window/graphics/color_files.h"
#include "window/graphics/color_table.h"
#include "window/services/samples_services.h"

using wtest::resetColors;

namespace {

class ColorTable : public ::testing::Test {
 protected:
  void SetUp() override { resetColors(); }
  void TearDown() override { resetColors(); }
};

TEST_F(ColorTable, DefaultRampIsALinearGreyAndTagsFollowIt) {
  const gfx_palentry* t = gfx_color_table();
  // The rows in use are 201 of the ramp and 51 of the tags. Grey agrees with 255 * row / 201 cut
  // to a whole number: row 100 gives 126.8, so 126, and row 200 gives 253.
  EXPECT_EQ(gfx_color_count(), 252);
  EXPECT_EQ(t[0].red, 0);
  EXPECT_EQ(t[100].red, 126);
  EXPECT_EQ(t[100].green, 126);
  EXPECT_EQ(t[200].blue, 253);
  EXPECT_EQ(t[TAG_FIXED_RED].red, 206);
  EXPECT_EQ(t[TAG_FIXED_RED].green, 0);
  EXPECT_EQ(t[TAG_WIN_BG].blue, 130);
  // Rows 252 and above are not in use and stay zero.
  EXPECT_EQ(t[300].red, 0);
  EXPECT_EQ(t[300].index, 300);
}

TEST_F(ColorTable, RampStopsSpreadRowsBetweenThem) {
  ColorPrefSet set;
  skel_factory_colors(&set);
  // Black to red at the middle, red to white at the end.
  set.ramp[1] = {0.5f, 201, 255, 0, 0, {}};
  set.ramp[2] = {1.0f, 201, 255, 255, 255, {}};
  skel_build_palette(&set, 2);
  const gfx_palentry* t = gfx_color_table();
  // n = trunc(201 * 0.5) = 100 rows from black towards red.
  EXPECT_EQ(t[50].red, 127);
  EXPECT_EQ(t[50].green, 0);
  EXPECT_EQ(t[100].red, 255);  // first row of the second pair
  EXPECT_EQ(t[100].green, 0);
  // The second pair gets the remaining 201 - 100 = 101 rows, so green is 255 * 50 / 101 = 126.2,
  // cut to 126; with 100 rows it would be 127.
  EXPECT_EQ(t[150].green, 126);
  EXPECT_EQ(t[200].red, 255);
}

TEST_F(ColorTable, PaletteKeepsSystemEntriesAndSharesEqualColours) {
  const gfx_palentry* t = gfx_color_table();
  // Fixed White and Light Bkgd are both white: one entry.
  EXPECT_EQ(t[TAG_FIXED_WHITE].index, t[TAG_LIGHT_BG].index);
  // White and black are the system palette's own entries.
  EXPECT_EQ(t[TAG_FIXED_WHITE].index, 254);
  EXPECT_EQ(t[TAG_FIXED_BLACK].index, 0);
  EXPECT_NE(t[TAG_FIXED_RED].index, t[TAG_SATUR_RED].index);
  // Every row in use shows its own colour through the palette.
  for (int row = 0; row < gfx_color_count(); ++row) {
    int r, g, b;
    gfx_palette_rgb(t[row].index, &r, &g, &b);
    // gfx_palette_rgb gives channels scaled by 256, so 255 comes back as 65280.
    ASSERT_EQ(r, t[row].red * 256) << "row " << row;
    ASSERT_EQ(g, t[row].green * 256) << "row " << row;
    ASSERT_EQ(b, t[row].blue * 256) << "row " << row;
    ASSERT_EQ(gfx_index_map()[row], t[row].index);
  }
  int r, g, b;
  gfx_palette_rgb(1, &r, &g, &b);
  EXPECT_EQ(r, 128 * 256);
  gfx_palette_rgb(247, &r, &g, &b);
  EXPECT_EQ(b, 164 * 256);
}

TEST_F(ColorTable, GreyDefaultWithoutATable) {
  gfx_set_colors(nullptr, 0, 0, 0, 0);
  const gfx_palentry* t = gfx_color_table();
  EXPECT_EQ(gfx_color_count(), 129);
  EXPECT_EQ(t[0].red, 255);
  EXPECT_EQ(t[127].red, 0);
  // 32449 is 255 * 127 + 64, where the 64 rounds the division: row 64 gives 16129 / 127 = 127, row
  // 0 gives 255 and row 127 gives 0.
  EXPECT_EQ(t[64].red, (32449 - 255 * 64) / 127);
  EXPECT_EQ(t[129].red, 75);
  EXPECT_EQ(t[129].blue, 100);
}

TEST_F(ColorTable, ContrastColour) {
  struct Case {
    int tag, expected;
  } cases[] = {
      {TAG_FIXED_BLACK, TAG_FIXED_WHITE}, {TAG_FIXED_WHITE, TAG_FIXED_BLACK},
      {TAG_FIXED_YELLOW, TAG_FIXED_BLACK}, {TAG_WIN_BG, TAG_FIXED_WHITE},
      {TAG_SEL_TEXT_BKGD, TAG_FIXED_WHITE}, {TAG_MSG_BG, TAG_FIXED_BLACK},
      {TAG_SATUR_GREEN, TAG_FIXED_BLACK},
  };
  for (const Case& c : cases) EXPECT_EQ(skel_contrast_color(c.tag), c.expected) << c.tag;
}

TEST_F(ColorTable, SystemColoursAndTheBevelRule) {
  // With face, light and shadow equal a bevel could not be seen, so light is raised and shadow
  // lowered by 20 a channel: 200 becomes 220 and 180. Blue 240 would become 260 and stops at 255.
  gfx_set_sys_color(COLOR_BTNFACE, {200, 190, 240});
  gfx_set_sys_color(COLOR_3DLIGHT, {200, 190, 240});
  gfx_set_sys_color(COLOR_3DSHADOW, {200, 190, 240});
  gfx_set_sys_color(COLOR_INFOBK, {1, 2, 3});
  ColorPrefSet set;
  skel_factory_colors(&set);
  skel_system_colors(&set);
  const ColorTagRow* up = set.mRow(TAG_BUTTON_UP);
  const ColorTagRow* down = set.mRow(TAG_BUTTON_DOWN);
  EXPECT_EQ(up->red, 200);
  EXPECT_EQ(down->blue, 240);
  const ColorTagRow* light = set.mRow(TAG_LIGHT_3D);
  EXPECT_EQ(light->red, 220);
  EXPECT_EQ(light->green, 210);
  EXPECT_EQ(light->blue, 255);  // 240 is 236 or more
  const ColorTagRow* shadow = set.mRow(TAG_SHADOW_3D);
  EXPECT_EQ(shadow->red, 180);
  EXPECT_EQ(shadow->blue, 220);
  EXPECT_EQ(set.mRow(TAG_TOOL_HELP)->green, 2);
  // Panel background takes the 3-D face.
  EXPECT_EQ(set.mRow(TAG_POPUP_BG)->green, 190);

  gfx_set_sys_color(COLOR_3DSHADOW, {200, 190, 110});
  gfx_set_sys_color(COLOR_BTNFACE, {100, 110, 119});
  gfx_set_sys_color(COLOR_3DSHADOW, {100, 110, 119});
  // Darkening stops at 100: 100, 110 and 119 less 20 would be 80, 90 and 99. The 3-D light still
  // holds 200 190 240, so it need not equal the face for this.
  skel_system_colors(&set);
  EXPECT_EQ(set.mRow(TAG_SHADOW_3D)->red, 100);
  EXPECT_EQ(set.mRow(TAG_SHADOW_3D)->green, 100);
  EXPECT_EQ(set.mRow(TAG_SHADOW_3D)->blue, 100);
}

TEST_F(ColorTable, ColorSpecForms) {
  ColorSpec s = ColorSpec::mFromTag(TAG_FIXED_YELLOW);
  EXPECT_EQ(s, (ColorSpec{{3, 255, 220, 0}}));
  EXPECT_EQ(ColorSpec::mFromTag(300), (ColorSpec{{255, 255, 255, 255}}));
  EXPECT_EQ(ColorSpec::mFromRgb(0x00123456), (ColorSpec{{0x00, 0x12, 0x34, 0x56}}));

  // The colour's own tag while its row still has the colour, else the nearest.
  EXPECT_EQ(palette_find_nearest_color(skel_current_colors(), s), TAG_FIXED_YELLOW);
  // The 3 leads to the row of the fixed yellow, whose 255 220 0 does not match 250 5 5, so the row
  // is disregarded and the nearest colour wins.
  ColorSpec changed{{3, 250, 5, 5}};
  EXPECT_EQ(palette_find_nearest_color(skel_current_colors(), changed), TAG_SATUR_RED);
  ColorSpec nearBlue{{50, 0, 0, 200}};
  EXPECT_EQ(palette_find_nearest_color(skel_current_colors(), nearBlue), TAG_FIXED_BLUE);
}

class ColorFiles : public ColorTable {
 protected:
  TempDir dir{"window"};
};

std::string expectedFile(const ColorPrefSet& set) {
  // Tags come in table order, then the ramp stops numbered from 1. A position takes six columns
  // with three decimals, so 0.75 is preceded by a blank; the test compares bytes, blanks and tabs
  // included.
  std::string s;
  char line[128];
  for (const ColorTagRow& r : set.tags) {
    std::snprintf(line, sizeof line, "%s\t%d %d %d\n", r.key, r.red, r.green, r.blue);
    s += line;
  }
  for (int i = 0; i < COLOR_RAMP_STOPS; ++i) {
    const ColorRampStop& st = set.ramp[i];
    std::snprintf(line, sizeof line, "image break %d\t%6.3f %d %d %d\n", i + 1, st.position,
                  st.red, st.green, st.blue);
    s += line;
  }
  return s + "#End.\n";
}

TEST_F(ColorFiles, WrittenByteForByteAndReadBack) {
  ColorPrefSet set;
  ColorPrefSet::mCopy(&set, skel_current_colors());
  // The array counts from 0 while tag numbers start at COLOR_TAG_FIRST; mRow takes the tag number
  // itself.
  set.tags[TAG_FIXED_RED - COLOR_TAG_FIRST].red = 190;
  set.ramp[1].position = 0.75f;
  set.ramp[1].green = 17;
  std::string path = dir.path("mine.clr");
  ASSERT_EQ(skel_write_colorprefs(&set, path.c_str()), 0);
  std::string text = read_file_text(path);
  EXPECT_EQ(text, expectedFile(set));
  // Literal lines guard against a mistake in expectedFile, which builds its text from the same
  // kind of formats.
  EXPECT_NE(text.find("fixed_red\t190 0 0\n"), std::string::npos);
  EXPECT_NE(text.find("image break 2\t 0.750 255 17 255\n"), std::string::npos);

  ColorPrefSet back;
  ColorPrefSet::mCopy(&back, skel_default_colors());
  ASSERT_EQ(skel_read_colorprefs(&back, path.c_str()), 0);
  EXPECT_STREQ(back.name, "mine");
  EXPECT_EQ(back.tags[TAG_FIXED_RED - COLOR_TAG_FIRST].red, 190);
  EXPECT_FLOAT_EQ(back.ramp[1].position, 0.75f);
  EXPECT_EQ(back.ramp[1].green, 17);
  // The bytes compared include the key pointers, so both sets must also point at the same key
  // strings.
  EXPECT_EQ(std::memcmp(back.tags, set.tags, sizeof set.tags), 0);
}

TEST_F(ColorFiles, KeysThatBeginOtherKeysAreReadIntoTheirOwnRows) {
  // "sel_text" is the start of "sel_text_bkgd"; each line must reach its own row.
  std::string path = dir.path("prefix.clr");
  // A reader that matched just the beginning of a key could put one line into the other's row; the
  // different numbers would show it.
  write_file_text(path, "sel_text_bkgd\t1 2 3\nsel_text\t4 5 6\n#End.\n");
  ColorPrefSet set;
  ColorPrefSet::mCopy(&set, skel_default_colors());
  ASSERT_EQ(skel_read_colorprefs(&set, path.c_str()), 0);
  const ColorTagRow* bkgd = set.mRow(TAG_SEL_TEXT_BKGD);
  const ColorTagRow* text = set.mRow(TAG_SEL_TEXT);
  EXPECT_EQ(bkgd->red, 1);
  EXPECT_EQ(bkgd->blue, 3);
  EXPECT_EQ(text->red, 4);
  EXPECT_EQ(text->blue, 6);
}

TEST_F(ColorFiles, MissingAndDamagedEntriesKeepTheDefaults) {
  std::string path = dir.path("damaged.clr");
  // A bad line is dropped by itself and the read still succeeds: a word for a number, two numbers
  // for three, an unknown key, a position that is no number, and 300, which is out of range. The
  // absent end line is no error either.
  write_file_text(path,
                   "# a hand-edited file\n"
                   "fixed_red\t10 20 30\n"
                   "fixed_green\tgreen\n"
                   "fixed_blue\t1 2\n"
                   "no_such_colour\t1 2 3\n"
                   "image break 2\tabc 1 2 3\n"
                   "win_bg\t300 0 0\n");
  ColorPrefSet set;
  ColorPrefSet::mCopy(&set, skel_default_colors());
  wtest::DebugCapture capture;
  ASSERT_EQ(skel_read_colorprefs(&set, path.c_str()), 0);
  const ColorPrefSet* def = skel_default_colors();
  EXPECT_EQ(set.mRow(TAG_FIXED_RED)->green, 20);
  for (int tag : {TAG_FIXED_GREEN, TAG_FIXED_BLUE, TAG_WIN_BG, TAG_APP_BG}) {
    EXPECT_EQ(set.mRow(tag)->red, def->mRow(tag)->red) << tag;
    EXPECT_EQ(set.mRow(tag)->green, def->mRow(tag)->green) << tag;
    EXPECT_EQ(set.mRow(tag)->blue, def->mRow(tag)->blue) << tag;
  }
  EXPECT_FLOAT_EQ(set.ramp[1].position, 1.0f);
  // The line is dropped as a whole: the valid 1 after the bad position does not become the red.
  EXPECT_EQ(set.ramp[1].red, 255);
  std::string log = capture.text();
  EXPECT_NE(log.find("Unknown keyword on line 5.\nno_such_colour\t1 2 3\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("bad colour value \"\tgreen\" for fixed_green"), std::string::npos) << log;
  EXPECT_NE(log.find(path), std::string::npos);
}

TEST_F(ColorFiles, MissingFileLeavesDefaultsAndName) {
  ColorPrefSet set;
  ColorPrefSet::mCopy(&set, skel_default_colors());
  set.mRow(TAG_FIXED_RED);
  // The 99 marks the set. A failed read still puts the default 0 back, but leaves the name alone.
  set.tags[0].red = 99;
  std::snprintf(set.name, sizeof set.name, "%s", "kept");
  EXPECT_EQ(skel_read_colorprefs(&set, dir.path("absent.clr").c_str()), -1);
  EXPECT_STREQ(set.name, "kept");
  EXPECT_EQ(set.tags[0].red, 0);
}

TEST_F(ColorFiles, FailedSaveLeavesThePreviousFile) {
  std::string path = dir.path("old.clr");
  write_file_text(path, "fixed_red\t1 1 1\n");
  // The save first writes to the path with ".new" added; a folder of that name stops it before the
  // old file is touched.
  std::filesystem::create_directory(path + ".new");  // the new copy cannot be made
  EXPECT_EQ(skel_write_colorprefs(skel_current_colors(), path.c_str()), -1);
  EXPECT_EQ(read_file_text(path), "fixed_red\t1 1 1\n");
  EXPECT_EQ(skel_write_colorprefs(skel_current_colors(), dir.path("no/such/dir.clr").c_str()), -1);
}

TEST_F(ColorFiles, TagListNamesEveryRowAndBlankKeys) {
  // This changes the shared current set. A blank key is logged and listed as "blank" rather than
  // left out, so later entries keep their places.
  skel_current_colors()->tags[5].key = "  ";
  wtest::DebugCapture capture;
  prm_table* list = skel_color_tag_list();
  // 51 tags at 0 to 50, then 9 ramp stops at 51 to 59.
  ASSERT_EQ(list->count, 60);
  EXPECT_STREQ(list->entries[0].keyword, "fixed_black");
  EXPECT_STREQ(list->entries[5].keyword, "blank");
  EXPECT_STREQ(list->entries[50].keyword, "ovly_selected");
  EXPECT_STREQ(list->entries[51].keyword, "image break 1");
  EXPECT_STREQ(list->entries[59].keyword, "image break 9");
  EXPECT_NE(capture.text().find("Blank tag at 5.\n"), std::string::npos);
  skel_free_color_tag_list(list);
}

}  // namespace
