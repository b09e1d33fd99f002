/*
 * Draws what belongs around an image rather than the image itself, and keeps a slot's display
 * state in step with its window. The image view's event handler drives most of it: an expose comes
 * through the restore-or-notice path, while redraws, moves and resizes refresh the output box.
 * Label drawing, box and aspect code reach slot states and texts through the image render
 * services, changing a copy of the state and handing it back. The only state held here is the
 * switch that suppresses labels.
 */
#include "window/images/image_panels.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "window/commands/command_table.h"
#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/image_display.h"
#include "window/images/image_view.h"
#include "window/services/image_render_services.h"
#include "window/startup/module_state.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

namespace {

// Whether image labels are left out (while printing, for one).
struct ImagePanelState {
  bool labels_suppressed = false;
};
ImagePanelState g_image_panels;

// Window type flag of windows that show the label of their image.
constexpr uint32_t kShowsLabel = 0x8;
// Display state flags: the output box follows the group window, and the
// slot does not want to hear of output-box changes.
constexpr uint32_t kOutputFromGroup = 0x8;
constexpr uint32_t kQuietOutput = 0x10000;

// Gives null for a null window or a slot index outside 0 to 3, so callers may pass either
// unchecked and test just the result.
Wsitem* currentItem(const Gvrwin* w) {
  if (!w || w->current_slot < 0 || w->current_slot >= 4) return nullptr;
  return w->slots[w->current_slot].item;
}

}  // namespace

void panel_image_panels_reset() { reset_module_state(g_image_panels); }

// Handing back the old setting lets nested callers restore what they found instead of switching
// labels on too early.
bool panel_suppress_label(bool on) {
  const bool old = g_image_panels.labels_suppressed;
  g_image_panels.labels_suppressed = on;
  return old;
}

int panel_image_display_error(Gvrwin* window, vgc* g, const Imgbox* rect) {
  if (!window || !g || !rect) return -1;
  // This drawing attempt may create the store, so the bitmap test must come after it; only when
  // there is still none does the notice appear.
  if (vgi_no_backing_store(g)) vgi_display_image(window, g, rect, false, true);
  if (g->device && g->device->dib) {
    // The clip has to be read before it is lifted, since it is put back on the device once the
    // rect is copied.
    const std::optional<plat::Rect> clip = g->device->dc->clip();
    vgi_set_clip(g, nullptr);
    vgi_restore_rect(g, rect->first.x, rect->first.y, rect->last.x, rect->last.y);
    g->device->dc->setClip(clip);
    return 0;
  }
  panel_draw_memory_notice(g);
  return 0;
}

void panel_draw_memory_notice(vgc* g) {
  if (!g) return;
  static const char* const kLines[4] = {"Display Error:", "Insufficient Memory.",
                                        " Please close some images", " or shrink this window. "};
  vgc_color saved = vgi_set_color(g, TAG_WIN_BG);
  vgi_fill_rect_r(g, g->drawable_box);
  const int cx = (g->drawable_box.first.x + g->drawable_box.last.x) / 2;
  const int cy = (g->drawable_box.first.y + g->drawable_box.last.y) / 2;
  int left = 0, bottom = 0, w = 0, h = 0;
  // Font 2 is tried first, then 1. If neither leaves the box inside the drawable, the loop ends
  // with font 1's measurements and the notice is drawn anyway.
  for (int font : {2, 1}) {
    vgi_set_font(g, font, 0, 0);
    w = std::max(vgi_text_width(g, kLines[2]), vgi_text_width(g, kLines[3]));
    h = g->font.height + 3 * g->font.line_spacing + 8;
    left = cx - (w + 9) / 2;
    bottom = cy - (h + 1) / 2;
    if (left >= 0 && bottom >= g->font.line_spacing) break;
  }
  vgi_set_color(g, TAG_POPUP_BG);
  // Corners are inclusive, so the box is w + 8 wide: with w = 100 and cx = 200, left is 146 and
  // the right edge 253.
  vgi_fill_rect(g, left, bottom, left + w + 7, bottom + h - 1);
  vgi_set_color(g, TAG_FIXED_RED);
  // Three nested one-pixel outlines make a border that grows inwards and stays within the filled
  // box.
  for (int i = 0; i < 3; ++i) vgi_rect(g, left + i, bottom + i, left + w + 7 - i, bottom + h - 1 - i);
  vgi_set_color(g, TAG_FIXED_BLACK);
  // From the bottom up: the last line first.
  int y = bottom + g->font.descent + 4;
  vgi_text_centered(g, cx, y, kLines[3]);
  y += g->font.height;
  vgi_text_centered(g, cx, y, kLines[2]);
  y += g->font.line_spacing;
  vgi_text_centered(g, cx, y, kLines[1]);
  y += g->font.line_spacing;
  vgi_text_centered(g, cx, y, kLines[0]);
  vgi_restore_color(g, saved);
}

int panel_label_font(Gvrwin* window, vgc* g, const char* text, float* size) {
  if (size) *size = 9;
  // The vgc being drawn into takes precedence over the window's own; with neither, room is 0 and
  // the result is font 8.
  const int room = g ? g->pixel_width : window && window->gc ? window->gc->pixel_width : 0;
  for (int font : {10, 9}) {
    int h = 0, w = 0, lines = 0, longest = 0, digit = 0, digit_h = 0;
    vgi_text_block_extent(font, 1.0, text ? text : "", &h, &w, &lines, &longest);
    vgi_digit_size(&digit, &digit_h, font);
    // The comparison is strict: a text 180 wide with digits 8 wide needs a room of at least 197.
    // Font 8 is never measured, being the last resort.
    if (w + 2 * digit < room) return font;
  }
  return 8;
}

int panel_draw_image_label(Gvrwin* window, vgc* g) {
  if (g_image_panels.labels_suppressed || !window || !g) return 0;
  if (g->kind == VGC_PRINTER || g->kind == VGC_BITMAP) return 0;
  if (!(window->mTypeFlags() & kShowsLabel) || !currentItem(window)) return 0;
  ImageRenderServices& services = image_render_services();
  const std::string text = services.mPixelValueText(window, window->current_slot);
  Gvrwin* doc = gvrwin_document_window(window);
  // When the document window's mUpdateTitle gives false, the text goes into its title and nothing
  // is drawn over the image.
  if (doc && !doc->mUpdateTitle()) {
    // The native title changes only with the text.
    doc->mSetTitle(text.c_str());
    return 0;
  }
  float size = 9;
  const int font = panel_label_font(window, g, text.c_str(), &size);
  vgi_set_font(g, font, 0, size);
  const int m = g->font.char_width;
  int tag = TAG_FIXED_BLACK, text_tag = TAG_FIXED_WHITE;
  services.mLabelColors(window, window->current_slot, &tag, &text_tag);
  vgc_color saved = g->color;
  if (vgc_is_screen(g)) {
    if (services.mSolidLabelBackground()) {
      window->mDrawLabel(g, {m, m}, text.c_str(), tag, text_tag);
    } else {
      int h = 0, w = 0, lines = 0, longest = 0;
      vgi_text_block_size(g, 1.0, text.c_str(), &h, &w, &lines, &longest);
      const int top = h + m + 1;
      // A font that reports no descent gets a fifth of its height instead.
      const int descent = g->font.descent ? g->font.descent : int(0.2 * g->font.height);
      // Without a solid background the tag colours the text itself, and white is swapped for
      // black.
      vgi_set_color(g, tag == TAG_FIXED_WHITE ? TAG_FIXED_BLACK : tag);
      // The y works out as h + m + descent - height, y running upwards. A single line with h =
      // height = 15, m = 8 and descent 3 lands at 11.
      vgi_text(g, m + m / 2, top + descent - g->font.height - 1, text.c_str());
    }
  } else {
    vgi_set_color(g, TAG_FIXED_BLACK);
    vgi_text(g, m, m, text.c_str());
  }
  vgi_restore_color(g, saved);
  return 0;
}

void panel_update_output_box(Gvrwin* window) {
  // A null window yields a null item, so the return below also guards the later uses of window.
  Wsitem* item = currentItem(window);
  ImageRenderServices& services = image_render_services();
  if (!item || services.mDeclinesOutputBox(item)) return;
  WindowGroup* group = window->group;
  if (!group || group->mCount() != 1 || group->mMember(0) != window) return;
  Gvrwin* owner = group->owner;
  if (!owner || owner->mType() != WT_DOCUMENT || owner == window) return;
  if (services.mIsExperimentLike(currentItem(owner))) return;
  const int slot = window->current_slot;
  ImgState copy;
  if (!services.mSlotState(window, slot, &copy)) return;
  ImgState group_state;
  const bool from_group = services.mSlotState(owner, owner->current_slot, &group_state) &&
                          (group_state.state & kOutputFromGroup);
  bool changed = false;
  if (from_group) {
    // While the box follows the group, only the first switch to that mode counts as a change; the
    // stored box is left untouched.
    changed = !(copy.state & kOutputFromGroup);
    copy.state |= kOutputFromGroup;
  } else {
    copy.state &= ~kOutputFromGroup;
    Imgbox insets{};
    gfx_frame_insets(&insets, 769);
    Imgbox out = window->win ? window->win->screen_box : Imgbox{};
    // Both x edges move by the same inset, and both y edges likewise, so the size is kept:
    // 100..599 with an inset of 4 becomes 96..595.
    out.first.x -= insets.first.x;
    out.last.x -= insets.first.x;
    out.first.y += insets.last.y;
    out.last.y += insets.last.y;
    changed = copy.mUpdateOut(out);
  }
  // The state is stored even when nothing changed; only the notification argument depends on the
  // change and the quiet flag.
  services.mSetImgState(window, copy, changed && !(copy.state & kQuietOutput), slot);
}

int panel_set_aspect_ratio(CommandRecord* command) {
  Gvrwin* window = command ? command->window : nullptr;
  ImageRenderServices& services = image_render_services();
  ImgState state;
  if (!window || !window->gc || !services.mSlotState(window, window->current_slot, &state))
    return -1;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%4.2f", state.aspect);
  if (services.mPromptText("Aspect Ratio", "Values less than 1.0 squeeze the image horizontally.",
                           buffer, 9, window) != 0)
    return -1;
  char* end = nullptr;
  const double value = std::strtod(buffer, &end);
  // Text that is no number counts as out of range rather than as 0.
  if (end == buffer || !(value >= 0.01 && value <= 100)) {
    services.mAlertShow("Aspect Ratio out of range.", "Valid entries are between 0.01 and 100.",
                        window);
    return -1;
  }
  const double old = state.aspect;
  // Differences within a tenth of a percent leave view and state alone, though the window is still
  // redisplayed.
  if (value > 1.001 * old || value < 0.999 * old) {
    vgc* g = window->gc;
    state.mSetAspect(value);
    const float size_x = g->view.window.size_x;
    // The horizontal scale and the centre stay, and only the vertical scale follows: size_x 2 with
    // value 0.5 gives size_y 1. Flag 0 keeps this step out of the ring of previous views.
    if (vgi_set_scale_center(g, {size_x, float(size_x * value)}, view_centre(g), 0) != 0)
      services.mFitImage(window, value);
    services.mSetImgState(window, state, true, window->current_slot);
  }
  services.mRedisplay(window);
  return 0;
}
