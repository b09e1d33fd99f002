// The spot displays as a user sees them: a small synthetic gel in a window
// on a real X server, with its crosshairs, spot ellipses and quantity
// labels drawn over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/lasso.h"
#include "detection/spot_attributes.h"
#include "detection/spot_crosshairs.h"
#include "detection/spot_display_tools.h"
#include "detection/tests/spot_tools_fixture.h"
#include "foundation/large_memory.h"
#include "shell/preferences.h"
#include "testing/panel_x11_fixture.h"
#include "testing/temp_dir.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/windows/event_routing.h"
#include "workset/items/file_item.h"
#include "workset/items/item_types.h"

namespace {

constexpr int kSdxSize = 300;

class SdxGaussianItem : public WsFileItem {
 public:
  SdxGaussianItem() : WsFileItem(WS_KIND_GAUSSIAN, 1, "synthetic gel", 1, 1, 1, 0) {}
  GelSpots* mGetGelSpots() const override { return spots; }
  GelSpots* spots = nullptr;
};

// The gel's Gaussian image, dark spots on a light ground, two pixels to a
// block.
struct SdxGelPicture {
  std::vector<uint16_t> pixels;
  uint16_t top = 1;
};

int sdx_draw_gel(PanelEvent* e, HandlerEntry* entry) {
  auto* picture = entry ? static_cast<SdxGelPicture*>(entry->owner) : nullptr;
  if (!e || !picture || !e->gc || (e->type != PE_REDRAW && e->type != PE_EXPOSE)) return 0;
  constexpr int kBlock = 2;
  for (int y = 0; y < kSdxSize; y += kBlock)
    for (int x = 0; x < kSdxSize; x += kBlock) {
      const double v = double(picture->pixels[size_t(y) * kSdxSize + size_t(x)]) / picture->top;
      const uint8_t grey = uint8_t(235 - std::min(1.0, v) * 200);
      vgi_set_color_rgb(e->gc, gfx_palentry{0, grey, grey, grey, 0});
      vgi_fill_rect_r(e->gc, Imgbox{{x, y}, {x + kBlock - 1, y + kBlock - 1}});
    }
  return 0;
}

}  // namespace

TEST_F(X11Test, SpotDisplaysOverASyntheticGel) {
  GV_SKIP_WITHOUT_X11();
  TempDir pool;
  if (qvm_is_setup()) qvm_shutdown();
  ASSERT_EQ(qvm_setup(104857600, pool.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  {
    sptest::Dialogs dialogs;
    user_preferences().gel.xhair_fit_color = int32_t(kGspColorNotSet);
    user_preferences().gel.xhair_unfit_color = int32_t(kGspColorNotSet);
    user_preferences().gel.ellipse_color = int32_t(kGspColorNotSet);
    // Ten spots of several sizes; one without a fit, one flagged and
    // matched, one cancelled, one saturated, one with a lasso.
    std::vector<sptest::Spot> spots = {
        {60, 230, 8, 6, 900, 0.4f},   {140, 240, 5, 5, 700, 12.4f},
        {220, 220, 10, 7, 1000, 3050}, {70, 150, 6, 9, 600, 87},
        {150, 150, 4, 4, 500, 1.5f, GSP_VALID | GSP_UNFIT},
        {230, 140, 7, 5, 800, 45, GSP_VALID | GSP_MANUALLY_FLAGGED | GSP_MATCHED},
        {80, 70, 6, 6, 700, 0, GSP_CANCELLED},
        {160, 60, 9, 6, 1200, 9999, GSP_VALID | GSP_SATURATED},
        {240, 60, 5, 8, 650, 210},    {110, 110, 3, 3, 400, 0.05f}};
    GelSpotsPtr gs = sptest::make_spots(spots);
    ASSERT_NE(gs, nullptr);
    gs->lasx = gs->lasy = kSdxSize;
    CLasso lasso;
    lasso.mSetRect(CImageRect(72, 230, 252, 48));
    gs->mSetLasso(8, &lasso);
    SdxGelPicture picture;
    picture.pixels.resize(size_t(kSdxSize) * kSdxSize);
    // Each spot's Gaussian h exp(-(dx/xsig)^2 - (dy/ysig)^2), rows from the bottom.
    double top = 1;
    std::vector<double> sum(picture.pixels.size(), 0.0);
    for (const sptest::Spot& sp : spots)
      for (int y = 0; y < kSdxSize; ++y)
        for (int x = 0; x < kSdxSize; ++x) {
          const double ex = (x - sp.x) / sp.xsig, ey = (y - sp.y) / sp.ysig;
          double& v = sum[size_t(y) * kSdxSize + size_t(x)];
          v += sp.hgt * std::exp(-(ex * ex + ey * ey));
          top = std::max(top, v);
        }
    for (size_t k = 0; k < sum.size(); ++k) picture.pixels[k] = uint16_t(std::lround(sum[k] / top * 60000));
    picture.top = 60000;
    SdxGaussianItem item;
    item.spots = gs.get();

    Imgbox box{{100, 100}, {100 + kSdxSize - 1, 100 + kSdxSize - 1}};
    auto* w = new Gvrwin("Synthetic gel", &box, 0x1, 13);
    owned_.push_back(w);
    w->slots[0].item = &item;
    w->current_slot = 0;
    w->mAddDrawHandler(sdx_draw_gel, &picture, 0);
    CommandRecord r{};
    r.window = w;
    r.code = GSP_CMD_SHOW_ELLIPSES;
    ASSERT_EQ(cmd_ellipses(&r), 0);
    r.code = GSP_CMD_SHOW_CROSSHAIRS;
    ASSERT_EQ(cmd_crosshairs(&r), 0);
    GspAttributeRequest quantities;
    quantities.kind = GSP_ATTR_QUANTITY;
    ASSERT_TRUE(gsp_install_on_window(w, [&](Wsitem* it) {
      return new CSpotAttributesEventHandler(it, GSP_CMD_SHOW_SPOT_ATTRIBUTES, &quantities);
    }));
    w->mRedrawHandlers();
    serve(800);
    plat::Surface shot = screenshot("spot_displays_synthetic_gel");
    EXPECT_GT(shot.width(), 0);
    // The crosshair of the first spot, in the window's screen place (y
    // down): yellow on its arm.
    const int sx = w->win->screen_box.first.x + 60;
    const int sy = shot.height() - (w->win->screen_box.first.y + 230 + 4) - 1;
    const plat::Rgb arm = shot.pixel(sx, sy, *gfx_palette());
    EXPECT_GT(arm.r, 200);
    EXPECT_GT(arm.g, 180);
    EXPECT_LT(arm.b, 80);
  }
  qvm_shutdown();
}
