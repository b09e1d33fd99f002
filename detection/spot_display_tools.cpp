#include "detection/spot_display_tools.h"

#include <memory>

#include "detection/gel_spots.h"
#include "foundation/exceptions.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/services/image_services.h"
#include "window/windows/event_handler.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/items/item_types.h"
#include "workset/items/wsitem.h"

namespace {

// The left margin of text lines, in widths of "8", and the gap above the
// first line in pixels.
constexpr float kSdtLineIndent = 0.5f;
constexpr int kSdtLineTopGap = 2;

}  // namespace

Wsitem* gsp_window_spots_item(Gvrwin* window) {
  Wsitem* item = window ? gvrwin_slot_item(window) : nullptr;
  // A window showing a scan or gel image shows its gel spots too: the
  // marks go over the picture of the same gel.
  if (item && item->mType() != WS_KIND_GAUSSIAN) item = window->mGetSlotItem(WS_KIND_GAUSSIAN, 0, SLOT_CURRENT);
  return item && item->mGetGelSpots() ? item : nullptr;
}

bool gsp_install_on_window(Gvrwin* window, const GspHandlerMaker& make) {
  Wsitem* item = gsp_window_spots_item(window);
  if (!item) return false;
  std::unique_ptr<CSkelEventHandler> handler;
  try {
    handler.reset(make(item));
  } catch (const CTLException&) {
    return false;
  }
  if (!handler) return false;
  // The window takes the object, or deletes it when it has one already.
  window->mInstallEventHandler(handler.release(), true, nullptr, nullptr);
  return true;
}

int gsp_install_on_group(WindowGroup* group, const GspHandlerMaker& make) {
  if (!group) return 0;
  int count = 0;
  for (int i = 0; i < group->mCount(); ++i)
    if (gsp_install_on_window(group->mMember(i), make)) ++count;
  return count;
}

void gsp_redraw_image_group() {
  WindowGroup* group = gfx_current_image_group();
  if (!group) return;
  for (int i = 0; i < group->mCount(); ++i)
    if (Gvrwin* w = group->mMember(i)) skel_redraw_all(w);
}

void gsp_draw_window_text_line(Gvrwin* window, vgc* g, int colour_tag, const char* text) {
  if (!g || !text) return;
  int line = 1;
  if (window) line = ++window->text_line;
  const int h = g->font.height > 0 ? g->font.height : 1;
  const int x = g->drawable_box.first.x + int(kSdtLineIndent * float(g->font.char_width));
  const int y = g->drawable_box.last.y - kSdtLineTopGap - line * h + g->font.descent;
  const vgc_color saved = vgi_set_color(g, colour_tag);
  vgi_text(g, x, y, text);
  vgi_restore_color(g, saved);
}
