/*
 * Checks how named sections of key and value entries are read from a text file and written back to
 * it. Each test builds a small file in its own temporary directory, or starts without one, works
 * on it through CSettingsSection and then compares the bytes on disk or the entries read back.
 * DisplaySettings stands in for a tool's settings object: its load and save wrap a section around
 * the members. Between them the tests fix the line format, the conversions and defaults, the plain
 * and the escaped form of an entry, and what a failed load or save leaves behind.
 */
#include "foundation/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "testing/temp_dir.h"
#include "testing/thrown_text.h"

namespace {

// A settings object as the tools write them.
class DisplaySettings : public CSettings {
 public:
  explicit DisplaySettings(std::string path) : path_(std::move(path)) {}
  void mRead(const CSettingsSection& section) override {
    // The member is passed as its own default, so a missing or unreadable entry leaves the present
    // value in place.
    section.mGetInt("contrast", contrast, contrast);
    gamma = section.mGetDouble("gamma", gamma);
    inverted = section.mGetBool("inverted", inverted);
    // Takes no default: a missing key leaves the string untouched, which is how "grey" survives.
    section.mGetString("palette", palette);
  }
  void mWrite(CSettingsSection& section) const override {
    section.mSetInt("contrast", contrast);
    section.mSetDouble("gamma", gamma);
    section.mSetBool("inverted", inverted);
    section.mSetString("palette", palette);
  }
  // False means that the section was not found, and the members then keep what they held. A file
  // that cannot be opened throws instead.
  bool load() {
    CSettingsSection section("Display", path_);
    if (!section.mLoad()) return false;
    mRead(section);
    return true;
  }
  void save() const {
    CSettingsSection section("Display", path_);
    // Loading first brings in entries this class knows nothing of, such as zoom in
    // SaveReplacesOnlyItsSection, so that mSave writes them back. The result is ignored because a
    // section that does not exist yet is no obstacle to saving.
    section.mLoad();
    mWrite(section);
    section.mSave();
  }
  int contrast = 50;
  double gamma = 1.0;
  bool inverted = false;
  std::string palette = "grey";

 private:
  std::string path_;
};

// The text around the section holds comments, a blank line and a value with blanks at its end, so
// a save that tidied up its neighbours would show in the byte comparison.
const char* const kBefore =
    "; settings of the gel tools\n"
    "[Matching]\n"
    "radius = 12\n"
    "\n";
const char* const kAfter =
    "[Report]\n"
    "title = Weekly run  \n"
    "# a comment in another section\n";

}  // namespace

TEST(Settings, MissingFileIsCreatedEmptyAndDefaultsStay) {
  TempDir dir;
  DisplaySettings settings(dir.path("user.prm"));
  EXPECT_FALSE(settings.load());
  EXPECT_TRUE(dir.exists("user.prm"));
  EXPECT_EQ(read_file_text(dir.path("user.prm")), "");
  EXPECT_EQ(settings.contrast, 50);
  EXPECT_EQ(settings.palette, "grey");
}

TEST(Settings, EntriesOfASection) {
  TempDir dir;
  // [display] and [Display] differ in case and count as two sections, and text after the closing
  // bracket does not spoil a header. The line "not an entry" is skipped without ending the
  // section.
  std::string path = dir.write("fixed.prm",
                               "[display]\n"
                               "contrast = 1\n"
                               "[Display] trailing text after the bracket\n"
                               "contrast     =    70\r\n"
                               "\n"
                               "palette = rainbow  \n"
                               "not an entry\n"
                               "gamma= 2.2\n"
                               "inverted = 7\n"
                               "  indented = yes\n"
                               "novalue =\n"
                               "[Other]\n"
                               "contrast = 99\n");
  CSettingsSection section("Display", path);
  ASSERT_TRUE(section.mLoad());
  EXPECT_TRUE(section.mFound());
  EXPECT_EQ(section.mGetInt("contrast", 0), 70);
  std::string palette;
  section.mGetString("palette", palette);
  EXPECT_EQ(palette, "rainbow  ");  // blanks at the end belong to the value
  EXPECT_EQ(section.mGetDouble("gamma", 0), 0);  // "gamma=" is no key followed by '='
  // The entry holds 7: a number other than 1 also reads as true.
  EXPECT_TRUE(section.mGetBool("inverted", false));
  std::string indented;
  section.mGetString("indented", indented);
  EXPECT_EQ(indented, "yes");
  // The five are contrast, palette, inverted, indented and novalue. An entry without a value is
  // still counted, yet as a number it gives the default.
  EXPECT_EQ(section.mValues().size(), 5u);
  EXPECT_EQ(section.mGetInt("novalue", -3), -3);

  CSettingsSection lower("display", path);
  ASSERT_TRUE(lower.mLoad());
  EXPECT_EQ(lower.mGetInt("contrast", 0), 1);
  CSettingsSection absent("Absent", path);
  EXPECT_FALSE(absent.mLoad());
}

TEST(Settings, ConversionsAndDefaults) {
  TempDir dir;
  // The section is neither loaded nor saved here; the setters and getters work on the entries in
  // memory.
  CSettingsSection section("S", dir.path("s.prm"));
  section.mSetString("digits", "12abc");
  section.mSetString("letters", "abc");
  section.mSetString("spaced", "   -8");
  section.mSetString("empty", "");
  int value = 0;
  // Leading digits are enough for a number, so "12abc" gives 12, while "abc" has none and gives
  // the default of -1.
  section.mGetInt("digits", value, -1);
  EXPECT_EQ(value, 12);
  section.mGetInt("letters", value, -1);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(section.mGetInt("spaced", 0), -8);
  EXPECT_EQ(section.mGetInt("empty", 5), 5);
  EXPECT_EQ(section.mGetInt("missing", 6), 6);
  EXPECT_TRUE(section.mGetBool("letters", true));
  EXPECT_FALSE(section.mGetBool("missing", false));
  std::string untouched = "keep";
  section.mGetString("missing", untouched);
  EXPECT_EQ(untouched, "keep");

  // The texts carry up to 17 significant digits, enough to bring back the same double: 0.1 + 0.2
  // must stay distinct from 0.3. Whole numbers get no decimal point.
  struct {
    double value;
    const char* text;
  } doubles[] = {{0.1, "0.10000000000000001"},
                 {1e-7, "9.9999999999999995e-08"},
                 {1234567.0, "1234567"},
                 {-2.5, "-2.5"},
                 {0.1 + 0.2, "0.30000000000000004"},
                 {1.0 / 3.0, "0.33333333333333331"}};
  std::string text;
  for (const auto& d : doubles) {
    section.mSetDouble("d", d.value);
    section.mGetString("d", text);
    EXPECT_EQ(text, d.text);
    EXPECT_EQ(section.mGetDouble("d", 0), d.value) << d.text;  // the same double comes back
  }
  section.mSetBool("b", true);
  section.mGetString("b", text);
  EXPECT_EQ(text, "1");
  section.mSetBool("b", false);
  section.mGetString("b", text);
  EXPECT_EQ(text, "0");
}

TEST(Settings, SaveReplacesOnlyItsSection) {
  TempDir dir;
  std::string path = dir.write("user.prm", std::string(kBefore) +
                                               "[Display]\n"
                                               "zoom = 3\n"
                                               "# old comment inside the section\n"
                                               "contrast = 10\n" +
                                               kAfter);
  DisplaySettings settings(path);
  ASSERT_TRUE(settings.load());
  EXPECT_EQ(settings.contrast, 10);
  settings.contrast = 80;
  settings.inverted = true;
  settings.save();
  // The section is rewritten from its entries, here in the order of their keys, so zoom moves from
  // first to last and the comment inside the section is gone. The text before and after it stays
  // byte for byte.
  EXPECT_EQ(read_file_text(path), std::string(kBefore) +
                                        "[Display]\n"
                                        "contrast = 80\n"
                                        "gamma = 1\n"
                                        "inverted = 1\n"
                                        "palette = grey\n"
                                        "zoom = 3\n" +
                                        kAfter);
  EXPECT_EQ(dir.names().size(), 1u);  // no temporary left behind

  DisplaySettings again(path);
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.contrast, 80);
  EXPECT_TRUE(again.inverted);
}

TEST(Settings, NewSectionIsAppended) {
  TempDir dir;
  std::string path = dir.write("a.prm", "[First]\nx = 1");  // no line end at the end
  DisplaySettings settings(path);
  settings.save();
  // The save must end the unfinished line "x = 1" before it adds the header, or [Display] would
  // become part of the value of x.
  EXPECT_EQ(read_file_text(path),
            "[First]\nx = 1\n[Display]\ncontrast = 50\ngamma = 1\ninverted = 0\npalette = grey\n");
  CSettingsSection first("First", path);
  ASSERT_TRUE(first.mLoad());
  EXPECT_EQ(first.mGetInt("x", 0), 1);
}

TEST(Settings, SectionAtTheEndOfTheFile) {
  TempDir dir;
  std::string path = dir.write("b.prm", std::string(kBefore) + "[Display]\ncontrast = 1\n");
  CSettingsSection section("Display", path);
  // There is no mLoad before this save: mSave finds the old section in the file by itself and
  // replaces it, and mFound is true afterwards.
  section.mSetInt("contrast", 2);
  section.mSave();
  EXPECT_TRUE(section.mFound());
  EXPECT_EQ(read_file_text(path), std::string(kBefore) + "[Display]\ncontrast = 2\n");
}

TEST(Settings, LongLinesAreReadInPiecesWithoutHarm) {
  TempDir dir;
  // The 1024th character of this value is a '[': it must not pass for a section.
  std::string long_value = std::string(1016, 'v') + "[Evil]" + std::string(100, 'w');
  // "long = " takes 7 characters and the run of v 1016, which fills a first piece of 1023. The
  // next piece therefore begins with "[Evil]", just where a header would be looked for.
  std::string content = "[Display]\nlong = " + long_value + "\ncontrast = 5\n[Keep]\nk = 1\n";
  std::string path = dir.write("c.prm", content);
  CSettingsSection section("Display", path);
  ASSERT_TRUE(section.mLoad());
  std::string value;
  section.mGetString("long", value);
  EXPECT_EQ(value.size(), 1023u - 7u);  // the first piece of the line
  EXPECT_EQ(section.mGetInt("contrast", 0), 5);
  // The entries are long and contrast; the rest of the long line adds none.
  EXPECT_EQ(section.mValues().size(), 2u);

  CSettingsSection keep("Keep", path);
  ASSERT_TRUE(keep.mLoad());
  EXPECT_EQ(keep.mGetInt("k", 0), 1);
  // Saving writes the value as it was loaded, cut to its first piece, so "[Evil]" and the run of w
  // are no longer in the file.
  section.mSetInt("contrast", 6);
  section.mSave();
  std::string saved = read_file_text(path);
  EXPECT_NE(saved.find("contrast = 6\n"), std::string::npos);
  // The last 13 characters are the 7 of "[Keep]\n" and the 6 of "k = 1\n".
  EXPECT_EQ(saved.substr(saved.size() - 13), "[Keep]\nk = 1\n");
  EXPECT_EQ(saved.find("[Evil]"), std::string::npos);
}

TEST(Settings, FailedSaveLeavesTheFileAsItWas) {
  TempDir dir;
  const std::string content = std::string(kBefore) + "[Display]\ncontrast = 10\n" + kAfter;
  std::string path = dir.write("d.prm", content);
  DisplaySettings settings(path);
  ASSERT_TRUE(settings.load());
  settings.contrast = 99;
  // Makes one replacement of the file fail; the second save below goes through without any reset.
  file_inject_replace_failures(1);
  EXPECT_EQ(thrown_text([&] { settings.save(); }), "Unable to write '" + path + "'.");
  EXPECT_EQ(read_file_text(path), content);
  // The failed save must also clear away its temporary file.
  EXPECT_EQ(dir.names().size(), 1u);
  settings.save();
  DisplaySettings again(path);
  ASSERT_TRUE(again.load());
  EXPECT_EQ(again.contrast, 99);
}

TEST(Settings, UnopenableFileThrowsForLoadAndSave) {
  TempDir dir;
  // A load creates a missing file but not the missing directories above it, so the load fails with
  // the same message as the save.
  std::string path = dir.path("no/such/directory/x.prm");
  CSettingsSection section("S", path);
  std::string message = "Unable to open '" + path + "' for writing.";
  EXPECT_EQ(thrown_text([&] { section.mLoad(); }), message);
  EXPECT_EQ(thrown_text([&] { section.mSave(); }), message);
  EXPECT_FALSE(section.mFound());

  // Root is not held back by file permissions, so the check would fail for that user.
  if (::getuid() != 0) {
    std::string locked = dir.write("locked.prm", "[S]\na = 1\n");
    ::chmod(locked.c_str(), 0444);
    CSettingsSection read_only("S", locked);
    // The file can be read, but mLoad wants it writable too and throws.
    EXPECT_EQ(thrown_text([&] { read_only.mLoad(); }), "Unable to open '" + locked + "' for writing.");
    EXPECT_EQ(read_file_text(locked), "[S]\na = 1\n");
  }
}

TEST(Settings, BackslashPathsAreAccepted) {
  TempDir dir;
  // On POSIX a backslash is an ordinary character in a file name. Finding the file as win.prm
  // inside the directory shows that it was taken as a separator.
  std::string path = dir.root() + "\\win.prm";
  CSettingsSection section("S", path);
  section.mSetString("a", "b");
  section.mSave();
  EXPECT_EQ(read_file_text(dir.path("win.prm")), "[S]\na = b\n");
}

TEST(Settings, ReadOnlyDirectoryStopsTheSaveButNotTheFile) {
  if (::getuid() == 0) GTEST_SKIP() << "root writes into read-only directories; the injected failure covers it";
  TempDir dir;
  std::string path = dir.write("locked/e.prm", "[Display]\ncontrast = 10\n");
  ::chmod(dir.path("locked").c_str(), 0555);
  CSettingsSection section("Display", path);
  ASSERT_TRUE(section.mLoad());
  section.mSetInt("contrast", 11);
  // The file itself is still writable, so the load passes. The save needs to create a new file
  // beside it, which the directory forbids, and the message names the settings file.
  EXPECT_EQ(thrown_text([&] { section.mSave(); }), "Unable to open '" + path + "' for writing.");
  EXPECT_EQ(read_file_text(path), "[Display]\ncontrast = 10\n");
}

// A stray NUL byte (a damaged or foreign file) is a byte like any other: the
// line it stands on is neither a section nor the end of one, and is kept.
TEST(Settings, NulByteInALineHidesNothing) {
  TempDir dir;
  std::string original = read_file_text(std::string(GV_TEST_DATA_DIR) + "/settings-nul.ini");
  ASSERT_FALSE(original.empty()) << "fixture missing";
  std::string path = dir.write("nul.ini", original);
  CSettingsSection section("Display", path);
  ASSERT_TRUE(section.mLoad());
  EXPECT_EQ(section.mGetInt("zoom", 0), 4);
  section.mSetInt("contrast", 9);
  section.mSave();
  using namespace std::string_literals;
  // The s suffix keeps the bytes after the NUL; a plain literal would be cut off there when turned
  // into a string. The first line lacks brackets and so is no header, though it reads Display.
  EXPECT_EQ(read_file_text(path), "Display\nx\n\0\n[Display]\ncontrast = 9\nzoom = 4\n"s);
  CSettingsSection again("Display", path);
  ASSERT_TRUE(again.mLoad());
  EXPECT_EQ(again.mGetInt("zoom", 0), 4);
  EXPECT_EQ(again.mGetInt("contrast", 0), 9);
}

// Whatever a settings object puts in, a save and a load give back: line
// breaks, NUL bytes, blanks in keys, leading blanks, bytes above 127. Values
// that need it are written in the escaped form, the others as they always were.
TEST(Settings, EveryKeyAndValueSurvivesASaveAndALoad) {
  using namespace std::string_literals;
  TempDir dir;
  std::string path = dir.write("s.ini", "[Next]\nkeep = 1\n");
  // " := " marks an escaped line and " = " a plain one. In "  indented" just the first blank
  // becomes \x20, which is enough to protect the second. Backslashes alone do not call for
  // escaping, but once a line is escaped for another reason, like the blank in "escaped path",
  // they are doubled. A key may contain '=', because it ends at the first blank.
  const struct {
    std::string key, value, line;
  } cases[] = {
      {"title", "two\nlines", "title := two\\nlines\n"},
      {"inject", "x\n[Next]\nkeep = 2", "inject := x\\n[Next]\\nkeep = 2\n"},
      {"crlf", "a\r\nb\r", "crlf := a\\r\\nb\\r\n"},
      {"nul", "a\0b"s, "nul := a\\x00b\n"},
      {"my key", "v", "my\\x20key := v\n"},
      {"tab\tkey", "v", "tab\\x09key := v\n"},
      {"[bracket", "v", "\\x5bbracket := v\n"},
      {"lead", "  indented", "lead := \\x20 indented\n"},
      {"path", "C:\\new\\tmp", "path = C:\\new\\tmp\n"},  // plain: the backslashes stand for themselves
      {"escaped path", "C:\\new", "escaped\\x20path := C:\\\\new\n"},
      {"home", "/home/jos\xe9/gels", "home = /home/jos\xe9/gels\n"},
      {"trailing", "blanks  ", "trailing = blanks  \n"},
      {"a=b", "=c", "a=b = =c\n"},
  };
  CSettingsSection section("Tool", path);
  for (const auto& c : cases) section.mSetString(c.key, c.value);
  section.mSave();
  std::string saved = read_file_text(path);
  // The line break in front makes sure that the match starts at the beginning of a line.
  for (const auto& c : cases) EXPECT_NE(saved.find("\n" + c.line), std::string::npos) << c.line << saved;

  CSettingsSection loaded("Tool", path);
  ASSERT_TRUE(loaded.mLoad());
  // Equal counts show that no key was lost or split in two.
  EXPECT_EQ(loaded.mValues().size(), std::size(cases));
  for (const auto& c : cases) {
    // mGetString leaves this text in place if the key is missing, so the failure message tells a
    // lost key from an empty value.
    std::string value = "(missing)";
    loaded.mGetString(c.key, value);
    EXPECT_EQ(value, c.value) << c.key;
  }
  // Written raw, the value of inject would have put a second [Next] header into the file.
  CSettingsSection next("Next", path);
  ASSERT_TRUE(next.mLoad());
  EXPECT_EQ(next.mValues().size(), 1u);
  EXPECT_EQ(next.mGetInt("keep", 0), 1);
}

TEST(Settings, EscapesAreReadOnlyInEscapedLines) {
  TempDir dir;
  // "\x41" stays as it is in a plain line. In the odd line \q is unknown, \x4 lacks its second hex
  // digit and the last backslash has nothing after it. "glued:=" has no blank before the sign and
  // makes no entry, whereas the blank after ":=" may be left out, as in the line of k.
  std::string path = dir.write("old.ini",
                               "[S]\n"
                               "plain = C:\\data\\new\\x41\n"
                               "odd := \\q\\x4\\\n"
                               "glued:= 1\n"
                               "k :=\\x20\n");
  CSettingsSection section("S", path);
  ASSERT_TRUE(section.mLoad());
  std::string value;
  section.mGetString("plain", value);
  EXPECT_EQ(value, "C:\\data\\new\\x41");
  section.mGetString("odd", value);
  EXPECT_EQ(value, "\\q\\x4\\");  // escapes of no known kind stay as they are
  EXPECT_FALSE(section.mValues().count("glued:="));
  EXPECT_FALSE(section.mValues().count("glued"));
  section.mGetString("k", value);
  // Blanks after the sign are skipped before the escapes are decoded, so an escaped blank survives
  // as the value.
  EXPECT_EQ(value, " ");
}

TEST(Settings, AnEmptyKeyIsRefused) {
  TempDir dir;
  CSettingsSection section("S", dir.path("e.ini"));
  // The key is refused when it is set, not at the save, and nothing is stored. mSetInt gives the
  // same message.
  EXPECT_EQ(thrown_text([&] { section.mSetString("", "v"); }), "Empty key in the settings section 'S'.");
  EXPECT_EQ(thrown_text([&] { section.mSetInt("", 1); }), "Empty key in the settings section 'S'.");
  EXPECT_TRUE(section.mValues().empty());
}
