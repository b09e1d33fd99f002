// Around a window's image: its label, the display-memory notice, the
// restore from the store, the output box of a group's single member and
// the aspect-ratio command.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/window.h"
#include "testing/window_fixture.h"
#include "window/commands/command_table.h"
#include "window/graphics/text.h"
#include "window/images/image_display.h"
#include "window/images/image_panels.h"
#include "window/images/image_view.h"
#include "window/services/image_render_services.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_types.h"

namespace {

// An address used only as a key: image_ is attached under it and window slots carry it. No object
// lives there, so nothing may read through it.
Wsitem* fakeItem() { return reinterpret_cast<Wsitem*>(uintptr_t(0x6150)); }

// Stands in for the user and the screen: it answers prompts from a preset string and records
// alerts, prompts, redraws and notifications for the tests to check.
struct Services : ImageRenderServices {
  bool solid = false;
  std::string answer;  // empty: Cancel
  std::vector<std::string> alerts, prompts;
  int redisplays = 0, notified = 0;
  bool mSolidLabelBackground() override { return solid; }
  int mPromptText(const char* title, const char* text, char* buffer, int length,
                  Gvrwin*) override {
    // Recorded before the answer is written, so the third part is the default text the caller put
    // into the buffer.
    prompts.push_back(std::string(title) + " / " + text + " / " + buffer + " / " +
                      std::to_string(length));
    if (answer.empty()) return -2;
    // The length excludes the terminator, so the buffer must hold length + 1 bytes; a longer
    // answer is cut. A length of 9 needs ten bytes.
    snprintf(buffer, size_t(length) + 1, "%s", answer.c_str());
    return 0;
  }
  void mAlertShow(const char* m, const char* d, Gvrwin*) override {
    alerts.push_back(std::string(m) + " / " + d);
  }
  void mRedisplay(Gvrwin*) override { ++redisplays; }
  bool mSetImgState(Gvrwin* w, const ImgState& s, bool notify, int slot) override {
    // Adds one only for calls that ask for notification, then hands over to the base class so that
    // the state really changes.
    notified += notify;
    return ImageRenderServices::mSetImgState(w, s, notify, slot);
  }
};

// Attaches one small image to the fake item and installs the recording services. Both
// registrations point at members of the fixture, so they must be undone before it goes away.
class ImagePanels : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    pixels_.assign(20 * 16, 0);
    // The 320 pixels take the values 0 to 255 and then start again at 0.
    for (size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = uint8_t(i);
    image_.width = 20;
    image_.height = 16;
    // Only the address is stored, so pixels_ must not be resized while image_ is in use.
    image_.pixels = pixels_.data();
    image_.state.maxcon = 255;
    image_.label = "Gel 7";
    image_render_attach(fakeItem(), &image_);
    image_render_set_services(&services_);
    panel_suppress_label(false);
  }
  void TearDown() override {
    // Detaches the image and the services first, so the base teardown runs without them.
    image_render_attach(fakeItem(), nullptr);
    image_render_set_services(nullptr);
    panel_suppress_label(false);
    WindowTest::TearDown();
  }
  // A window of a type that shows labels (a tile), the image filling it.
  Gvrwin* imageWindow(int type = WT_TILE, int width = 160, int height = 120) {
    Gvrwin* w = window(100, 100, 100 + width - 1, 100 + height - 1, 0x1 | 0x4000000, type);
    w->current_slot = 0;
    w->slots[0].item = fakeItem();
    crd_system image;
    image.width = 20;
    image.height = 16;
    crd_system win;
    // An eighth of an image pixel per window pixel: the default 160 by 120 window spans 20 by 15
    // image pixels.
    win.size_x = win.size_y = 0.125f;
    vgi_set_view(w->gc, &image, &win);
    // Works out the visible parts that follow from the view just set.
    crd_view_update(&w->gc->view);
    return w;
  }
  static plat::Surface pixels(Gvrwin* w) { return plat::headless::windowPixels(w->win->handle); }
  // Counts exact matches in a box with inclusive corners, given in window coordinates with y
  // counting up; the surface is read with y turned round.
  static int count(const plat::Surface& s, const Imgbox& box, plat::Rgb c) {
    int n = 0;
    for (int y = box.first.y; y <= box.last.y; ++y)
      for (int x = box.first.x; x <= box.last.x; ++x)
        n += s.pixel(x, s.height() - 1 - y, *gfx_palette()) == c;
    return n;
  }

  // Pixels of the box nearer to colour a than to colour b: anti-aliased
  // text has few pixels of its exact colour.
  static int nearer(const plat::Surface& s, const Imgbox& box, plat::Rgb a, plat::Rgb b) {
    // Squared distance is enough for comparing, so no root is taken. A pixel equally far from both
    // colours is not counted.
    auto d = [](plat::Rgb p, plat::Rgb q) {
      return (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b);
    };
    int n = 0;
    for (int y = box.first.y; y <= box.last.y; ++y)
      for (int x = box.first.x; x <= box.last.x; ++x) {
        const plat::Rgb p = s.pixel(x, s.height() - 1 - y, *gfx_palette());
        n += d(p, a) < d(p, b);
      }
    return n;
  }

  std::vector<uint8_t> pixels_;
  MemoryImage image_;
  Services services_;
};

TEST_F(ImagePanels, LabelsAreDrawnOnlyWhereTheyBelong) {
  struct Case {
    const char* name;
    int type;
    bool suppressed, item, bitmap, solid;
    int tag;
    int ink_tag;    // the colour the text comes out in; 0 for no label
    int fill_tag;   // the box fill, 0 for none
  } cases[] = {
      {"outline label", WT_TILE, false, true, false, false, 205, 205, 0},
      {"white item colour turns black", WT_TILE, false, true, false, false, 202, 201, 0},
      {"solid label", WT_TILE, false, true, false, true, 206, TAG_FIXED_YELLOW, 206},
      {"labels suppressed", WT_TILE, true, true, false, false, 205, 0, 0},
      {"no item", WT_TILE, false, false, false, false, 205, 0, 0},
      {"window type without labels", WT_PANEL_GRAPHICS, false, true, false, false, 205, 0, 0},
      {"bitmap vgc", WT_TILE, false, true, true, false, 205, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gvrwin* w = imageWindow(c.type);
    vgi_clear(w->gc, TAG_LIGHT_BG);
    // Both label colours are set for each case, because image_ is shared and would otherwise carry
    // over the values of the case before.
    image_.label_tag = c.tag;
    image_.label_text_tag = TAG_FIXED_YELLOW;
    services_.solid = c.solid;
    panel_suppress_label(c.suppressed);
    if (!c.item) w->slots[0].item = nullptr;
    wtest::Canvas bitmap(160, 120);
    EXPECT_EQ(panel_draw_image_label(w, c.bitmap ? bitmap.g : w->gc), 0);
    // Read from the window even in the bitmap case, where the label call must leave the window
    // untouched.
    const plat::Surface s = pixels(w);
    const Imgbox whole{{0, 0}, {159, 119}};
    const int background = count(s, whole, wtest::tagColor(TAG_LIGHT_BG));
    // Without a label, each of the 160 * 120 pixels must still have the background colour.
    if (!c.ink_tag) {
      EXPECT_EQ(background, 160 * 120);
      continue;
    }
    // The label lies in the lower-left corner, one digit width in.
    vgi_set_font(w->gc, panel_label_font(w, w->gc, "Gel 7", nullptr), 0, 9);
    // Read after the font is set, because the margin of the label is one digit width of that font.
    const int m = w->gc->font.char_width;
    int h = 0, tw = 0, lines = 0, longest = 0;
    vgi_text_block_size(w->gc, 1, "Gel 7", &h, &tw, &lines, &longest);
    // The text is tw wide with a margin of m, so the box runs from m to tw + 2m across and from m
    // to h + m + 1 up.
    const Imgbox box{{m, m}, {tw + 2 * m, h + m + 1}};
    const int area = (box.last.x - box.first.x + 1) * (box.last.y - box.first.y + 1);
    // Rearranged to say that the background pixels outside the box number the whole window less
    // the box. Background inside the box is on both sides and cancels out, so only stray ink
    // outside breaks the equality.
    EXPECT_EQ(background + area, 160 * 120 + count(s, box, wtest::tagColor(TAG_LIGHT_BG)))
        << "ink outside the label box";
    const plat::Rgb paper = wtest::tagColor(c.fill_tag ? c.fill_tag : TAG_LIGHT_BG);
    const int ink = nearer(s, box, wtest::tagColor(c.ink_tag), paper);
    EXPECT_GT(ink, 10);
    // The upper bound catches a box filled with the text colour, which the lower bound alone would
    // accept.
    EXPECT_LT(ink, area / 2);
    if (c.fill_tag) {
      EXPECT_GT(count(s, box, paper), area / 2);
    }
    forget(w);
    delete w;
  }
}

TEST_F(ImagePanels, ADocumentsSingleImageNamesTheDocumentInsteadOfALabel) {
  Gvrwin* doc = window(300, 300, 500, 450, 0x1, WT_DOCUMENT);
  // One row and one column, so the group has a single member, the case in which the document's
  // title takes the label.
  WindowGroup* g = doc->mTileGroup({{0, 0}, {199, 149}}, 1, 1, false, 0, WT_TILE);
  ASSERT_NE(g, nullptr);
  Gvrwin* m = g->mMember(0);
  m->current_slot = 0;
  m->slots[0].item = fakeItem();
  vgi_clear(m->gc, TAG_LIGHT_BG);
  EXPECT_EQ(panel_draw_image_label(m, m->gc), 0);
  EXPECT_EQ(plat::title(doc->win->handle), "Gel 7");
  const plat::Surface s = pixels(m);
  // The label text went to the title, so the member window must show no ink at all.
  EXPECT_EQ(count(s, {{0, 0}, {s.width() - 1, s.height() - 1}}, wtest::tagColor(TAG_LIGHT_BG)),
            s.width() * s.height());
  m->slots[0].item = nullptr;
}

TEST_F(ImagePanels, TheNoticeFillsTheWindowAndFramesItsText) {
  Gvrwin* w = imageWindow(WT_TILE, 260, 160);
  panel_draw_memory_notice(w->gc);
  const plat::Surface s = pixels(w);
  // Takes y counting up from the bottom of the 160-high window.
  auto at = [&](int x, int y) { return s.pixel(x, 159 - y, *gfx_palette()); };
  EXPECT_EQ(at(0, 0), wtest::tagColor(214));
  EXPECT_EQ(at(259, 159), wtest::tagColor(214));
  // The framed box is centred; its text runs across the centre.
  Imgbox frame;
  // Walks inwards along row 80 from each side to the first frame pixel. Stopping at column 130
  // keeps the search in its own half, and the assertion then reports a missing frame.
  int left = 0;
  while (left < 130 && !(at(left, 80) == wtest::tagColor(205))) ++left;
  ASSERT_LT(left, 130);
  int right = 259;
  while (right > 130 && !(at(right, 80) == wtest::tagColor(205))) --right;
  // The window is 260 wide, so its centre falls between columns 129 and 130, and one pixel of
  // rounding is allowed.
  EXPECT_LE(std::abs((left + right) / 2 - 129), 1);
  EXPECT_EQ(at(left + 1, 80), wtest::tagColor(205));
  EXPECT_EQ(at(left + 2, 80), wtest::tagColor(205));
  // The frame is three pixels thick, from left to left + 2; the box's own fill starts at left + 3.
  EXPECT_EQ(at(left + 3, 80), wtest::tagColor(234));
  // Takes only the columns between the frame's sides but the full height, which is enough for
  // counting text pixels.
  frame = {{left + 3, 0}, {right - 3, 159}};
  EXPECT_GT(count(s, frame, wtest::tagColor(201)), 50);
}

TEST_F(ImagePanels, ARestoreComesFromTheStore) {
  Gvrwin* w = imageWindow();
  const Imgbox all = w->gc->drawable_box;
  // Without a store the image is drawn first.
  ASSERT_TRUE(vgi_no_backing_store(w->gc));
  ASSERT_EQ(panel_image_display_error(w, w->gc, &all), 0);
  ASSERT_FALSE(vgi_no_backing_store(w->gc));
  // Kept as the reference: the later restore has to bring back exactly these pixels.
  const plat::Surface drawn = pixels(w);
  // Paints over the window but not the stored image, so a pixel that gets its old colour back can
  // only have come from the store.
  vgi_clear(w->gc, TAG_SATUR_RED);
  const Imgbox part{{10, 10}, {59, 49}};
  // Lies wholly outside the part to be restored. If the restore kept to this clip, none of the 50
  // by 40 pixels would return, so it has to set the clip aside and put it back.
  const Imgbox clip{{0, 0}, {5, 5}};
  vgi_set_clip(w->gc, &clip);
  ASSERT_EQ(panel_image_display_error(w, w->gc, &part), 0);
  const plat::Surface s = pixels(w);
  int restored = 0, red = 0;
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      const bool in = x >= 10 && x <= 59 && y >= 10 && y <= 49;
      const plat::Rgb p = s.pixel(x, 119 - y, *gfx_palette());
      // Inside the part the old picture must be back; outside it the red must remain, so the
      // restore is limited to its box.
      if (in) restored += p == drawn.pixel(x, 119 - y, *gfx_palette());
      else red += p == wtest::tagColor(TAG_SATUR_RED);
    }
  EXPECT_EQ(restored, 50 * 40);
  EXPECT_EQ(red, 160 * 120 - 50 * 40);
  // The clip is back.
  ASSERT_TRUE(w->gc->device->dc->clip().has_value());
  // Columns 0 to 5 make a width of 6, which shows it is the caller's own clip again.
  EXPECT_EQ(w->gc->device->dc->clip()->width(), 6);
  EXPECT_EQ(panel_image_display_error(w, nullptr, &part), -1);
}

TEST_F(ImagePanels, AspectEntriesAreCheckedAndKeepTheCentre) {
  struct Case {
    const char* answer;
    int result;
    double aspect;  // afterwards
    bool alert;
  } cases[] = {
      {"", -1, 1.0, false},         // Cancel
      {"1.0005", 0, 1.0, false},    // within 0.1 %: nothing changes
      {"2", 0, 2.0, false},
      {"0.5", 0, 0.5, false},
      {"0.001", -1, 1.0, true},
      {"150", -1, 1.0, true},
      {"wide", -1, 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Gvrwin* w = imageWindow();
    // Each case starts from 1.0 again, because a successful answer changes the shared image.
    image_.state.aspect = 1.0;
    services_.answer = c.answer;
    services_.alerts.clear();
    services_.prompts.clear();
    services_.redisplays = services_.notified = 0;
    Crdloc before;
    crd_center(&before, w->gc->view.window);
    // The horizontal size is the fixed one; the aspect acts on the vertical size alone.
    const float size_x = w->gc->view.window.size_x;
    CommandRecord command{};
    command.code = 2141;
    command.window = w;
    EXPECT_EQ(panel_set_aspect_ratio(&command), c.result);
    ASSERT_EQ(services_.prompts.size(), 1u);
    // The prompt offers the current aspect with two decimals and accepts nine characters.
    EXPECT_EQ(services_.prompts[0],
              "Aspect Ratio / Values less than 1.0 squeeze the image horizontally. / 1.00 / 9");
    EXPECT_DOUBLE_EQ(image_.state.aspect, c.aspect);
    // With size_x at 0.125, an aspect of 2 makes size_y 0.25, and a refused answer leaves it at
    // 0.125.
    EXPECT_FLOAT_EQ(w->gc->view.window.size_y, float(size_x * c.aspect));
    Crdloc after;
    crd_center(&after, w->gc->view.window);
    // Changing size_y about the origin would shift the picture, so the origin has to move with it.
    // Only y can shift, as size_x stays the same.
    EXPECT_NEAR(after.y, before.y, 1e-4);
    // The accepted answer 1.0005 also redraws, although it changes nothing; a cancelled or refused
    // one does not.
    EXPECT_EQ(services_.redisplays, c.result == 0 ? 1 : 0);
    // Notification follows a real change only, which here means the answers 2 and 0.5.
    EXPECT_EQ(services_.notified, c.aspect != 1.0 ? 1 : 0);
    if (c.alert) {
      ASSERT_EQ(services_.alerts.size(), 1u);
      // Text that is not a number, such as wide, gets the same message as a number out of range.
      EXPECT_EQ(services_.alerts[0],
                "Aspect Ratio out of range. / Valid entries are between 0.01 and 100.");
    } else {
      EXPECT_TRUE(services_.alerts.empty());
    }
    forget(w);
    delete w;
  }
  // A command without a window is refused.
  CommandRecord none{};
  EXPECT_EQ(panel_set_aspect_ratio(&none), -1);
}

TEST_F(ImagePanels, TheSingleMemberOfADocumentKeepsItsOutputBoxOnTheScreen) {
  Gvrwin* doc = window(300, 300, 500, 450, 0x1, WT_DOCUMENT);
  WindowGroup* g = doc->mTileGroup({{0, 0}, {199, 149}}, 1, 1, false, 0, WT_TILE);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->mCount(), 1);
  Gvrwin* m = g->mMember(0);
  m->current_slot = 0;
  m->slots[0].item = fakeItem();
  // Marks the output box as not yet set, so the first update fills it in without counting as a
  // change.
  image_.state.state &= ~ImgState::OUT_SET;
  panel_update_output_box(m);
  Imgbox insets{};
  gfx_frame_insets(&insets, 769);
  const Imgbox& sb = m->win->screen_box;
  // The stored box is the window's screen box widened by the frame: the insets are subtracted at
  // the low corner and added at the high one.
  EXPECT_EQ(image_.state.out.first.x, sb.first.x - insets.first.x);
  EXPECT_EQ(image_.state.out.last.y, sb.last.y + insets.last.y);
  EXPECT_EQ(services_.notified, 0);  // the first box is no change
  // A move of the window is a change and is told.
  image_.state.out.first.x += 5;
  panel_update_output_box(m);
  EXPECT_EQ(image_.state.out.first.x, sb.first.x - insets.first.x);
  EXPECT_EQ(services_.notified, 1);
  // A window that is not the single member of a document keeps its box.
  Gvrwin* lone = imageWindow();
  // An arbitrary value that has to survive, because the lone window belongs to no document's
  // group.
  image_.state.out.first.x = 7;
  panel_update_output_box(lone);
  EXPECT_EQ(image_.state.out.first.x, 7);
  m->slots[0].item = nullptr;
}

}  // namespace

// The services' own fitting and redrawing are the image view's: a fit keeps
// the aspect and shows the whole image, a redisplay draws through the
// window's draw handlers, label included.
struct OnlyPrompting : ImageRenderServices {
  std::string answer;
  int mPromptText(const char*, const char*, char* buffer, int length, Gvrwin*) override {
    snprintf(buffer, size_t(length) + 1, "%s", answer.c_str());
    return 0;
  }
};

TEST_F(ImagePanels, TheDefaultFitAndRedisplayAreTheImageViews) {
  // Overrides the prompt alone, so fitting, redrawing and setting the state run the base class
  // code that the recording services replace or wrap.
  OnlyPrompting defaults;
  image_render_set_services(&defaults);
  image_.label_tag = TAG_SATUR_RED;
  Gvrwin* w = imageWindow();
  ASSERT_NE(panel_setup_image_view(w), nullptr);

  EXPECT_FALSE(defaults.mFitImage(nullptr, 1));
  ASSERT_TRUE(defaults.mFitImage(w, 2));
  const crd_view& v = w->gc->view;
  // An aspect of 2 makes one window pixel span twice as much of the image vertically as
  // horizontally.
  EXPECT_FLOAT_EQ(v.window.size_y, 2 * v.window.size_x);
  // The visible part is derived from the view, so it has to be brought up to date after the fit
  // before it is read.
  crd_view_update(&w->gc->view);
  EXPECT_EQ(v.visible_image.first.x, 0);
  EXPECT_EQ(v.visible_image.first.y, 0);
  // Inclusive limits: 19 and 15 are the last column and row of the 20 by 16 image, so the fit cut
  // nothing off.
  EXPECT_EQ(v.visible_image.last.x, 19);
  EXPECT_EQ(v.visible_image.last.y, 15);
  Crdloc centre, middle;
  crd_center(&centre, v.window);
  crd_center(&middle, v.image);
  EXPECT_NEAR(centre.x, middle.x, 1e-3);
  EXPECT_NEAR(centre.y, middle.y, 1e-3);

  vgi_clear(w->gc, TAG_LIGHT_BG);
  image_.state.aspect = 1;
  defaults.answer = "1.0005";  // no change, but the window is drawn again
  CommandRecord command{};
  command.code = 2141;
  command.window = w;
  ASSERT_EQ(panel_set_aspect_ratio(&command), 0);
  const plat::Surface s = pixels(w);
  int reddish = 0, light = 0;
  for (int y = 0; y < s.height(); ++y)
    for (int x = 0; x < s.width(); ++x) {
      const plat::Rgb p = s.pixel(x, y, *gfx_palette());
      // The text is anti-aliased, so red only has to lead both other channels by more than 80
      // instead of matching the label colour.
      reddish += p.r > p.g + 80 && p.r > p.b + 80;
      light += p == wtest::tagColor(TAG_LIGHT_BG);
    }
  EXPECT_GT(reddish, 10) << "the label was not drawn";
  // The window was cleared to this colour first, so if more than half of it remains, the image was
  // not redrawn.
  EXPECT_LT(light, s.width() * s.height() / 2) << "the image was not drawn";
  // Undoes panel_setup_image_view while the window still exists.
  panel_remove_image_view(w);
  forget(w);
  delete w;
}
