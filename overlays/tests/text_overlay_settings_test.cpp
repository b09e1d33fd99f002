// Each user's text defaults: the built-in values, files written by hand
// (odd flags, a missing size, sizes and codes out of range), two users in
// one file as Python's INI parser reads it, and one kind's save leaving the
// other kinds' files alone.
#include "overlays/text_overlay_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/install_paths.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/temp_dir.h"

namespace {

// Points the process-wide install paths at a temporary directory and the user "lab1". A test may
// switch the user or the directory in mid-run, because TearDown puts the whole object back and not
// just the two fields set here.
class TextDefaults : public ::testing::Test {
 protected:
  TempDir dir{"textdefaults"};
  // A copy and not a reference, taken while the fixture is built and so before SetUp writes to the
  // shared paths; a reference would leave TearDown nothing to restore.
  InstallPaths saved = install_paths();
  void SetUp() override {
    install_paths().user_prm_dir = dir.root();
    install_paths().user_name = "lab1";
  }
  void TearDown() override { install_paths() = saved; }
  std::string file(const char* name) const { return dir.path(name); }
};

// The initialisers are the built-in defaults, so a case names only what its file changes and {}
// expects no change at all. Designated initialisers must follow the order of these members.
struct Expect {
  int32_t alignment = 0, rotation = 0;
  bool transparent = true;
  std::string face = "Arial";
  int32_t size = 12;
  uint32_t color = 0;
  bool bold = false;
};

TEST_F(TextDefaults, ReadsWhatAFileHoldsAndKeepsStoredValuesInRange) {
  const std::string header = "[Text Overlay Defaults For:  lab1]\n";
  struct Case {
    const char* what;
    std::string text;  // none: no file at all
    Expect expect;
  };
  const Case cases[] = {
      {"no file", "", {}},
      {"another user's section only", "[Text Overlay Defaults For:  lab2]\nSIZE = 30\nBOLD = 1\n", {}},
      {"any non-zero flag", header + "BOLD = 5\nTRANSPARENT_BACKGROUND = 0\n", {.transparent = false, .bold = true}},
      {"a missing size", header + "FACE = Courier New\nCOLOR = 255\n", {.face = "Courier New", .color = 255}},
      {"a size past the editor's largest", header + "SIZE = 70000\n", {.size = 1638}},
      {"a negative size", header + "SIZE = -1\n", {.size = 1}},
      {"a size of nothing", header + "SIZE = 0\n", {.size = 1}},
      {"codes in range", header + "ALIGNMENT = 2\nROTATION = 3\n", {.alignment = 2, .rotation = 3}},
      {"codes out of range", header + "ALIGNMENT = 3\nROTATION = -1\n", {}},
      {"an unreadable value keeps the default", header + "SIZE = big\nALIGNMENT = 1\n", {.alignment = 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A directory for each case, so a file written for one case cannot be read by the next; the
    // "no file" case depends on finding none.
    TempDir own("textdefaults");
    install_paths().user_prm_dir = own.root();
    if (!c.text.empty()) {
      ASSERT_TRUE(write_file_text(own.path("textoverlay.prm"), c.text));
    }
    CTextOverlaySettings s(TEXT_DEFAULTS_OVERLAY);
    s.mLoad();
    EXPECT_EQ(s.m_alignment, c.expect.alignment);
    EXPECT_EQ(s.m_rotation, c.expect.rotation);
    EXPECT_EQ(s.m_transparentBackground, c.expect.transparent);
    EXPECT_EQ(s.m_face, c.expect.face);
    EXPECT_EQ(s.m_size, c.expect.size);
    EXPECT_EQ(s.m_color, c.expect.color);
    EXPECT_EQ(s.m_bold, c.expect.bold);
    // No case writes the keys behind these checks, so they must hold their built-in values
    // whatever else the file says.
    EXPECT_FALSE(s.m_italic);
    EXPECT_FALSE(s.m_underlined);
    EXPECT_EQ(s.m_scriptStyle, 0);
    EXPECT_EQ(s.m_formatMask, 35u);
    EXPECT_EQ(s.m_backgroundColor, 0u);
  }
}

TEST_F(TextDefaults, TwoUsersKeepTheirOwnSectionsOfOneFile) {
  CTextOverlaySettings first(TEXT_DEFAULTS_OVERLAY);
  first.m_alignment = 1;
  first.m_rotation = 2;
  first.m_transparentBackground = false;
  first.m_backgroundColor = 0x00ffff;
  // The numbers are written in hex here and expected in decimal in the listing below: 0x7f is
  // FORMAT_MASK=127, 0x00ffff is BACKGROUND_COLOR=65535 and 0x0000ff is COLOR=255.
  first.m_formatMask = 0x7f;
  first.m_face = "Times New Roman";
  first.m_size = 24;
  first.m_color = 0x0000ff;
  first.m_bold = first.m_italic = first.m_underlined = true;
  first.m_scriptStyle = 2;
  first.mSave();
  // The user changes only between objects, never between one object's construction and its save or
  // load, so each object works for a single user throughout.
  install_paths().user_name = "lab2";
  CTextOverlaySettings second(TEXT_DEFAULTS_OVERLAY);
  // Only the size differs from the built-in values, yet the save writes the full set of keys:
  // lab2's section in the listing below has all twelve.
  second.m_size = 9;
  second.mSave();

  // Each user reads back their own values.
  CTextOverlaySettings lab2(TEXT_DEFAULTS_OVERLAY);
  ASSERT_TRUE(lab2.mLoad());
  EXPECT_EQ(lab2.m_size, 9);
  EXPECT_EQ(lab2.m_face, "Arial");
  install_paths().user_name = "lab1";
  CTextOverlaySettings lab1(TEXT_DEFAULTS_OVERLAY);
  ASSERT_TRUE(lab1.mLoad());
  EXPECT_EQ(lab1.m_alignment, 1);
  EXPECT_EQ(lab1.m_rotation, 2);
  EXPECT_FALSE(lab1.m_transparentBackground);
  EXPECT_EQ(lab1.m_backgroundColor, 0x00ffffu);
  EXPECT_EQ(lab1.m_formatMask, 0x7fu);
  EXPECT_EQ(lab1.m_face, "Times New Roman");
  EXPECT_EQ(lab1.m_size, 24);
  EXPECT_EQ(lab1.m_color, 0x0000ffu);
  EXPECT_TRUE(lab1.m_bold && lab1.m_italic && lab1.m_underlined);
  EXPECT_EQ(lab1.m_scriptStyle, 2);

  // What another reader of INI files finds in it: two sections, integers
  // in decimal and the face as text (the store keeps keys in byte order).
  std::string out, why;
  pyrun::RunStatus st = pyrun::run(pyrun::source_file("overlays/tests/text_defaults_reference.py"), "sections",
                                   file("textoverlay.prm"), &out, &why);
  // Without Python only the comparison with the outside reader is lost; the round trip through
  // mLoad has been checked by now.
  if (st == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(st, pyrun::kOk) << why;
  // The values are given in any order and sorted here to match the store. Sorting whole
  // "KEY=value" strings gives the order of the keys alone, since '=' comes before letters and the
  // underscore in byte order. The two spaces before the user's name are part of the section name.
  auto listing = [](const std::string& user, std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    std::string text;
    for (const std::string& v : values) text += "Text Overlay Defaults For:  " + user + "|" + v + "\n";
    return text;
  };
  EXPECT_EQ(out, listing("lab1", {"ALIGNMENT=1", "ROTATION=2", "TRANSPARENT_BACKGROUND=0", "BACKGROUND_COLOR=65535",
                                  "FORMAT_MASK=127", "FACE=Times New Roman", "SIZE=24", "COLOR=255", "BOLD=1",
                                  "ITALIC=1", "UNDERLINED=1", "SCRIPT_STYLE=2"}) +
                     listing("lab2", {"ALIGNMENT=0", "ROTATION=0", "TRANSPARENT_BACKGROUND=1", "BACKGROUND_COLOR=0",
                                      "FORMAT_MASK=35", "FACE=Arial", "SIZE=9", "COLOR=0", "BOLD=0", "ITALIC=0",
                                      "UNDERLINED=0", "SCRIPT_STYLE=0"}));
}

TEST_F(TextDefaults, EachKindWritesOnlyItsOwnFile) {
  // Contents that a load and save would be likely to alter: line ends of CR LF and spaces round
  // '=' here, a comment without a final line end in the next. Comparing bytes shows that neither
  // file was rewritten.
  const std::vector<uint8_t> overlay = {'[', 'x', ']', '\r', '\n', 'A', ' ', '=', ' ', '1', '\r', '\n'};
  const std::vector<uint8_t> automatic = {'#', ' ', 'k', 'e', 'p', 't'};
  ASSERT_TRUE(write_file_bytes(file("textoverlay.prm"), overlay));
  ASSERT_TRUE(write_file_bytes(file("volumeAutoRenamelabel.prm"), automatic));
  CTextOverlaySettings labels(TEXT_DEFAULTS_VOLUME_USER_LABEL);
  labels.m_size = 18;
  labels.mSave();
  EXPECT_EQ(read_file_bytes(file("textoverlay.prm")), overlay);
  EXPECT_EQ(read_file_bytes(file("volumeAutoRenamelabel.prm")), automatic);
  EXPECT_NE(read_file_text(file("volumeUserLabel.prm")).find("[Text Overlay Defaults For:  lab1]"), std::string::npos);
  // The other kinds still read their built-in values.
  for (int32_t kind : {TEXT_DEFAULTS_OVERLAY, TEXT_DEFAULTS_VOLUME_AUTO_LABEL}) {
    CTextOverlaySettings other(kind);
    // Both files exist but hold no section for lab1, so mLoad reports false and the size stays 12,
    // not the 18 saved for the user label.
    EXPECT_FALSE(other.mLoad());
    EXPECT_EQ(other.m_size, 12);
  }
  CTextOverlaySettings again(TEXT_DEFAULTS_VOLUME_USER_LABEL);
  ASSERT_TRUE(again.mLoad());
  EXPECT_EQ(again.m_size, 18);
}

}  // namespace
