// A wizard page on a real X server under a window manager, kept as a
// screenshot in the build's test output: the picture from the fixed
// parameter directory at the left, the step title over the page, and the
// button row with Back disabled on the first page.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/jpeg_file.h"
#include "panels/panel_builder.h"
#include "panels/scroll_bars.h"
#include "panels/wizard_panel.h"
#include "testing/panel_x11_fixture.h"
#include "testing/temp_dir.h"

namespace {

constexpr int32_t kWizShotFirst = 100;
constexpr int kWizShotPictureWidth = 120, kWizShotPictureHeight = 240;

// Takes two idents, first for its label and first + 1 as its last. The text pointer is kept
// without a copy, so it must outlive the page; the literals of the test do.
class WizShotPage : public CWizardComponent {
 public:
  WizShotPage(CPanel* panel, int32_t first, const char* text)
      : CWizardComponent(panel, first), m_text(text) {
    m_lastIdent = first + 1;
  }
  void mBuildControls(PanelBuilder& builder, int row_mode) override {
    builder.mAddLabel(m_firstIdent, row_mode, m_text);
  }

 private:
  const char* m_text;
};

// A vertical blue-to-green ramp, as a wizard's picture would be.
void wiz_shot_write_picture(const std::string& path) {
  // Three bytes per pixel, rows without padding. Green climbs from 60 to 239 and blue falls from
  // 220 to 71 over the 240 rows, so both stay within a byte.
  std::vector<unsigned char> pixels(static_cast<size_t>(kWizShotPictureWidth) * kWizShotPictureHeight * 3);
  for (int y = 0; y < kWizShotPictureHeight; ++y)
    for (int x = 0; x < kWizShotPictureWidth; ++x) {
      unsigned char* p = &pixels[(static_cast<size_t>(y) * kWizShotPictureWidth + x) * 3];
      p[0] = 30;
      p[1] = static_cast<unsigned char>(60 + y * 180 / kWizShotPictureHeight);
      p[2] = static_cast<unsigned char>(220 - y * 150 / kWizShotPictureHeight);
    }
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  JPEGLibrary(false).mWrite(f, pixels.data(), kWizShotPictureWidth, kWizShotPictureHeight, 90);
}

// The directory callback captures nothing, so it reaches the test's local TempDir through this
// pointer.
TempDir* g_wizShotDir = nullptr;

}  // namespace

TEST_F(X11Test, WizardShowsItsPictureFirstPageAndButtons) {
  GV_SKIP_WITHOUT_X11();
  scrollbar_install_hooks();
  TempDir dir("wizard_x11");
  g_wizShotDir = &dir;
  wiz_shot_write_picture(dir.path("experiment.jpg"));
  wizard_set_picture_directory([] { return g_wizShotDir->root(); });

  auto wizard = std::make_unique<CWizardPanel>(kWizShotFirst);
  wizard->mSetWizardTitle("New Experiment Wizard");
  wizard->mSetPictureName("experiment.jpg");
  const int pages = 3;
  const char* texts[pages] = {"Choose the gels of the experiment.", "Name the groups.", "Check and create."};
  const char* titles[pages] = {"Select Gels", "Groups", "Summary"};
  // Idents go up in steps of two to match WizShotPage: the pages start 0, 2 and 4 past
  // mPageIdentsEnd(3) and never overlap.
  for (int i = 0; i < pages; ++i)
    wizard->mAddPage(titles[i], std::make_unique<WizShotPage>(wizard.get(), wizard->mPageIdentsEnd(pages) + 2 * i,
                                                              texts[i]));
  wizard->mShowHelpButton(true);
  wizard->mShow(PNL_OPEN_MODELESS);
  pnl* r = wizard->mGetRecord();
  // The checks below need a window, so the test ends here without one.
  ASSERT_NE(r->window, nullptr);
  serve(600);
  plat::Surface s = screenshot("wizard_panel");
  EXPECT_GT(s.width(), 0);
  EXPECT_FALSE(wizard->mIsEnabled(kWizShotFirst + WIZ_BACK));
  const pel* picture = pnl_find(r, kWizShotFirst + WIZ_PICTURE);
  ASSERT_NE(picture, nullptr);
  // The rect includes both corners, hence the + 1: x from 10 to 129 is 120 pixels wide.
  EXPECT_GE(picture->rect.last.x - picture->rect.first.x + 1, kWizShotPictureWidth) << "the picture was read";
  EXPECT_GE(r->panel_width, 400);
  wizard->mClose();
  // The callback goes before the pointer is cleared, since it dereferences g_wizShotDir, and both
  // go before dir leaves scope.
  wizard_set_picture_directory(nullptr);
  g_wizShotDir = nullptr;
}
