// The character formats' fonts and measures next to FreeType read
// independently by Pillow, on the Liberation files the common faces map to,
// at the screen's and a printer's resolution.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/device_context.h"
#include "platform/font.h"
#include "richtext/rich_text_char_format.h"
#include "testing/python_runner.h"

namespace {

// Registered as a gtest environment, so its SetUp runs once before the first test. The pinned
// configuration is what maps a face such as "Arial" to the Liberation file the test expects.
struct PinnedFonts : ::testing::Environment {
  void SetUp() override { plat::pinFontConfiguration(); }
};
// A namespace-scope initializer registers the environment before main starts the tests. gtest
// takes ownership of the object and deletes it, so nothing here may free it.
const auto* const kPinned = ::testing::AddGlobalTestEnvironment(new PinnedFonts);

// Two hex digits a byte, so a text with spaces or quotes crosses the pipe as one word. The loop
// variable is unsigned because a negative char would be widened to ffffffe9, and byte[3] would
// keep only "ff" of it.
std::string hex(const std::string& text) {
  std::string out;
  char byte[3];
  for (unsigned char c : text) {
    std::snprintf(byte, sizeof byte, "%02x", c);
    out += byte;
  }
  return out;
}

TEST(RichTextFontMetrics, AscentDescentAndWidthsAgreeWithPillow) {
  struct Face {
    const char* name;
    const char* file;
  } faces[] = {
      {"Arial", "LiberationSans-Regular.ttf"},
      {"Times New Roman", "LiberationSerif-Regular.ttf"},
      {"Courier New", "LiberationMono-Regular.ttf"},
  };
  const int dpis[] = {96, 300};
  const uint16_t sizes[] = {8, 10, 12, 24};
  const std::string texts[] = {"Spot 1204 (pI 5.6)", "WAVE fill, Tj", "\xe9t\xe9 \xb5g/ml"};

  struct Measured {
    std::string what;
    int ascent, descent, width;
  };
  // Both grow by one entry per combination, in the same loop, since the answers are matched to the
  // measurements by order alone.
  std::vector<Measured> ours;
  std::string input;
  for (const Face& face : faces)
    for (int dpi : dpis)
      for (uint16_t points : sizes)
        for (const std::string& text : texts) {
          plat::DeviceContext dc;
          dc.setDpi({dpi, dpi});
          CRichTextCharFormat f;
          f.SetFontFaceName(face.name);
          f.SetFontSize(points);
          std::unique_ptr<plat::Font> font;
          ASSERT_TRUE(f.CreateTextFont(font, &dc, 0)) << face.name;
          // Checked before measuring, so a wrong font mapping fails here by name and not as a
          // puzzling difference in widths.
          ASSERT_NE(font->fileName().find(face.file), std::string::npos) << font->fileName();
          const auto [ascent, descent] = f.MaxCharHeight(&dc);
          ours.push_back({std::string(face.name) + " " + std::to_string(points) + " pt at " +
                              std::to_string(dpi) + " dpi, \"" + text + "\"",
                          ascent, descent, font->extent(text).width});
          // The logical size, not the point size, goes to the script: 12 points at 96 dpi is sent
          // as 16.
          input += font->fileName() + " " + std::to_string(f.GetFontLogicalSize(&dc)) + " " + hex(text) + "\n";
        }

  std::string output, why;
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("richtext/tests/font_metrics_pillow.py"), "metrics", input, &output, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why << " (Pillow: python3-pil)";
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::istringstream lines(output);
  for (const Measured& m : ours) {
    int ascent = 0, descent = 0, width = 0;
    // A short answer stops the test at the first case without three numbers. The checks below
    // allow one unit of difference either way.
    ASSERT_TRUE(lines >> ascent >> descent >> width) << m.what;
    EXPECT_NEAR(m.ascent, ascent, 1) << m.what;
    EXPECT_NEAR(m.descent, descent, 1) << m.what;
    EXPECT_NEAR(m.width, width, 1) << m.what;
  }
}

}  // namespace
