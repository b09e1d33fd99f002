/*
 * Checks that display formats survive a trip through the sections of a settings file, and what a
 * load yields when a section or key is missing. The tests write through one settings object and
 * read back through a fresh one, so the values compared come from the file, not from memory. The
 * last test goes through the spot formats' own save and load, which reach the file only after the
 * install call has connected them to it.
 */
#include "experiment/display_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/exceptions.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"
#include "shell/install_paths.h"
#include "testing/window_fixture.h"

namespace {

class DisplaySettingsTest : public WindowTest {
 protected:
  std::string path() const { return tmp_.path(DISPLAY_SETTINGS_FILE); }
  TempDir tmp_{"display_settings"};
};

TEST_F(DisplaySettingsTest, ColourWordsAreTheFourBytesBigEndianAndSigned) {
  // The leading byte 0xC8 has its top bit set, so the signed word is negative and the way back
  // must not lose that byte.
  ColorSpec c{{0xC8, 0x10, 0x20, 0x30}};
  EXPECT_EQ(display_color_word(c), int32_t(0xC8102030u));
  EXPECT_LT(display_color_word(c), 0);
  EXPECT_EQ(display_color_from_word(display_color_word(c)), c);
}

TEST_F(DisplaySettingsTest, SymbolAndTextFormatsRoundTripAndOtherKeysStay) {
  // The section already holds a foreign key and has a neighbour, so a save that rewrote the
  // section or the file would lose them.
  ASSERT_TRUE(write_file_text(path(), "[AddSpotSymbol]\nnote = mine\n\n[Other]\nx = 1\n"));
  DisplaySettings symbol("AddSpotSymbol", DISPLAY_KIND_SYMBOL, path());
  CGspSymbolFormat f;
  f.m_symbol = GSP_SYMBOL_TRIANGLE;
  f.m_style = GSP_STYLE_FILLED;
  f.m_color = 203;
  symbol.mSetSymbolFormat(f);
  symbol.mSave();
  std::string text = read_file_text(path());
  EXPECT_NE(text.find("note = mine"), std::string::npos) << text;
  EXPECT_NE(text.find("[Other]"), std::string::npos) << text;
  EXPECT_NE(text.find("symbol = 4"), std::string::npos) << text;
  // The file holds the colour as a signed decimal word, yet loading gives back tag 203.
  EXPECT_NE(text.find("color = " + std::to_string(display_color_word(ColorSpec::mFromTag(203)))), std::string::npos)
      << text;

  DisplaySettings back("AddSpotSymbol", DISPLAY_KIND_SYMBOL, path());
  ASSERT_TRUE(back.mLoad());
  EXPECT_EQ(back.mGetSymbolFormat().m_symbol, GSP_SYMBOL_TRIANGLE);
  EXPECT_EQ(back.mGetSymbolFormat().m_style, GSP_STYLE_FILLED);
  EXPECT_EQ(back.mGetSymbolFormat().m_color, 203);

  DisplaySettings label("SpotQuantityTextFormat", DISPLAY_KIND_TEXT, path());
  label.mSetTextFormat(CGspTextFormat(0, 1, 12, 205, 206));
  label.mSave();
  DisplaySettings label_back("SpotQuantityTextFormat", DISPLAY_KIND_TEXT, path());
  ASSERT_TRUE(label_back.mLoad());
  EXPECT_EQ(label_back.mGetTextFormat(), CGspTextFormat(0, 1, 12, 205, 206));
}

TEST_F(DisplaySettingsTest, AMissingSectionKeepsTheDefaultsAndAMeshWithoutColourReadsZero) {
  DisplaySettings none("SpotDSNTextFormat", DISPLAY_KIND_TEXT, path());
  EXPECT_FALSE(none.mLoad());
  EXPECT_EQ(none.mGetTextFormat(), CGspTextFormat(1, 1, 0, 202, 201));

  ASSERT_TRUE(write_file_text(path(), "[DistortionMesh]\nwidth = 7\n"));
  DisplaySettings mesh("DistortionMesh", DISPLAY_KIND_MESH, path());
  EXPECT_EQ(mesh.m_colorSpec, ColorSpec::mFromTag(kDisplayMeshColorTag));
  ASSERT_TRUE(mesh.mLoad());
  EXPECT_EQ(mesh.m_width, 7);
  EXPECT_EQ(mesh.m_height, 10);
  // Width comes from the file and height keeps its default 10, but the missing colour replaces the
  // default set at construction with four zero bytes.
  EXPECT_EQ(mesh.m_colorSpec, (ColorSpec{{0, 0, 0, 0}}));
  EXPECT_THROW(DisplaySettings(nullptr, DISPLAY_KIND_SYMBOL, path()), CTLException);
}

TEST_F(DisplaySettingsTest, TheSpotFormatsReachTheUsersFileOnceInstalled) {
  std::string saved = install_paths().user_prm_dir;
  install_paths().user_prm_dir = tmp_.root();
  display_settings_install();
  CGspSymbolFormat f;
  f.m_symbol = GSP_SYMBOL_CROSS;
  f.mSave("SpotAnnotationSymbol");
  CGspSymbolFormat g;
  EXPECT_TRUE(g.mLoad("SpotAnnotationSymbol"));
  EXPECT_EQ(g.m_symbol, GSP_SYMBOL_CROSS);
  EXPECT_FALSE(g.mLoad("AddSpotSymbol"));
  EXPECT_NE(read_file_text(path()).find("[SpotAnnotationSymbol]"), std::string::npos);
  // The hook and the folder are process-wide, so both are put back for later tests; the checks
  // above are EXPECTs, which do not return early on failure.
  gsp_set_display_settings(nullptr);
  install_paths().user_prm_dir = saved;
}

}  // namespace
