// The channel views of colour windows: which channels a combination moves,
// storing and selecting channel views, and the fit, resize and copy that
// run channel by channel over images of different size and resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/images/rgb_mapper.h"

namespace {

crd_system grid(int width, int height, float size, float origin_x = 0, float origin_y = 0) {
  crd_system s;
  s.size_x = s.size_y = size;
  s.origin_x = origin_x;
  s.origin_y = origin_y;
  s.width = width;
  s.height = height;
  crd_update_inverse(&s);
  return s;
}

struct Context {
  explicit Context(int32_t kind, int w = 200, int h = 200) : g(vgi_new(kind)) { vgi_set_pixel_size(g, w, h); }
  ~Context() { vgi_free(g); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  vgc* g;
};

// Three gels of one lane set as laboratories stain them: a scan of 100 x 50
// pixels of one unit, a finer one of the same area, and a larger one lying
// further out.
const crd_system kCoarse = grid(100, 50, 1.0f);
const crd_system kFine = grid(400, 200, 0.25f, 0.125f, 0.125f);
const crd_system kLarge = grid(150, 120, 1.0f, 30, 10);

// Maps a channel with an image and a view.
void mapChannel(vgc* g, int channel, const crd_system& image, const Crdscale& scale, const Crdloc& centre) {
  vgi_set_image_system(g, image);
  ASSERT_EQ(vgi_set_scale_center(g, scale, centre, 0), 0);
  vgi_save_rgb_channel(g, channel);
}

struct ChannelView {
  crd_view view;
  Crdloc centre;
};

ChannelView channelView(vgc* g, int channel) {
  EXPECT_TRUE(vgi_select_rgb_channel(g, channel));
  return {g->view, view_centre(g)};
}

}  // namespace

TEST(RgbMapper, ACombinationListsItsMappedChannelsInOrder) {
  struct Case {
    int combination;
    std::vector<int> mapped, expected;
  } cases[] = {
      {RGB_COMBINATION_RED_BLUE, {3}, {3}},
      {RGB_COMBINATION_ALL, {1, 3}, {1, 3}},
      {RGB_COMBINATION_ALL, {3, 2, 1}, {1, 2, 3}},
      {RGB_COMBINATION_NONE, {1, 2, 3}, {}},
      {RGB_COMBINATION_RED, {1, 2, 3}, {1}},
      {RGB_COMBINATION_GREEN, {1, 2, 3}, {2}},
      {RGB_COMBINATION_BLUE, {1, 2}, {}},
      {RGB_COMBINATION_RED_GREEN, {1, 2, 3}, {1, 2}},
      {RGB_COMBINATION_GREEN_BLUE, {1}, {}},
      {RGB_COMBINATION_GREEN_BLUE, {1, 2, 3}, {2, 3}},
      {8, {1, 2, 3}, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.combination);
    Context c(VGC_WINDOW_RGB);
    vgi_set_image_system(c.g, kCoarse);
    for (int channel : k.mapped) vgi_save_rgb_channel(c.g, channel);
    std::vector<int> list{9, 9};
    vgi_rgb_active_channels(c.g, &list, k.combination);
    EXPECT_EQ(list, k.expected);
  }
}

TEST(RgbMapper, OnlyColourContextsHaveChannels) {
  Context fresh(VGC_WINDOW_RGB);
  ASSERT_NE(vgi_get_rgb_mapper(fresh.g), nullptr);
  EXPECT_EQ(vgi_get_rgb_mapper(fresh.g), vgi_get_rgb_mapper(fresh.g));
  for (int channel : {1, 2, 3}) {
    EXPECT_FALSE(vgi_select_rgb_channel(fresh.g, channel));
    EXPECT_FALSE(vgi_rgb_channel_mapped(fresh.g, channel));
  }
  std::vector<int> list;
  vgi_rgb_active_channels(fresh.g, &list, RGB_COMBINATION_ALL);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(vgi_get_rgb_combination(fresh.g), RGB_COMBINATION_NONE);
  vgi_set_rgb_combination(fresh.g, RGB_COMBINATION_GREEN_BLUE);
  EXPECT_EQ(vgi_get_rgb_combination(fresh.g), RGB_COMBINATION_GREEN_BLUE);

  Context page(VGC_PRINTER_RGB);
  EXPECT_NE(vgi_get_rgb_mapper(page.g), nullptr);
  for (int32_t kind : {VGC_WINDOW, VGC_PRINTER, VGC_BITMAP}) {
    SCOPED_TRACE(kind);
    Context c(kind);
    vgi_set_image_system(c.g, kCoarse);
    ASSERT_EQ(vgi_set_scale_center(c.g, {0.5f, 0.5f}, {50, 25}, 0), 0);
    EXPECT_EQ(vgi_get_rgb_mapper(c.g), nullptr);
    // Callers work on the single view: selecting succeeds and changes nothing.
    EXPECT_TRUE(vgi_select_rgb_channel(c.g, RGB_CHANNEL_GREEN));
    EXPECT_FLOAT_EQ(c.g->view.window.size_x, 0.5f);
    vgi_save_rgb_channel(c.g, RGB_CHANNEL_GREEN);
    EXPECT_FALSE(vgi_rgb_channel_mapped(c.g, RGB_CHANNEL_GREEN));
    EXPECT_EQ(vgi_get_rgb_combination(c.g), RGB_COMBINATION_NONE);
    EXPECT_EQ(c.g->rgb_mapper, nullptr);
  }
  EXPECT_EQ(vgi_get_rgb_mapper(nullptr), nullptr);
  EXPECT_TRUE(vgi_select_rgb_channel(nullptr, 1));
}

TEST(RgbMapper, SelectingAChannelBringsBackItsViewWithoutTables) {
  Context c(VGC_WINDOW_RGB);
  mapChannel(c.g, RGB_CHANNEL_RED, kCoarse, {0.5f, 0.5f}, {50, 25});
  const Crdbox red_box = c.g->world_box;
  vgi_set_image_system(c.g, kFine);
  ASSERT_EQ(vgi_set_scale_center(c.g, {0.1f, 0.1f}, {20, 10}, 0), 0);
  // The context's tables go with the save: a stored view never keeps any.
  crd_view_make_tables(&c.g->view);
  ASSERT_NE(c.g->view.column_table, nullptr);
  vgi_save_rgb_channel(c.g, RGB_CHANNEL_BLUE);
  EXPECT_EQ(c.g->view.column_table, nullptr);
  // Channel numbers other than 1-3 are not stored.
  vgi_save_rgb_channel(c.g, 0);
  vgi_save_rgb_channel(c.g, 4);

  ASSERT_TRUE(vgi_select_rgb_channel(c.g, RGB_CHANNEL_RED));
  EXPECT_EQ(c.g->view.image.width, 100);
  EXPECT_FLOAT_EQ(c.g->view.window.size_x, 0.5f);
  EXPECT_EQ(c.g->view.column_table, nullptr);
  EXPECT_FLOAT_EQ(c.g->world_box.first.x, red_box.first.x);
  EXPECT_FLOAT_EQ(c.g->world_box.last.y, red_box.last.y);
  ASSERT_TRUE(vgi_select_rgb_channel(c.g, RGB_CHANNEL_BLUE));
  EXPECT_EQ(c.g->view.image.width, 400);
  EXPECT_NEAR(view_centre(c.g).x, 20, 1e-4);
  // An unmapped channel leaves the view as it is.
  EXPECT_FALSE(vgi_select_rgb_channel(c.g, RGB_CHANNEL_GREEN));
  EXPECT_FALSE(vgi_select_rgb_channel(c.g, 7));
  EXPECT_EQ(c.g->view.image.width, 400);

  vgi_clear_rgb_channel(c.g, RGB_CHANNEL_RED);
  EXPECT_FALSE(vgi_rgb_channel_mapped(c.g, RGB_CHANNEL_RED));
  EXPECT_TRUE(vgi_rgb_channel_mapped(c.g, RGB_CHANNEL_BLUE));
  vgi_get_rgb_mapper(c.g)->mClearAll();
  EXPECT_FALSE(vgi_rgb_channel_mapped(c.g, RGB_CHANNEL_BLUE));
}

TEST(RgbMapper, FittingAFreshWindowFitsTheCurrentChannelAlone) {
  Context c(VGC_WINDOW_RGB);
  vgi_set_rgb_current_channel(c.g, RGB_CHANNEL_GREEN);
  vgi_set_image_system(c.g, kCoarse);
  ASSERT_EQ(vgi_fit_image(c.g, 1, 1), 0);
  std::vector<int> list;
  vgi_rgb_active_channels(c.g, &list, RGB_COMBINATION_ALL);
  EXPECT_EQ(list, std::vector<int>{RGB_CHANNEL_GREEN});
  // The union of the origin and the pixel centres 0..99 x 0..49, a quarter
  // percent wider on each side, centred on the image.
  const ChannelView green = channelView(c.g, RGB_CHANNEL_GREEN);
  EXPECT_NEAR(green.view.window.size_x, 99 * 1.005f / 200, 1e-6);
  EXPECT_FLOAT_EQ(green.view.window.size_y, green.view.window.size_x);
  EXPECT_NEAR(green.centre.x, 49.5f, 1e-4);
  EXPECT_NEAR(green.centre.y, 24.5f, 1e-4);
}

TEST(RgbMapper, AChannelAddedLaterGetsTheCommonScaleCentredOnItsImage) {
  Context c(VGC_WINDOW_RGB);
  vgi_set_rgb_current_channel(c.g, RGB_CHANNEL_RED);
  vgi_set_image_system(c.g, kCoarse);
  ASSERT_EQ(vgi_fit_image(c.g, 1, 1), 0);
  vgi_set_rgb_current_channel(c.g, RGB_CHANNEL_BLUE);
  vgi_set_image_system(c.g, kLarge);
  ASSERT_EQ(vgi_fit_image(c.g, 1, 1), 0);
  // The union of both images' pixel centres: 0..179 x 0..129.
  const float scale = 179 * 1.005f / 200;
  const ChannelView red = channelView(c.g, RGB_CHANNEL_RED), blue = channelView(c.g, RGB_CHANNEL_BLUE);
  EXPECT_NEAR(red.view.window.size_x, scale, 1e-5);
  EXPECT_NEAR(blue.view.window.size_x, scale, 1e-5);
  EXPECT_NEAR(red.centre.x, 49.5f, 1e-3);
  EXPECT_NEAR(red.centre.y, 24.5f, 1e-3);
  EXPECT_NEAR(blue.centre.x, 30 + 74.5f, 1e-3);
  EXPECT_NEAR(blue.centre.y, 10 + 59.5f, 1e-3);
  // With every channel mapped a fit fills the window with their union.
  ASSERT_EQ(vgi_fit_image(c.g, 1, 1), 0);
  EXPECT_NEAR(channelView(c.g, RGB_CHANNEL_RED).view.window.size_x,
              channelView(c.g, RGB_CHANNEL_BLUE).view.window.size_x, 1e-6);
}

TEST(RgbMapper, FittingTheUnionPutsItsCentreAtTheWindowCentreInEveryChannel) {
  Context c(VGC_WINDOW_RGB, 300, 200);
  // Channels at one zoom (the channel operations keep them so), panned
  // apart as the user left them.
  mapChannel(c.g, RGB_CHANNEL_RED, kCoarse, {0.4f, 0.4f}, {30, 20});
  mapChannel(c.g, RGB_CHANNEL_GREEN, kFine, {0.4f, 0.4f}, {60, 30});
  mapChannel(c.g, RGB_CHANNEL_BLUE, kLarge, {0.4f, 0.4f}, {90, 70});
  vgi_set_rgb_current_channel(c.g, RGB_CHANNEL_RED);
  // The union of the images in window pixels, and the content under its
  // centre in each channel.
  Imgbox u{{1 << 20, 1 << 20}, {-(1 << 20), -(1 << 20)}};
  for (int ch : {1, 2, 3}) {
    const ChannelView v = channelView(c.g, ch);
    Imgbox b;
    crd_box_convert(&b, v.view.window, {{0, 0}, {v.view.image.width - 1, v.view.image.height - 1}}, v.view.image);
    u = {{std::min(u.first.x, b.first.x), std::min(u.first.y, b.first.y)},
         {std::max(u.last.x, b.last.x), std::max(u.last.y, b.last.y)}};
  }
  const Imgloc p{u.first.x + (u.last.x - u.first.x) / 2, u.first.y + (u.last.y - u.first.y) / 2};
  Crdloc under[4];
  for (int ch : {1, 2, 3}) under[ch] = crd_pixel_to_real(p, channelView(c.g, ch).view.window);

  ASSERT_EQ(vgi_fit_image(c.g, 1, 1), 0);
  float scale = 0;
  Imgbox after{{1 << 20, 1 << 20}, {-(1 << 20), -(1 << 20)}};
  for (int ch : {1, 2, 3}) {
    SCOPED_TRACE(ch);
    const ChannelView v = channelView(c.g, ch);
    EXPECT_FLOAT_EQ(v.view.window.size_x, v.view.window.size_y);
    if (scale == 0) scale = v.view.window.size_x;
    EXPECT_FLOAT_EQ(v.view.window.size_x, scale);
    EXPECT_NEAR(v.centre.x, under[ch].x, 1e-3);
    EXPECT_NEAR(v.centre.y, under[ch].y, 1e-3);
    Imgbox b;
    crd_box_convert(&b, v.view.window, {{0, 0}, {v.view.image.width - 1, v.view.image.height - 1}}, v.view.image);
    after = {{std::min(after.first.x, b.first.x), std::min(after.first.y, b.first.y)},
             {std::max(after.last.x, b.last.x), std::max(after.last.y, b.last.y)}};
  }
  // The union now fills the window but for the 1 % margin, and no image of
  // it falls outside.
  const double fill = std::max((after.last.x - after.first.x + 1) / 300.0, (after.last.y - after.first.y + 1) / 200.0);
  EXPECT_NEAR(fill, 1 / 1.01, 0.01);
  EXPECT_LE(fill, 1.0);
}

TEST(RgbMapper, ResizingKeepsEachChannelsCentreWithTheLargestScales) {
  Context c(VGC_WINDOW_RGB);
  mapChannel(c.g, RGB_CHANNEL_RED, kCoarse, {0.4f, 0.4f}, {30, 20});
  mapChannel(c.g, RGB_CHANNEL_BLUE, kLarge, {0.25f, 0.25f}, {100, 60});
  const Imgres size{120, 260};
  float sx = 0, sy = 0;
  Crdloc centres[4];
  for (int ch : {1, 3}) {
    ASSERT_TRUE(vgi_select_rgb_channel(c.g, ch));
    Crdscale s;
    vgi_fit_image_transform(c.g->view, size, &s, &centres[ch]);
    sx = std::max(sx, s.x);
    sy = std::max(sy, s.y);
  }
  ASSERT_EQ(vgi_resize(c.g, size), 0);
  for (int ch : {1, 3}) {
    SCOPED_TRACE(ch);
    const ChannelView v = channelView(c.g, ch);
    EXPECT_EQ(v.view.window.width, 120);
    EXPECT_EQ(v.view.window.height, 260);
    EXPECT_FLOAT_EQ(v.view.window.size_x, sx);
    EXPECT_FLOAT_EQ(v.view.window.size_y, sy);
    EXPECT_NEAR(v.centre.x, centres[ch].x, 1e-3);
    EXPECT_NEAR(v.centre.y, centres[ch].y, 1e-3);
  }
  EXPECT_EQ(c.g->pixel_width, 120);
  EXPECT_EQ(c.g->drawable_box.last.y, 259);
  // A colour window without channels resizes its single view.
  Context single(VGC_WINDOW_RGB);
  vgi_set_image_system(single.g, kCoarse);
  ASSERT_EQ(vgi_set_scale_center(single.g, {0.2f, 0.2f}, {50, 25}, 0), 0);
  ASSERT_EQ(vgi_resize(single.g, {400, 300}), 0);
  EXPECT_EQ(single.g->view.window.width, 400);
  EXPECT_NEAR(view_centre(single.g).x, 50, 1e-3);
}

TEST(RgbMapper, CopyingAColourViewCopiesTheChannelsOfTheDestination) {
  Context source(VGC_WINDOW_RGB);
  mapChannel(source.g, RGB_CHANNEL_RED, kCoarse, {0.5f, 0.5f}, {50, 25});
  mapChannel(source.g, RGB_CHANNEL_GREEN, kFine, {0.25f, 0.25f}, {40, 20});
  mapChannel(source.g, RGB_CHANNEL_BLUE, kLarge, {1, 1}, {105, 70});
  Context page(VGC_PRINTER_RGB, 100, 100);
  // The page prints red and blue only.
  vgi_set_image_system(page.g, kCoarse);
  vgi_save_rgb_channel(page.g, RGB_CHANNEL_RED);
  vgi_set_image_system(page.g, kLarge);
  vgi_save_rgb_channel(page.g, RGB_CHANNEL_BLUE);
  ASSERT_EQ(vgi_copy_mapping(page.g, source.g, nullptr), 0);
  const struct {
    int channel;
    int image_width;
    float scale;
    Crdloc centre;
  } expected[] = {{RGB_CHANNEL_RED, 100, 1.0f, {50, 25}}, {RGB_CHANNEL_BLUE, 150, 2.0f, {105, 70}}};
  for (const auto& e : expected) {
    SCOPED_TRACE(e.channel);
    const ChannelView v = channelView(page.g, e.channel);
    EXPECT_EQ(v.view.image.width, e.image_width);
    EXPECT_NEAR(v.view.window.size_x, e.scale, 1e-2 * e.scale);
    EXPECT_NEAR(v.centre.x, e.centre.x, 1e-3);
    EXPECT_NEAR(v.centre.y, e.centre.y, 1e-3);
  }
  EXPECT_FALSE(vgi_rgb_channel_mapped(page.g, RGB_CHANNEL_GREEN));
  // A bitmap of the colour window takes the view of the channel selected.
  Context bitmap(VGC_BITMAP, 100, 100);
  ASSERT_TRUE(vgi_select_rgb_channel(source.g, RGB_CHANNEL_GREEN));
  ASSERT_EQ(vgi_copy_mapping(bitmap.g, source.g, nullptr), 0);
  EXPECT_EQ(bitmap.g->view.image.width, 400);
  EXPECT_NEAR(view_centre(bitmap.g).x, 40, 1e-3);
}
