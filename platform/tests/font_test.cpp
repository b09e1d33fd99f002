// Fonts through a pinned configuration: face mapping, metrics, extents and
// fit counts against the drawn glyphs, rotated text, cp1252 and symbol bytes.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/device_context.h"
#include "platform/font.h"
#include "testing/command_output.h"
#include "testing/scoped_env.h"

extern char** environ;

using namespace plat;

namespace {

// The configuration folders in a temporary directory.
int fontFolders(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().rfind("gelvara-fonts-", 0) == 0) ++n;
  return n;
}

// This binary run again with GV_FONT_TEST_CHILD set: it pins the fonts
// (twice, in one temporary directory) and ends as the variable says.
const bool kFontChild = [] {
  const char* how = std::getenv("GV_FONT_TEST_CHILD");
  if (!how) return false;
  rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  pinFontConfiguration();
  pinFontConfiguration();
  const char* file = std::getenv("FONTCONFIG_FILE");
  if (!file || access(file, R_OK) != 0) _exit(4);
  if (fontFolders(std::getenv("TMPDIR")) != 1) _exit(5);
  std::string h = how;
  if (h == "abort") std::abort();
  if (h == "sigterm") raise(SIGTERM);
  if (h == "sigint") raise(SIGINT);
  std::exit(0);
}();

// Runs this binary with the arguments, TMPDIR set to dir and the child
// variable (when given); returns its wait status.
int runThisBinary(const std::vector<std::string>& args, const std::string& dir, const char* child) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("TMPDIR=", 0) != 0 && v.rfind("GV_FONT_TEST_CHILD=", 0) != 0 && !isTestShardSetting(v))
      env.push_back(v);
  }
  env.push_back("TMPDIR=" + dir);
  if (child) env.push_back(std::string("GV_FONT_TEST_CHILD=") + child);
  std::vector<std::string> all{"/proc/self/exe"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// Every test of this binary draws with the same fonts, whatever else is installed.
struct PinnedFonts : ::testing::Environment {
  void SetUp() override { pinFontConfiguration(); }
};
const auto* const kPinned = ::testing::AddGlobalTestEnvironment(new PinnedFonts);

struct Ink {
  Rect box;
  int pixels = 0;
};

// The bounding box of every pixel that is not white.
Ink inkOf(const Surface& s) {
  Ink ink;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x)
      if (s.rawPixel(x, y) != 0xFFFFFF) {
        ink.box = ink.box.unite({x, y, x + 1, y + 1});
        ++ink.pixels;
      }
  return ink;
}

Surface drawText(const Font& f, int x, int y, std::string_view text, int w = 300, int h = 200) {
  Surface s(PixelFormat::Rgb32, w, h);
  DeviceContext dc(&s);
  dc.fillRect(s.bounds(), Brush::solid(Color::rgb(255, 255, 255)));
  dc.selectFont(&f);
  dc.setBackgroundMode(BackgroundMode::Transparent);
  dc.textOut(x, y, text);
  return s;
}

TEST(Fonts, FacesMapToTheInstalledFamilies) {
  ASSERT_NE(std::getenv("FONTCONFIG_FILE"), nullptr);
  struct Row {
    const char* face;
    bool bold;
    const char* family;
    const char* fileHas;
  } rows[] = {
      {"Arial", false, "Liberation Sans", "LiberationSans-Regular"},
      {"Arial", true, "Liberation Sans", "LiberationSans-Bold"},
      {"MS Sans Serif", false, "Liberation Sans", "LiberationSans"},
      {"Times New Roman", false, "Liberation Serif", "LiberationSerif-Regular"},
      {"Courier New", true, "Liberation Mono", "LiberationMono-Bold"},
      {"Symbol", false, "Standard Symbols PS", "StandardSymbolsPS"},
      {"DejaVu Sans Mono", false, "DejaVu Sans Mono", "DejaVuSansMono"},
  };
  for (const Row& r : rows) {
    Font f(FontSpec{r.face, -13, r.bold});
    EXPECT_EQ(f.familyName(), r.family) << r.face;
    EXPECT_NE(f.fileName().find(r.fileHas), std::string::npos) << r.face << ": " << f.fileName();
  }
  // A face that is not installed still gets a face of the pinned directories.
  Font other(FontSpec{"Andale Mono", -11});
  EXPECT_NE(other.fileName().find("/usr/share/fonts/"), std::string::npos);
}

TEST(Fonts, MetricsAreTheFontsOwn) {
  Font f(FontSpec{"Arial", -16});
  const FontMetrics& m = f.metrics();
  EXPECT_EQ(m.height, m.ascent + m.descent);
  // Liberation Sans: windows ascent 1854 and descent 434 of 2048 units.
  EXPECT_EQ(m.ascent, 14);
  EXPECT_EQ(m.descent, 3);
  EXPECT_EQ(m.internalLeading, m.height - 16);
  // 14.48 and 3.39 pixels, rounded outwards.
  EXPECT_EQ(m.outerAscent, 15);
  EXPECT_EQ(m.outerDescent, 4);
  EXPECT_GT(f.advance('W'), f.advance('i'));
  // A positive height asks for the cell height.
  Font cell(FontSpec{"Arial", 20});
  EXPECT_NEAR(cell.metrics().height, 20, 1);
  // Fixed pitch: every printable character advances alike.
  Font mono(FontSpec{"Courier New", -13});
  for (int c = 32; c < 127; ++c) EXPECT_EQ(mono.advance(uint8_t(c)), mono.advance('M')) << c;
  EXPECT_EQ(fontHeightForPoints(10), -13);
  EXPECT_EQ(fontHeightForPoints(8), -11);
}

TEST(Fonts, ExtentsAndFitCountsAgreeWithTheDrawnGlyphs) {
  Font f(FontSpec{"Arial", -16});
  const std::string text = "Measured text";
  Size e = f.extent(text);
  Ink ink = inkOf(drawText(f, 20, 30, text));
  ASSERT_GT(ink.pixels, 0);
  EXPECT_GE(ink.box.left, 20 - 1);
  EXPECT_LE(ink.box.right, 20 + e.width + 1);
  EXPECT_GT(ink.box.right, 20 + e.width - 4);  // the last glyph ends near the extent
  EXPECT_GE(ink.box.top, 30);
  EXPECT_LE(ink.box.bottom, 30 + e.height);
  // Each character's ink starts where the extent of the text before it ends.
  std::vector<int> ext;
  EXPECT_EQ(f.fit(text, 1 << 20, &ext), int(text.size()));
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == ' ') continue;
    Ink before = inkOf(drawText(f, 20, 30, text.substr(0, i)));
    Ink with = inkOf(drawText(f, 20, 30, text.substr(0, i + 1)));
    EXPECT_EQ(ext[i - 1], f.extent(text.substr(0, i)).width);
    EXPECT_GE(with.box.right, before.box.right) << i;
    EXPECT_LE(with.box.right, 20 + ext[i] + 1) << i;
  }
  EXPECT_EQ(f.fit(text, ext[4]), 5);
  EXPECT_EQ(f.fit(text, ext[4] - 1), 4);
  EXPECT_EQ(f.fit(text, 0), 0);
  EXPECT_EQ(f.fit("", 100, &ext), 0);
  EXPECT_TRUE(ext.empty());
}

TEST(Fonts, BaselineAndBottomAlignment) {
  Font f(FontSpec{"Arial", -16});
  Surface s(PixelFormat::Rgb32, 100, 60);
  DeviceContext dc(&s);
  dc.fillRect(s.bounds(), Brush::solid(Color::rgb(255, 255, 255)));
  dc.selectFont(&f);
  dc.setTextAlign(TextAlign::Baseline);
  dc.setBackgroundColor(Color::rgb(0, 0, 200));
  dc.textOut(5, 40, "H");
  // Opaque background: the cell from ascent above to descent below the baseline.
  EXPECT_EQ(s.rawPixel(5, 40 - f.metrics().ascent), 0x0000C8u);
  EXPECT_EQ(s.rawPixel(5, 40 + f.metrics().descent - 1), 0x0000C8u);
  EXPECT_EQ(s.rawPixel(5, 40 + f.metrics().descent), 0xFFFFFFu);
  EXPECT_EQ(s.rawPixel(5, 40 - f.metrics().ascent - 1), 0xFFFFFFu);
  EXPECT_EQ(s.rawPixel(5 + f.advance('H'), 39), 0xFFFFFFu);
  EXPECT_EQ(s.rawPixel(5 + f.advance('H') - 1, 39), 0x0000C8u);
}

TEST(Fonts, RotatedTextLandsWhereItsMetricsSay) {
  struct Row {
    int escapement;
  } rows[] = {{900}, {2700}, {450}};
  for (Row r : rows) {
    Font f(FontSpec{"Arial", -16, false, false, false, r.escapement});
    const std::string text = "HHHHHH";
    int w = f.extent(text).width, h = f.metrics().height;
    Point o{150, 150};
    Ink ink = inkOf(drawText(f, o.x, o.y, text, 300, 300));
    ASSERT_GT(ink.pixels, 0) << r.escapement;
    double a = r.escapement / 10.0 * std::numbers::pi / 180.0;
    // The cell: along the baseline (cos, -sin) for the width, across it (sin, cos) for the height.
    double xs[4], ys[4];
    double along[4] = {0, double(w), double(w), 0}, down[4] = {0, 0, double(h), double(h)};
    for (int i = 0; i < 4; ++i) {
      xs[i] = o.x + std::cos(a) * along[i] + std::sin(a) * down[i];
      ys[i] = o.y - std::sin(a) * along[i] + std::cos(a) * down[i];
    }
    double minX = *std::min_element(xs, xs + 4), maxX = *std::max_element(xs, xs + 4);
    double minY = *std::min_element(ys, ys + 4), maxY = *std::max_element(ys, ys + 4);
    EXPECT_GE(ink.box.left, minX - 1) << r.escapement;
    EXPECT_LE(ink.box.right, maxX + 1) << r.escapement;
    EXPECT_GE(ink.box.top, minY - 1) << r.escapement;
    EXPECT_LE(ink.box.bottom, maxY + 1) << r.escapement;
    if (r.escapement == 900) {
      // Upwards: the ink runs the text's width up from the origin.
      EXPECT_NEAR(ink.box.height(), w, 3);
      EXPECT_LE(ink.box.bottom, o.y + 1);
    }
  }
}

TEST(Fonts, IndexSurfacesGetMonochromeGlyphs) {
  Font f(FontSpec{"Times New Roman", -15});
  Palette pal;
  Surface s(PixelFormat::Index8, 120, 30);
  DeviceContext dc(&s, &pal);
  dc.fillRect(s.bounds(), Brush::solid(Color::paletteIndex(255)));
  dc.selectFont(&f);
  dc.setBackgroundMode(BackgroundMode::Transparent);
  dc.setTextColor(Color::paletteIndex(9));
  dc.textOut(2, 2, "Quartz & gel");
  int ink = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      uint32_t v = s.rawPixel(x, y);
      EXPECT_TRUE(v == 255 || v == 9) << x << "," << y;
      ink += v == 9;
    }
  EXPECT_GT(ink, 50);
}

TEST(Fonts, Cp1252AndSymbolBytes) {
  EXPECT_EQ(cp1252ToUnicode(0x80), 0x20ACu);
  EXPECT_EQ(cp1252ToUnicode(0x93), 0x201Cu);
  EXPECT_EQ(cp1252ToUnicode(0xE9), 0xE9u);
  EXPECT_EQ(symbolToUnicode('a'), 0x03B1u);
  EXPECT_EQ(symbolToUnicode('W'), 0x03A9u);
  EXPECT_EQ(symbolToUnicode(0xB1), 0x00B1u);
  EXPECT_EQ(symbolToUnicode('1'), uint32_t('1'));
  Font arial(FontSpec{"Arial", -20});
  // The euro sign and e acute are real glyphs, not the missing-glyph box.
  Ink euro = inkOf(drawText(arial, 5, 5, "\x80"));
  Ink missing = inkOf(drawText(arial, 5, 5, "\x81"));
  EXPECT_GT(euro.pixels, 0);
  EXPECT_NE(euro.pixels, missing.pixels);
  Ink e = inkOf(drawText(arial, 5, 5, "e")), eAcute = inkOf(drawText(arial, 5, 5, "\xE9"));
  EXPECT_LT(eAcute.box.top, e.box.top);  // the accent stands above
  Font sym(FontSpec{"Symbol", -20});
  EXPECT_TRUE(sym.isSymbol());
  Ink alpha = inkOf(drawText(sym, 5, 5, "a")), latin = inkOf(drawText(arial, 5, 5, "a"));
  EXPECT_GT(alpha.pixels, 0);
  EXPECT_NE(alpha.pixels, latin.pixels);
}

bool sameDrawing(const Font& a, const Font& b, std::string_view text) {
  Surface x = drawText(a, 5, 5, text), y = drawText(b, 5, 5, text);
  return std::equal(x.bits(), x.bits() + x.byteSize(), y.bits(), y.bits() + y.byteSize());
}

// Fonts of one face, height, weight and slant made on one thread draw from
// one loaded face, whatever their underline and direction; the others, or
// one made after the recent faces were let go, load their own and draw alike.
TEST(Fonts, FontsOfOneFaceShareTheirLoadedFace) {
  const FontSpec request{"Arial", -15};
  Font a(request);
  EXPECT_TRUE(Font(FontSpec{"Arial", -15, false, false, true, 900}).sharesFaceWith(a));
  EXPECT_TRUE(Font(FontSpec{"Helvetica", -15}).sharesFaceWith(a));  // the same installed family
  for (const FontSpec& other : {FontSpec{"Arial", -15, true}, FontSpec{"Arial", -15, false, true},
                                FontSpec{"Arial", -16}, FontSpec{"Arial", 15},
                                FontSpec{"Times New Roman", -15}})
    EXPECT_FALSE(Font(other).sharesFaceWith(a)) << other.face << " " << other.height << " " << other.bold;
  std::unique_ptr<Font> elsewhere;
  std::thread([&] { elsewhere = std::make_unique<Font>(request); }).join();
  EXPECT_FALSE(elsewhere->sharesFaceWith(a)) << "a face shared with another thread";

  releaseFontConfiguration();
  Font afterRelease(request);
  EXPECT_FALSE(afterRelease.sharesFaceWith(a));
  EXPECT_TRUE(sameDrawing(a, afterRelease, "Gel 45.2"));
  pinFontConfiguration();

  // Enough other fonts made and gone that the first one's face is no longer kept.
  Font first(FontSpec{"Times New Roman", -17, true});
  for (std::size_t i = 0; i < kRecentFontFaces; ++i) Font(FontSpec{"Arial", -20 - int(i)});
  Font again(first.wanted());
  EXPECT_FALSE(again.sharesFaceWith(first));
  EXPECT_EQ(first.extent("Spot 1732").width, again.extent("Spot 1732").width);
  EXPECT_TRUE(sameDrawing(first, again, "Spot 1732"));
}

TEST(Fonts, MissingConfigurationDirectoryNamesIt) {
  const char* old = std::getenv("TMPDIR");
  std::string keep = old ? old : "";
  setenv("TMPDIR", "/nonexistent-gelvara", 1);
  try {
    pinFontConfiguration();
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent-gelvara"), std::string::npos);
  }
  if (old)
    setenv("TMPDIR", keep.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

}  // namespace

// Every test process pins the fonts: one folder a process, gone when it
// ends, whether it passes, fails by an abort or is ended by a signal.
TEST(Fonts, ThePinnedConfigurationLeavesNoFolderBehind) {
  ASSERT_FALSE(kFontChild);
  char pattern[] = "/tmp/gv_font_folders_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::string dir = pattern;
  int run = runThisBinary({"--gtest_filter=Fonts.MetricsAreTheFontsOwn"}, dir, nullptr);
  EXPECT_TRUE(WIFEXITED(run) && WEXITSTATUS(run) == 0) << "the test run failed: " << run;
  EXPECT_EQ(fontFolders(dir), 0) << "after a test run";
  struct Case {
    const char* how;
    int signal;
  };
  for (const Case& c : {Case{"exit", 0}, Case{"abort", SIGABRT}, Case{"sigterm", SIGTERM},
                        Case{"sigint", SIGINT}}) {
    int status = runThisBinary({}, dir, c.how);
    if (c.signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << c.how << ": " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.how << ": " << status;
    }
    EXPECT_EQ(fontFolders(dir), 0) << c.how;
  }
  std::filesystem::remove_all(dir);
}

// The families fontconfig itself lists for the pinned configuration (its
// FONTCONFIG_FILE), each once, with its spacing and generic family.
TEST(Fonts, FamilyListIsFontconfigsScalableFamilies) {
  std::vector<FontFamily> families = listFontFamilies();
  std::set<std::string> ours;
  for (const FontFamily& f : families) EXPECT_TRUE(ours.insert(f.name).second) << "twice: " << f.name;
  std::set<std::string> listed;
  std::istringstream lines(command_output("fc-list --format '%{family[0]}\\n' :scalable=true"));
  for (std::string line; std::getline(lines, line);) listed.insert(line);
  EXPECT_EQ(ours, listed);
  struct Row {
    const char* name;
    bool fixed;
    FontFamily::Kind kind;
  } rows[] = {
      {"Liberation Sans", false, FontFamily::Kind::Sans},
      {"Liberation Serif", false, FontFamily::Kind::Serif},
      {"Liberation Mono", true, FontFamily::Kind::Mono},
      {"DejaVu Sans Mono", true, FontFamily::Kind::Mono},
      {"DejaVu Serif", false, FontFamily::Kind::Serif},
  };
  for (const Row& r : rows) {
    auto found = std::find_if(families.begin(), families.end(), [&](const FontFamily& f) { return f.name == r.name; });
    ASSERT_NE(found, families.end()) << r.name;
    EXPECT_EQ(found->fixedPitch, r.fixed) << r.name;
    EXPECT_EQ(found->kind, r.kind) << r.name;
  }
}
